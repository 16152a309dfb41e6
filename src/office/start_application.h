#pragma once
// The program's spreadsheet application: our engine, with the private LibreOffice of this folder
// behind it for the workbooks the engine declines.
//
// The application opens and makes workbooks with our Excel 97-2003 engine. A workbook the engine
// declines (its reader refuses the file, or the first sheet refuses row edits) is told in one
// line on standard error and opened in the private LibreOffice instead, which starts only then;
// the choice is made as the workbook opens, so a run never changes implementation halfway.
// KPI_SPREADSHEET=libreoffice in the environment makes it the private LibreOffice alone, started
// at once, as startOffice gives it.
#include "workbook/spreadsheet.h"

namespace kpi::workbook {

// Starts a private spreadsheet application that this program owns: our engine, and for the
// workbooks it declines a headless LibreOffice with a profile of its own, started only then and
// ended (and its profile removed) by quit(), by the destructor, or, should this program die, by
// a watchdog. kpi::Error 429 when that LibreOffice is missing or does not start (or answer)
// within a minute.
std::unique_ptr<Application> startApplication();

// How long the private LibreOffice may take, in seconds, before it is ended and the operation
// fails (kpi::Error 429 for the start, 1004 for a call). Measured on a 65 536-row × 57-column
// workbook: a load takes up to 1 s, a save up to 3.3 s, any other call under 0.1 s.
struct OfficeDeadlines {
    int start = 60;        // from the start until it answers
    int loadOrSave = 120;  // opening, creating or saving a workbook
    int call = 15;         // every other call
};

// startApplication() with its parts chosen: which LibreOffice to start and how long it may take
// to answer. For tests of failed starts and of an office that stops answering.
std::unique_ptr<Application> startApplicationWith(const QString& officeExecutable, const OfficeDeadlines& deadlines);

// The private LibreOffice, started at once (kpi::Error 429 when it does not start).
std::unique_ptr<Application> startOffice(const QString& officeExecutable, const OfficeDeadlines& deadlines);

}  // namespace kpi::workbook
