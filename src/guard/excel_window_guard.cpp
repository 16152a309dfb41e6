#include "guard/excel_window_guard.h"

namespace kpi::guard {

namespace {
const QString warningTitle = QStringLiteral("КПЭ");
// One line break; a message box on this platform breaks lines at "\n" (a "\r" would show).
const QString warningText =
    QStringLiteral("Закройте все открытые таблицы Excel\nи нажмите 'ОК' для продолжения!");
}  // namespace

bool isSpreadsheetTitle(const QString& title)
{
    // The users' spreadsheet here is LibreOffice Calc ("<file> - LibreOffice Calc"): without it
    // the guard would leave open the very workbook a run is about to rewrite.
    return title.contains(QLatin1String("Excel"), Qt::CaseSensitive)
        || title.contains(QLatin1String("LibreOffice Calc"), Qt::CaseSensitive);
}

ExcelWindowGuard::ExcelWindowGuard(Connect connect, kpi::Messages& messages, std::function<void()> pumpEvents)
    : connect_(std::move(connect)), messages_(messages), pumpEvents_(std::move(pumpEvents))
{
}

void ExcelWindowGuard::FUCXEL(std::int16_t& warnMode)
{
    // Any failure ends the guard quietly: the caller goes on as if it had finished.
    try {
        const std::unique_ptr<WindowSystem> windows = connect_ ? connect_() : nullptr;
        if (!windows)
            return;
        bool walkAgain = true;
        while (walkAgain) {
            walkAgain = false;
            // The list is read afresh for every walk: windows opened or closed since are seen
            // as they are now.
            for (const WindowId window : windows->topLevelWindows()) {
                const QString WinTitle = windows->title(window);
                if (!WinTitle.isEmpty() && isSpreadsheetTitle(WinTitle)) {
                    if (warnMode == 1) {
                        messages_.information(warningTitle, warningText);
                        warnMode = 0;
                        // The whole walk again in closing mode, this window included.
                        walkAgain = true;
                        break;
                    }
                    if (warnMode == 0)
                        FUCC(*windows, window);
                }
                if (pumpEvents_)
                    pumpEvents_();
            }
        }
    } catch (...) {
    }
}

void ExcelWindowGuard::FUCC(WindowSystem& windows, WindowId window)
{
    // A polite request, sent to the very window the walk is on. Forcing an application to quit
    // would end it without letting it ask to save the user's work; and finding the window
    // again by its title would send two same-titled windows' requests both to the first.
    // A failing request ends only this close: the walk goes on with the next window.
    try {
        windows.requestClose(window);
    } catch (...) {
    }
}

}  // namespace kpi::guard
