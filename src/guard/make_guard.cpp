#include "guard/make_guard.h"

#include "guard/running_spreadsheets.h"
#include "guard/spreadsheet_window_guard.h"
#include "guard/x11_window_system.h"

#include <QtGlobal>

#include <unistd.h>

namespace kpi::guard {

namespace {

// A Wayland session: its applications' own windows are invisible to an X11 client, and only
// those on Xwayland can be listed.
bool waylandSession()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           qEnvironmentVariable("XDG_SESSION_TYPE") == QStringLiteral("wayland");
}

}  // namespace

std::unique_ptr<WindowSystem> connectDesktop(const QString& workbookFolder)
{
    // A connection for each guard, to whatever $DISPLAY names at the time; in a Wayland session
    // the user's running spreadsheet programs join its windows.
    std::unique_ptr<WindowSystem> windows = connectX11(nullptr);
    if (!waylandSession()) return windows;
    return withRunningSpreadsheets(std::move(windows), QStringLiteral("/proc"), getuid(), workbookFolder);
}

std::unique_ptr<kpi::WindowGuard> makeGuard(kpi::Messages& messages, std::function<bool(int waitMs)> pumpEvents)
{
    return std::make_unique<SpreadsheetWindowGuard>(SpreadsheetWindowGuard::ConnectFor(&connectDesktop), messages,
                                                    std::move(pumpEvents));
}

}  // namespace kpi::guard
