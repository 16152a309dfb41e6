#pragma once
// The sample's KPI workbook, as a workplace has it after a few days of use: made by the tool's
// own createWorkbook with the real LibreOffice and filled by its own report runs of the days before the
// sample's report date.
#include "jetwriter/jetwriter.h"

#include <QDate>
#include <QString>
#include <vector>

namespace kpi::sample {

// Makes the workbook in workDir, a folder of its own: a new workbook, then one report run for
// each of the days before reportDate, the earliest first, each on the sample's tables with that
// day as NAST 'Data'. The runs see a root of their own in workDir, show nothing on any screen
// and touch nobody's windows. Returns the path of the workbook, saved under the last day's dated
// name. Throws kpi::Error or std::runtime_error on failure.
QString makeSampleWorkbook(const std::vector<jet::TableSpec>& tables, const QDate& reportDate, int days,
                           const QString& workDir);

}  // namespace kpi::sample
