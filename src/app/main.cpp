// КПЭ: keeps the delivery KPI workbook of the tanker fleet.
#include "app/program.h"
#include "app/qt_messages.h"
#include "app/qt_setup.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    kpi::app::installRussianTranslation(app);
    kpi::app::QtMessages messages;
    return kpi::app::runProgram(app, messages, [&messages](kpi::app::Sved& window) { messages.setWindow(&window); });
}
