// КПЭ: keeps the delivery KPI workbook of the tanker fleet.
#include "app/failure.h"
#include "app/qt_messages.h"
#include "app/qt_setup.h"
#include "app/sved.h"
#include "guard/make_guard.h"
#include "report/report_run.h"
#include "store/paths.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    kpi::app::installRussianTranslation(app);

    kpi::app::QtMessages messages;
    const QString programDir = kpi::store::executableDir();
    kpi::app::Sved window(programDir, messages);
    bool show = false;
    if (!kpi::app::runReportingFailure(messages, [&] { show = window.Form_Load(); }))
        return kpi::app::FailureExitCode;
    if (!show)
        return 0;

    messages.setWindow(&window);
    // The guard lets the window handle its waiting events after each window it examines.
    const auto guard = kpi::guard::makeGuard(messages, [] { QCoreApplication::processEvents(); });
    kpi::report::ReportRun run(programDir, messages, *guard, window);
    window.setRun([&run] { run.Command1_Click(); });
    QObject::connect(&window, &kpi::app::Sved::ended, &app, &QCoreApplication::exit);
    window.show();
    return app.exec();
}
