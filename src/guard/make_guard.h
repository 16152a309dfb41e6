#pragma once
// The guard the program uses: the spreadsheet window guard on the user's X display ($DISPLAY),
// and in a Wayland session (WAYLAND_DISPLAY, or XDG_SESSION_TYPE=wayland) on the user's running
// spreadsheet programs as well.
// pumpEvents lets the main window handle its events: for a moment after each window the guard
// examines (0 ms), and for the time given while it waits for the windows it asked to close; it
// returns false once the user has asked to end the program, which ends the guard.
#include "common/messages.h"
#include "common/window_guard.h"
#include "guard/window_system.h"

#include <functional>
#include <memory>

namespace kpi::guard {

// The window system that guard works on, for a run that writes a workbook in that folder;
// nullptr when there is none to reach.
std::unique_ptr<WindowSystem> connectDesktop(const QString& workbookFolder);

std::unique_ptr<kpi::WindowGuard> makeGuard(kpi::Messages& messages, std::function<bool(int waitMs)> pumpEvents);

}  // namespace kpi::guard
