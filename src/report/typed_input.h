#pragma once
// A text the run writes into a cell, as the cell takes it when the text is typed in: a text that
// reads as a number in the user's locale becomes that number, one that reads as a date becomes
// that date; anything else stays text.
#include "workbook/spreadsheet.h"

#include <QString>

namespace kpi::report {

workbook::Cell typedInput(const QString& text);

}  // namespace kpi::report
