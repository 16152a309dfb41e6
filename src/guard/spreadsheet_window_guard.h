#pragma once
// The spreadsheet window guard: asks every spreadsheet window on the desktop to close and waits
// until they are gone, so that no application writes its copy of the workbook back over the
// one a run is about to save.
//
// With Warn::First, when a walk over the windows finds a spreadsheet window, the warning comes
// first; Warn::IfLeft starts without it. Then every spreadsheet window is
// asked to close, and the guard waits, keeping the program's window alive through pumpEvents,
// while the applications close them or ask the user about unsaved work. Once no spreadsheet
// window is left, it returns. Windows still there after the patience time, or left only with
// windows that cannot be asked, bring the same warning again; after it the walk repeats: the
// requests again, the wait again. An error of the window system ends the guard quietly.
#include "common/messages.h"
#include "common/window_guard.h"
#include "guard/window_system.h"

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace kpi::guard {

class SpreadsheetWindowGuard final : public kpi::WindowGuard {
public:
    // Connects to the window system for one guard; nullptr when there is none to reach.
    using Connect = std::function<std::unique_ptr<WindowSystem>()>;
    // Lets the program's window handle its events for about waitMs milliseconds; 0: only those
    // waiting now.
    using PumpEvents = std::function<void(int waitMs)>;

    // How long the guard waits for the windows it asked before it warns again.
    static constexpr int DefaultPatienceMs = 10000;
    // How often it looks again while it waits.
    static constexpr int PollMs = 100;

    SpreadsheetWindowGuard(Connect connect, kpi::Messages& messages, PumpEvents pumpEvents,
                           int patienceMs = DefaultPatienceMs);

    void closeSpreadsheetWindows(Warn warn) override;

private:
    std::vector<WindowId> spreadsheetWindows(WindowSystem& windows);
    bool askToClose(WindowSystem& windows, WindowId window);
    bool waitUntilClosed(WindowSystem& windows, const std::set<WindowId>& notAsked);
    void showWarning();

    Connect connect_;
    kpi::Messages& messages_;
    PumpEvents pumpEvents_;
    int patienceMs_;
};

}  // namespace kpi::guard
