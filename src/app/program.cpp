#include "app/program.h"

#include "app/failure.h"
#include "guard/make_guard.h"
#include "report/report_run.h"
#include "store/paths.h"

namespace kpi::app {

int runProgram(QApplication& app, Messages& messages, const std::function<void(Sved&)>& beforeShow,
               const std::function<void(Sved&)>& afterShow)
{
    const QString programDir = store::executableDir();
    Sved window(programDir, messages);
    bool show = false;
    if (!runReportingFailure(messages, [&] { show = window.Form_Load(); }))
        return FailureExitCode;
    if (!show)
        return 0;

    if (beforeShow)
        beforeShow(window);
    // The guard lets the window handle its waiting events after each window it examines.
    const auto guard = guard::makeGuard(messages, [] { QCoreApplication::processEvents(); });
    report::ReportRun run(programDir, messages, *guard, window);
    window.setRun([&run] { run.Command1_Click(); });
    QObject::connect(&window, &Sved::ended, &app, &QCoreApplication::exit);
    window.show();
    if (afterShow)
        afterShow(window);
    return app.exec();
}

}  // namespace kpi::app
