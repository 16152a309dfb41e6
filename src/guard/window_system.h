#pragma once
// What the guard needs of the desktop's window system: the top-level windows, topmost first,
// each window's title, and a request to close a window. The X11 implementation works on the
// user's display; tests give a fake one.
#include <QString>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace kpi::guard {

using WindowId = std::uint64_t;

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
    // The window's title; empty when it has none or has gone away meanwhile.
    virtual QString title(WindowId window) = 0;
    // Asks the window's application to close it; returns at once, without waiting.
    virtual void requestClose(WindowId window) = 0;
};

}  // namespace kpi::guard
