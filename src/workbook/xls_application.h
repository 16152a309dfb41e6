#pragma once
// The spreadsheet application on our Excel 97-2003 engine. A workbook the engine declines (its
// reader refuses the file, or the first sheet refuses row edits) is told in one line on standard
// error and opened by the application startOffice gives, started only then; the choice is made
// as the workbook opens, so a run never changes implementation halfway.
#include "workbook/spreadsheet.h"

#include <functional>
#include <memory>

namespace kpi::workbook {

std::unique_ptr<Application> engineApplication(std::function<std::unique_ptr<Application>()> startOffice);

}  // namespace kpi::workbook
