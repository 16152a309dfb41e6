#pragma once
// Which windows are spreadsheet windows: the windows the guard asks to close before a run
// rewrites the workbook.
#include "guard/window_system.h"

namespace kpi::guard {

// True for a window of a spreadsheet application that may hold the workbook, by its title or
// its class (see the table in spreadsheet_windows.cpp). A dialog never is one: a close request
// to a question such as "Save Document?" answers it Cancel, and it goes with its window.
bool isSpreadsheetWindow(const WindowInfo& window);

// True for a dialog that a spreadsheet application shows the user, by the same title and class
// rules: a question such as "Save changes?" that the user is answering.
bool isSpreadsheetQuestion(const WindowInfo& window);

// True for the process name (/proc/<pid>/comm) of a spreadsheet application's program, of the
// applications the same table names.
bool isSpreadsheetProgram(const QString& processName);

}  // namespace kpi::guard
