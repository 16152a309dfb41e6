#pragma once
// NEWKPI: a new, empty KPI workbook with the full header, saved in the program folder as
// "Формуляр по КПЭ доставки.xls".
#include "common/window_guard.h"
#include "workbook/spreadsheet.h"

#include <QDate>
#include <QString>

namespace kpi::workbook {

// Builds the workbook in a spreadsheet application of its own, named after today's year, and
// saves it in rootDir. Errors up to the header's last step (freezing the panes) stop it with a
// kpi::Error; from the print setup on, a failing step is skipped without a word. A file already
// standing under the new name is never overwritten (the save is skipped). The application is
// always ended, and at the end the guard runs (Warn::IfLeft).
void NEWKPI(const QString& rootDir, kpi::WindowGuard& guard, const QDate& today = QDate::currentDate());

// Writes the header of rows 1 and 2 (texts, numbers, merges, widths, fills, bold, borders,
// alignment, wrap) on a sheet.
void writeHeader(Sheet& sheet);

}  // namespace kpi::workbook
