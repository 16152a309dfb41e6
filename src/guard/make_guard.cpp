#include "guard/make_guard.h"

#include "guard/spreadsheet_window_guard.h"
#include "guard/x11_window_system.h"

namespace kpi::guard {

std::unique_ptr<kpi::WindowGuard> makeGuard(kpi::Messages& messages, std::function<bool(int waitMs)> pumpEvents)
{
    // A connection for each guard, to whatever $DISPLAY names at the time.
    return std::make_unique<SpreadsheetWindowGuard>([] { return connectX11(nullptr); }, messages,
                                                    std::move(pumpEvents));
}

}  // namespace kpi::guard
