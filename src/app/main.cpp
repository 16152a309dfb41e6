// КПЭ: keeps the delivery KPI workbook of the tanker fleet.
#include "app/failure.h"
#include "app/qt_messages.h"
#include "app/qt_setup.h"
#include "app/sved.h"
#include "store/paths.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    kpi::app::installRussianTranslation(app);

    kpi::app::QtMessages messages;
    kpi::app::Sved window(kpi::store::executableDir(), messages);
    bool show = false;
    if (!kpi::app::runReportingFailure(messages, [&] { show = window.Form_Load(); }))
        return kpi::app::FailureExitCode;
    if (!show)
        return 0;

    messages.setWindow(&window);
    QObject::connect(&window, &kpi::app::Sved::ended, &app, &QCoreApplication::exit);
    window.show();
    return app.exec();
}
