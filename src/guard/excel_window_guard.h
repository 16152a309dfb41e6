#pragma once
// The spreadsheet window guard: walks the desktop's top-level windows and asks every
// spreadsheet window to close, after one warning in warning mode.
#include "common/messages.h"
#include "common/window_guard.h"
#include "guard/window_system.h"

#include <QString>
#include <functional>
#include <memory>

namespace kpi::guard {

// True for the title of a spreadsheet window: it holds "Excel" (in exactly these letters) or
// "LibreOffice Calc", anywhere.
bool isSpreadsheetTitle(const QString& title);

class ExcelWindowGuard final : public kpi::WindowGuard {
public:
    // Connects to the window system for one walk; nullptr when there is none to reach.
    using Connect = std::function<std::unique_ptr<WindowSystem>()>;

    ExcelWindowGuard(Connect connect, kpi::Messages& messages, std::function<void()> pumpEvents);

    void FUCXEL(std::int16_t& warnMode) override;

private:
    void FUCC(WindowSystem& windows, WindowId window);

    Connect connect_;
    kpi::Messages& messages_;
    std::function<void()> pumpEvents_;
};

}  // namespace kpi::guard
