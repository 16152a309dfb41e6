// The real program kpi on a private Xvfb, run by Enter on its window and killed (SIGKILL) in the
// middle of its save: the old workbook stays byte for byte, nothing is left running, and the next
// run, again by Enter on the window, saves the new workbook.
#include "fault_fixture.h"
#include "test_desktop.h"
#include "xvfb_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

using namespace kpi::test;

namespace {

constexpr int OldRows = 20000;
constexpr int Trips = 5;
const QString Caption = QStringLiteral("КПЭ 1.5");

}  // namespace

class TestCrashWindow : public QObject {
    Q_OBJECT

    XvfbServer xvfb_;
    SilentOpener opener_;

    QProcessEnvironment environment(const FaultInstallation& inst) const
    {
        return opener_.first(inst.environmentOn(xvfb_.display()));
    }

    // Starts kpi and presses Enter on its window: "Сформировать".
    void startRun(const FaultInstallation& inst, QProcess& kpi)
    {
        const QProcessEnvironment env = environment(inst);
        kpi.setProcessEnvironment(env);
        kpi.start(inst.program(), {});
        QVERIFY(kpi.waitForStarted());
        QStringList windows;
        QDeadlineTimer shown(30000);
        while ((windows = windowsTitled(env, Caption)).isEmpty() && kpi.state() == QProcess::Running &&
               !shown.hasExpired())
            QThread::msleep(50);
        QCOMPARE(windows.size(), 1);
        QVERIFY(pressEnter(env, windows.first()));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(xvfb_.start(), qPrintable(xvfb_.errorString()));
        QVERIFY2(xvfb_.startWindowManager(), qPrintable(xvfb_.errorString()));
        QVERIFY(opener_.ok());
    }

    void killedInTheSave()
    {
        FaultInstallation inst(true);
        QVERIFY(inst.ok());
        inst.writeDatabase(planning(inst.kpiDir(), Trips));
        makeWorkbook(inst.kpiDir() + u'/' + olderName(), earlierRows(OldRows));
        const FolderSnapshot before(inst.kpiDir());
        const auto saveFolders = [&] {
            return QDir(inst.kpiDir()).entryList({QStringLiteral(".kpi-save-*")}, QDir::Dirs | QDir::Hidden);
        };
        const auto saving = [&] { return !saveFolders().isEmpty(); };
        // The copy is being written: a file has appeared in the save's folder.
        const auto writing = [&] {
            for (const QString& folder : saveFolders())
                if (!QDir(inst.kpiDir() + u'/' + folder).entryList(QDir::Files | QDir::Hidden).isEmpty()) return true;
            return false;
        };

        QProcess kpi;
        const auto stop = qScopeGuard([&] {
            kpi.kill();
            kpi.waitForFinished();
        });
        startRun(inst, kpi);
        QDeadlineTimer deadline(120000);
        while (!writing() && kpi.state() == QProcess::Running && !deadline.hasExpired()) QThread::msleep(2);
        QVERIFY2(writing(), "the save was not seen");
        QVERIFY(kpi.state() == QProcess::Running);
        const qint64 pid = kpi.processId();
        kpi.kill();
        kpi.waitForFinished();

        QVERIFY2(inst.leftovers(pid).isEmpty(), qPrintable(inst.leftovers(pid).join(u'\n')));
        QVERIFY2(before.unchanged(), qPrintable(before.changes()));
        QVERIFY2(inst.databaseChanges().isEmpty(), qPrintable(inst.databaseChanges()));

        // The next run, from the window again.
        QProcess next;
        startRun(inst, next);
        const qint64 nextPid = next.processId();
        QVERIFY(next.waitForFinished(120000));
        QCOMPARE(next.exitStatus(), QProcess::NormalExit);
        QCOMPARE(next.exitCode(), 0);
        QCOMPARE(FolderSnapshot::names(inst.kpiDir()), QStringList{datedName()});
        QVERIFY(!saving());
        const XlsRows rows = readRows(inst.kpiDir() + u'/' + datedName());
        QVERIFY2(rows.ok, qPrintable(rows.error));
        QCOMPARE(rows.dates.value(reportSerial()), Trips);
        int old = 0;
        for (auto it = rows.dates.begin(); it != rows.dates.end(); ++it)
            old += it.key() < reportSerial() ? it.value() : 0;
        QCOMPARE(old, OldRows);
        QVERIFY2(inst.leftovers(nextPid).isEmpty(), qPrintable(inst.leftovers(nextPid).join(u'\n')));
        QVERIFY2(inst.databaseChanges().isEmpty(), qPrintable(inst.databaseChanges()));
        QVERIFY(windowsTitled(environment(inst), Caption).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCrashWindow)
#include "test_crash_window.moc"
