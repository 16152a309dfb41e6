#include "app/program.h"

#include "app/failure.h"
#include "app/run_journal.h"
#include "guard/make_guard.h"
#include "report/report_run.h"
#include "store/paths.h"

#include <csignal>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace kpi::app {

int runProgram(QApplication& app, Messages& messages, const std::function<void(Sved&)>& beforeShow,
               const std::function<void(Sved&)>& afterShow)
{
    // A write to a pipe or socket whose other end has gone (the private LibreOffice ended or
    // killed, a reader child that quit) must come back as an error that the run reports, not end
    // the program without a word.
    std::signal(SIGPIPE, SIG_IGN);
    const QString programDir = store::executableDir();
    Sved window(programDir, messages);
    bool show = false;
    if (!runReportingFailure(messages, [&] { show = window.load(); })) return FailureExitCode;
    if (!show) return 0;

    if (beforeShow) beforeShow(window);
    // The guard lets the window handle its events after each window it examines, and while it
    // waits for the spreadsheet windows it asked to close: the window stays painted and the
    // user can answer the other application's questions, or end the program ("Выход", Esc).
    const auto guard = guard::makeGuard(messages, [&window](int waitMs) {
        QEventLoop loop;
        QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
        loop.exec();
        return !window.endAsked();
    });
    report::ReportRun run(programDir, messages, *guard, window);
    window.setRun([&run] {
        QElapsedTimer timer;
        timer.start();
        const auto seconds = [&timer] { return double(timer.nsecsElapsed()) / 1e9; };
        try {
            run.run();
        } catch (...) {
            const Error failure = describeFailure(std::current_exception());
            writeToJournal(journalLine(run.summary(), &failure, seconds()), true);
            throw;
        }
        writeToJournal(journalLine(run.summary(), nullptr, seconds()), false);
    });
    QObject::connect(&window, &Sved::ended, &app, &QCoreApplication::exit);
    window.show();
    if (afterShow) afterShow(window);
    return app.exec();
}

}  // namespace kpi::app
