#include "guard/spreadsheet_window_guard.h"

#include "guard/spreadsheet_windows.h"

#include <QString>
#include <algorithm>

namespace kpi::guard {

namespace {
// Not the caption "КПЭ 1.5" that every other box has: the Windows tool's own warning box was
// titled so, and the users know it by that title.
const QString WarningTitle = QStringLiteral("КПЭ");
// One line break; a message box on this platform breaks lines at "\n" (a "\r" would show).
const QString WarningText = QStringLiteral("Закройте все открытые таблицы Excel\nи нажмите 'ОК' для продолжения!");
}  // namespace

SpreadsheetWindowGuard::SpreadsheetWindowGuard(Connect connect, kpi::Messages& messages, PumpEvents pumpEvents,
                                               int patienceMs)
    : connect_(std::move(connect)), messages_(messages), pumpEvents_(std::move(pumpEvents)), patienceMs_(patienceMs)
{
}

void SpreadsheetWindowGuard::closeSpreadsheetWindows(Warn warn)
{
    // Any failure ends the guard quietly: the caller goes on as if it had finished.
    try {
        const std::unique_ptr<WindowSystem> windows = connect_ ? connect_() : nullptr;
        if (!windows) return;
        if (warn == Warn::First) {
            if (spreadsheetWindows(*windows).empty()) return;
            showWarning();
        }
        // Each walk reads the windows afresh: those closed meanwhile are gone, new ones are in.
        for (;;) {
            const std::vector<WindowId> found = spreadsheetWindows(*windows);
            if (found.empty()) return;
            std::set<WindowId> notAsked;
            for (const WindowId window : found)
                if (!askToClose(*windows, window)) notAsked.insert(window);
            if (waitUntilClosed(*windows, notAsked)) return;
            showWarning();
        }
    } catch (...) {
    }
}

void SpreadsheetWindowGuard::showWarning()
{
    messages_.information(WarningTitle, WarningText);
}

// One walk over the windows as they are now; the program's window handles its events after
// each window.
std::vector<WindowId> SpreadsheetWindowGuard::spreadsheetWindows(WindowSystem& windows)
{
    std::vector<WindowId> found;
    for (const WindowId window : windows.topLevelWindows()) {
        if (isSpreadsheetWindow(windows.describe(window))) found.push_back(window);
        pumpEvents_(0);
    }
    return found;
}

bool SpreadsheetWindowGuard::askToClose(WindowSystem& windows, WindowId window)
{
    // A polite request, sent to the very window the walk found. Forcing an application to quit
    // would end it without letting it ask to save the user's work; and finding the window
    // again by its title would send two same-titled windows' requests both to the first.
    // A failing request ends only this close: the window counts as one that cannot be asked.
    try {
        return windows.requestClose(window);
    } catch (...) {
        return false;
    }
}

// True once a walk finds no spreadsheet window; false after the patience time, or as soon as
// only windows that could not be asked are left: nothing but the user closes those.
bool SpreadsheetWindowGuard::waitUntilClosed(WindowSystem& windows, const std::set<WindowId>& notAsked)
{
    for (int waited = 0; waited < patienceMs_; waited += PollMs) {
        pumpEvents_(PollMs);
        const std::vector<WindowId> left = spreadsheetWindows(windows);
        if (left.empty()) return true;
        if (std::all_of(left.begin(), left.end(), [&](WindowId window) { return notAsked.count(window) > 0; }))
            return false;
    }
    return false;
}

}  // namespace kpi::guard
