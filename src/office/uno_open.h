#pragma once
// Opening a file in the private LibreOffice, as an Excel 97-2003 workbook and only as such.
// Private to the workbook module.
//
// LibreOffice by itself takes nearly anything: an .xlsx or .ods under an .xls name through its
// own filter (saved as .xls, what does not fit 65 536 rows × 256 columns is lost), a text file
// as a table of text, a damaged .xls "repaired" without a word (rows, even whole sheets, gone;
// measured on LibreOffice 7.4: most damage to the records brings no warning at all). A file is
// therefore taken only when LibreOffice's type detection finds an Excel 97-2003 workbook, its
// Excel 97-2003 import reads it without a question or a warning, our own reader finds the
// compound file and the workbook's records whole, and LibreOffice has read every row of the
// first sheet (the one the program fills) that holds a value.
#include "office/office_calls.h"
#include "workbook/spreadsheet.h"
#include "office/uno_support.h"

#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

namespace kpi::workbook::uno {

// The workbook at path. kpi::Error 1004 that says what the file is when it is no sound Excel
// 97-2003 workbook (our engine's reader finds it damaged, or it is of another format), that it
// is protected by a password, or why it cannot be read; LibreOffice is then never given it.
// Nothing is written to the file.
std::unique_ptr<Workbook> openWorkbook(const std::shared_ptr<OfficeCalls>& calls,
                                       const Reference<css::frame::XDesktop2>& desktop, const QString& path);

// A new, empty workbook.
std::unique_ptr<Workbook> newWorkbook(const std::shared_ptr<OfficeCalls>& calls,
                                      const Reference<css::frame::XDesktop2>& desktop);

// Closes a document, its changes dropped; failures are ignored.
void closeQuietly(OfficeCalls& calls, const Reference<css::uno::XInterface>& document);

}  // namespace kpi::workbook::uno
