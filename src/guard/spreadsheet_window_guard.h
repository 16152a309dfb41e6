#pragma once
// The spreadsheet window guard: asks every spreadsheet window on the desktop to close and waits
// until they are gone, so that no application writes its copy of the workbook back over the
// one a run is about to save.
//
// With Warn::First, when a walk over the windows finds a spreadsheet window, the warning comes
// first; Warn::IfLeft starts without it. Then every spreadsheet window is asked to close, and
// the guard waits, keeping the program's window alive through pumpEvents, while the
// applications close them or ask the user about unsaved work. Once no spreadsheet window holds
// it up, it returns.
//
// What holds it up, and for how long:
// - A window the user sees (or can bring back) that was asked: until it goes. While its
//   application asks the user something (a "Save changes?" dialog), the guard only waits; after
//   the patience time without such a question, the warning comes again, if the window is still
//   there when it would be shown, and the window is asked again.
// - A shown window that cannot be asked: the warning once, so that the user can close it by
//   hand; after that it no longer holds the guard up.
// - A hidden window (an application's own, or one that automation started): asked once; it
//   never holds the guard up. The user could neither see it nor close it.
// - A running spreadsheet program where the windows cannot be listed (WindowInfo::program):
//   never asked; the warning at once, then, as for a shown window that was asked, until it
//   ends, the warning again after each patience time.
// The workbook stays safe from what is left open: the run checks the workbook's lock files and
// that no one changed it before it replaces the file.
//
// The user can always end the program while the guard waits ("Выход", Esc): pumpEvents then
// returns false, and the guard returns Guarded::Stopped at once. An error of the window system
// ends the guard quietly, as Guarded::Done.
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
    // As Connect, for a guard before a run that writes a workbook in that folder.
    using ConnectFor = std::function<std::unique_ptr<WindowSystem>(const QString& workbookFolder)>;
    // Lets the program's window handle its events for about waitMs milliseconds; 0: only those
    // waiting now. Returns false when the user has asked to end the program meanwhile.
    using PumpEvents = std::function<bool(int waitMs)>;

    // How long the guard waits for the windows it asked before it warns again.
    static constexpr int DefaultPatienceMs = 10000;
    // How often it looks again while it waits.
    static constexpr int PollMs = 100;

    SpreadsheetWindowGuard(ConnectFor connect, kpi::Messages& messages, PumpEvents pumpEvents,
                           int patienceMs = DefaultPatienceMs);
    SpreadsheetWindowGuard(Connect connect, kpi::Messages& messages, PumpEvents pumpEvents,
                           int patienceMs = DefaultPatienceMs);

    kpi::Guarded closeSpreadsheetWindows(Warn warn, const QString& workbookFolder) override;

private:
    // A spreadsheet window as one walk found it.
    struct Found {
        WindowId id;
        bool shown;
        bool program;  // WindowInfo::program
    };
    // What one walk over the windows found.
    struct Walk {
        std::vector<Found> windows;
        bool askingUser = false;  // a spreadsheet application shows a question to the user
    };
    // Thrown when the user ends the program while the guard lets events through.
    struct StopAsked {};

    kpi::Guarded guard(WindowSystem& windows, Warn warn);
    Walk walk(WindowSystem& windows);
    bool askToClose(WindowSystem& windows, WindowId window);
    bool waitUntilClosed(WindowSystem& windows, const std::set<WindowId>& waitFor, Walk& last);
    void pump(int waitMs);
    void showWarning();

    ConnectFor connect_;
    kpi::Messages& messages_;
    PumpEvents pumpEvents_;
    int patienceMs_;
};

}  // namespace kpi::guard
