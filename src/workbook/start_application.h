#pragma once
// startApplication() with its parts chosen: which LibreOffice to start and how long to wait for
// it to answer. For tests of failed starts; the program uses startApplication().
#include "workbook/spreadsheet.h"

namespace kpi::workbook {

constexpr int StartTimeoutSeconds = 60;

std::unique_ptr<Application> startApplication(const QString& officeExecutable, int timeoutSeconds);

}  // namespace kpi::workbook
