#pragma once
// The guard the program uses: the spreadsheet window guard on the user's X display ($DISPLAY).
// pumpEvents lets the main window handle its waiting events; it is called after each window.
#include "common/messages.h"
#include "common/window_guard.h"

#include <functional>
#include <memory>

namespace kpi::guard {

std::unique_ptr<kpi::WindowGuard> makeGuard(kpi::Messages& messages, std::function<void()> pumpEvents);

}  // namespace kpi::guard
