#pragma once
// The program's command line, answered on the terminal before any window is made: --help and
// --version, an argument the program does not take, and a start without a graphical session
// to show the window on (Qt would abort the program there).
#include <QString>
#include <optional>

namespace kpi::app {

// The text of --help; the manual page kpi(1) is made from it.
QString helpText();

// Gives the exit status when the program is to end without its window, nothing when it goes on.
std::optional<int> answerCommandLine(int argc, char* argv[]);

}  // namespace kpi::app
