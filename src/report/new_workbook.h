#pragma once
// A new, empty KPI workbook with the full header, saved in the program folder as
// "Формуляр по КПЭ доставки.xls".
#include "workbook/spreadsheet.h"

#include <QDate>
#include <QString>

namespace kpi::report {

// Builds the workbook in the application given, its sheet named after today's year, and saves
// it in rootDir. Errors up to the header's last step (freezing the panes) stop it with a
// kpi::Error; the print setup and the closing are skipped without a word when they fail. A save
// that fails stops it too, leaving no file: a rootDir this user cannot write is told as such
// (PermissionDenied, or PathFileAccess where it is no folder), with the system's reason. A file
// already standing under the new name is never overwritten (the save is skipped). The workbook
// is closed at the end; the application goes on.
void createWorkbook(workbook::Application& application, const QString& rootDir,
                    const QDate& today = QDate::currentDate());

// Writes the header of rows 1 and 2 (texts, numbers, merges, widths, fills, bold, borders,
// alignment, wrap) on a sheet.
void writeHeader(workbook::Sheet& sheet);

}  // namespace kpi::report
