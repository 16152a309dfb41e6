#pragma once
#include "kpi_version.h"
#include <QString>

namespace kpi {
// "КПЭ 1.5": the window's caption and the title of every message box of start-up and of a run.
inline QString caption()
{
    return QStringLiteral("КПЭ %1.%2").arg(KPI_VERSION_MAJOR).arg(KPI_VERSION_MINOR);
}
}  // namespace kpi
