#pragma once
// What the guard needs of the desktop's window system: the top-level windows, topmost first,
// what each window shows of itself, and a request to close a window. The X11 implementation
// works on the user's display; on a Wayland desktop the spreadsheet programs running there join
// it (running_spreadsheets.h); tests give a fake one.
#include <QString>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace kpi::guard {

using WindowId = std::uint64_t;

// What a window tells of itself. Everything is empty (and false) for a window that has gone
// away meanwhile.
struct WindowInfo {
    QString title;
    QString resName;   // WM_CLASS: the instance name, e.g. "gnumeric"
    QString resClass;  // WM_CLASS: the application's class, e.g. "Gnumeric"
    // The user sees the window or can bring it back: it is mapped, or a window manager has
    // iconified it. Applications keep hidden windows of their own (popup lists, a leader
    // window) that are never shown.
    bool shown = false;
    // A dialog of another window (WM_TRANSIENT_FOR): a question such as "Save Document?".
    bool dialog = false;
    // The process that shows the window (_NET_WM_PID); 0 when it does not tell.
    std::int64_t pid = 0;
    // Not a window but a spreadsheet program that runs where its windows cannot be listed (a
    // Wayland desktop). It cannot be asked to close, and the guard never asks it: it waits
    // until the user has ended it.
    bool program = false;
};

// The window system failed (the server went away, a request was refused). The guard catches
// it and ends quietly; it never leaves the guard.
class WindowSystemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    // Every top-level window, hidden ones included, topmost first.
    virtual std::vector<WindowId> topLevelWindows() = 0;
    virtual WindowInfo describe(WindowId window) = 0;
    // Asks the window's application to close it; returns at once, without waiting. False when
    // the window cannot be asked (it does not take the request); true when it was asked or has
    // gone away meanwhile.
    virtual bool requestClose(WindowId window) = 0;
};

}  // namespace kpi::guard
