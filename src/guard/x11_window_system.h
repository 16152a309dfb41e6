#pragma once
// The window system of an X display, through Xlib.
#include "guard/window_system.h"

#include <memory>

namespace kpi::guard {

// Connects to the display of that name (nullptr: $DISPLAY). nullptr when there is no display
// to reach. X errors never end the program: they come out of the calls as WindowSystemError.
std::unique_ptr<WindowSystem> connectX11(const char* displayName);

}  // namespace kpi::guard
