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

SpreadsheetWindowGuard::SpreadsheetWindowGuard(ConnectFor connect, kpi::Messages& messages, PumpEvents pumpEvents,
                                               int patienceMs)
    : connect_(std::move(connect)), messages_(messages), pumpEvents_(std::move(pumpEvents)), patienceMs_(patienceMs)
{
}

SpreadsheetWindowGuard::SpreadsheetWindowGuard(Connect connect, kpi::Messages& messages, PumpEvents pumpEvents,
                                               int patienceMs)
    : SpreadsheetWindowGuard([connect = std::move(connect)](const QString&) { return connect ? connect() : nullptr; },
                             messages, std::move(pumpEvents), patienceMs)
{
}

kpi::Guarded SpreadsheetWindowGuard::closeSpreadsheetWindows(Warn warn, const QString& workbookFolder)
{
    // Any failure ends the guard quietly: the caller goes on as if it had finished.
    try {
        const std::unique_ptr<WindowSystem> windows = connect_ ? connect_(workbookFolder) : nullptr;
        if (!windows) return kpi::Guarded::Done;
        return guard(*windows, warn);
    } catch (const StopAsked&) {
        return kpi::Guarded::Stopped;
    } catch (...) {
        return kpi::Guarded::Done;
    }
}

// Rounds of requests and waits. Each round works on a walk made afresh: windows closed meanwhile
// are gone, new ones are in.
kpi::Guarded SpreadsheetWindowGuard::guard(WindowSystem& windows, Warn warn)
{
    std::set<WindowId> askedHidden;  // one request, and one wait, per hidden window
    std::set<WindowId> warnedOf;     // shown windows that cannot be asked, and programs, once the user was told
    Walk found = walk(windows);
    if (warn == Warn::First) {
        if (found.windows.empty()) return kpi::Guarded::Done;
        showWarning();
        for (const Found& window : found.windows)
            if (window.program) warnedOf.insert(window.id);
        found = walk(windows);
    }
    for (;;) {
        std::set<WindowId> waitFor;    // asked to close, and programs the user was told of
        std::set<WindowId> cannotAsk;  // shown, and they take no request
        for (const Found& window : found.windows) {
            if (window.program) {
                (warnedOf.count(window.id) ? waitFor : cannotAsk).insert(window.id);
            } else if (!window.shown) {
                if (askedHidden.insert(window.id).second && askToClose(windows, window.id)) waitFor.insert(window.id);
            } else if (!warnedOf.count(window.id)) {
                (askToClose(windows, window.id) ? waitFor : cannotAsk).insert(window.id);
            }
        }
        if (waitFor.empty() && cannotAsk.empty()) return kpi::Guarded::Done;

        waitUntilClosed(windows, waitFor, found);
        // The warning is about the shown windows of this round that the last look still found.
        std::vector<WindowId> left;
        for (const Found& window : found.windows)
            if (window.shown && (waitFor.count(window.id) || cannotAsk.count(window.id))) left.push_back(window.id);
        if (left.empty()) continue;  // windows that came meanwhile are the next round's
        showWarning();
        for (const WindowId window : left)
            if (cannotAsk.count(window)) warnedOf.insert(window);
        found = walk(windows);
    }
}

void SpreadsheetWindowGuard::showWarning()
{
    messages_.information(WarningTitle, WarningText);
}

void SpreadsheetWindowGuard::pump(int waitMs)
{
    if (!pumpEvents_(waitMs)) throw StopAsked{};
}

// One walk over the windows as they are now; the program's window handles its events after
// each window.
SpreadsheetWindowGuard::Walk SpreadsheetWindowGuard::walk(WindowSystem& windows)
{
    Walk found;
    for (const WindowId window : windows.topLevelWindows()) {
        const WindowInfo info = windows.describe(window);
        if (info.program || isSpreadsheetWindow(info))
            found.windows.push_back({window, info.shown, info.program});
        else if (isSpreadsheetQuestion(info))
            found.askingUser = true;
        pump(0);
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

// Looks again every PollMs until none of waitFor is left (true), or the patience time has
// passed (false); last is then the last look. While a spreadsheet application asks the user a
// question (its "Save changes?" after our request), the patience starts again: the user is
// answering, and a warning then would come once too often.
bool SpreadsheetWindowGuard::waitUntilClosed(WindowSystem& windows, const std::set<WindowId>& waitFor, Walk& last)
{
    int waited = 0;
    while (waited < patienceMs_) {
        pump(PollMs);
        last = walk(windows);
        if (std::none_of(last.windows.begin(), last.windows.end(),
                         [&](const Found& window) { return waitFor.count(window.id) > 0; }))
            return true;
        waited = last.askingUser ? 0 : waited + PollMs;
    }
    return false;
}

}  // namespace kpi::guard
