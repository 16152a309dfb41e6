#pragma once
// The spreadsheet programs that the user runs, as the process table tells of them. On a Wayland
// desktop the applications' own windows are invisible to an X11 client: the guard then goes by
// the programs that run, warns of them and waits until the user has ended them.
#include "guard/window_system.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace kpi::guard {

// The processes in procRoot (a process table laid out as /proc) of spreadsheet programs that
// may hold a workbook of the folder, by pid: the user's (real uid), by their process name
// (spreadsheet_windows.h), whose arguments or open files name a file in the folder, or name no
// file at all. A program that names only files elsewhere is let be, and so is a LibreOffice
// started headless (for automation, as a run's own): the user can neither see nor end it. Open
// files that a program keeps of its own (its installation, temporary files, settings in hidden
// folders) name nothing.
std::vector<std::int64_t> runningSpreadsheets(const QString& procRoot, unsigned uid, const QString& workbookFolder);

// The windows (nullptr: none can be listed), and after them the programs that
// runningSpreadsheets finds and that show none of these windows (_NET_WM_PID): an X11 client is
// asked through its windows. The programs are never asked to close: the user ends them.
std::unique_ptr<WindowSystem> withRunningSpreadsheets(std::unique_ptr<WindowSystem> windows, const QString& procRoot,
                                                      unsigned uid, const QString& workbookFolder);

}  // namespace kpi::guard
