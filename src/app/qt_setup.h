#pragma once
// What the program sets up in Qt before its window: Qt's own Russian texts, the window font and
// the program's icon.
#include <QCoreApplication>
#include <QFont>
#include <QIcon>

namespace kpi::app {

// Loads Qt's Russian translation (the buttons of the message boxes: "Да", "Нет"), whatever
// the user's locale: every text of the program is Russian. Quietly does nothing when the
// translation is not installed.
void installRussianTranslation(QCoreApplication& app);

// "Tahoma" 8.25 pt, from the Tahoma that Wine's fonts ship; the system's sans font when it is
// absent.
QFont windowFont();

// The icon "kpi" of the installed icon theme (hicolor: the package's PNGs and SVG), the window's
// and every message box's; the SVG built into the program where no theme has it.
QIcon programIcon();

}  // namespace kpi::app
