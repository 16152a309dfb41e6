// КПЭ: keeps the delivery KPI workbook of the tanker fleet.
#include "app/command_line.h"
#include "app/program.h"
#include "app/qt_messages.h"
#include "app/qt_setup.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    if (const std::optional<int> status = kpi::app::answerCommandLine(argc, argv)) return *status;
    QApplication app(argc, argv);
    kpi::app::installRussianTranslation(app);
    QApplication::setWindowIcon(kpi::app::programIcon());
    kpi::app::QtMessages messages;
    // Boxes shown while start-up loads have no parent, as the callback runs only after that. The
    // QPointer in messages clears itself when runProgram destroys its window.
    return kpi::app::runProgram(app, messages, [&messages](kpi::app::Sved& window) { messages.setWindow(&window); });
}
