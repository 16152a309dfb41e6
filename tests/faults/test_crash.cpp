// The program killed (SIGKILL) at many points of a report run on a big workbook, the middle of
// the save among them, and at each step of the workbook's move to its dated name. After every
// kill the workbook folder holds one workbook, and no other file (a save cut short leaves only
// its hidden folder, which the next save removes): the old one byte for byte, or the new one
// complete, under the old name or the dated one; no LibreOffice, profile or pipe is left; the
// database is untouched; and the next run works.
#include "fault_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

using namespace kpi::test;

namespace {

constexpr int OldRows = 30000;  // about 12 MB of .xls: the save takes a while
constexpr int Trips = 12;
constexpr int UniformPoints = 16;  // spread over the whole run
constexpr int SavePoints = 8;      // spread over the save

}  // namespace

class TestCrash : public QObject {
    Q_OBJECT

    std::unique_ptr<FaultInstallation> inst_;
    QTemporaryDir cache_;
    QString oldWorkbook_;  // the workbook every run starts from
    qint64 runMs_ = 0, saveFromMs_ = 0, saveToMs_ = 0;
    QStringList outcomes_;

    // The folder as every run finds it: the old workbook alone.
    void reset()
    {
        QDir folder(inst_->kpiDir());
        for (const QString& name : FolderSnapshot::names(inst_->kpiDir())) QVERIFY(folder.remove(name));
        for (const QString& name : folders()) QVERIFY(QDir(folder.filePath(name)).removeRecursively());
        QVERIFY(QFile::copy(oldWorkbook_, inst_->kpiDir() + u'/' + olderName()));
    }

    // The new workbook: the old rows and one row per trip of the report date.
    void checkNewWorkbook(const QString& path)
    {
        const XlsRows rows = readRows(path);
        QVERIFY2(rows.ok, qPrintable(rows.error));
        QCOMPARE(rows.dates.value(reportSerial()), Trips);
        int old = 0;
        for (auto it = rows.dates.begin(); it != rows.dates.end(); ++it)
            if (it.key() < reportSerial()) old += it.value();
        QCOMPARE(old, OldRows);
        QVERIFY(rows.firstColumnTexts.isEmpty());
    }

    // The folders in the workbook folder, hidden ones too.
    QStringList folders() const
    {
        return QDir(inst_->kpiDir()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // A run to its end from the old workbook leaves the new one under the dated name alone.
    void checkCompleteRun(const ProgramRun& run)
    {
        QVERIFY2(run.ended, qPrintable(run.stderrText));
        QCOMPARE(run.boxes, QStringList({notOpenedLine(inst_->kpiDir() + u'/' + datedName()), QStringLiteral("beep")}));
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(FolderSnapshot::names(inst_->kpiDir()), QStringList{datedName()});
        QCOMPARE(folders(), QStringList{});
        checkNewWorkbook(inst_->kpiDir() + u'/' + datedName());
        QVERIFY2(inst_->leftovers(run.pid).isEmpty(), qPrintable(inst_->leftovers(run.pid).join(u'\n')));
        QVERIFY2(inst_->databaseChanges().isEmpty(), qPrintable(inst_->databaseChanges()));
    }

private slots:
    void initTestCase()
    {
        inst_ = std::make_unique<FaultInstallation>();
        QVERIFY(inst_->ok());
        inst_->writeDatabase(planning(inst_->kpiDir(), Trips));
        oldWorkbook_ = cache_.path() + u'/' + olderName();
        makeWorkbook(oldWorkbook_, earlierRows(OldRows));
        QVERIFY(QFileInfo(oldWorkbook_).size() > 0);
    }

    // A first run, not interrupted, gives the run's length and when the save writes its file.
    void uninterrupted()
    {
        reset();
        QProcess program;
        QElapsedTimer clock;
        clock.start();
        inst_->startDriver(program);
        QVERIFY(program.waitForStarted());
        const qint64 pid = program.processId();
        // The save on the engine lasts a few milliseconds: the folder is looked at every one.
        while (!program.waitForFinished(1)) {
            const QStringList names = FolderSnapshot::names(inst_->kpiDir());
            const bool writing = !folders().isEmpty() || names != QStringList{olderName()};
            if (writing && saveFromMs_ == 0) saveFromMs_ = clock.elapsed();
            if (names.contains(datedName()) && saveToMs_ == 0) saveToMs_ = clock.elapsed();
        }
        runMs_ = clock.elapsed();
        qInfo("run %lld ms, the save's file from %lld ms to %lld ms", runMs_, saveFromMs_, saveToMs_);
        ProgramRun run;
        run.ended = program.exitStatus() == QProcess::NormalExit;
        run.exitCode = program.exitCode();
        run.pid = pid;
        run.boxes = QString::fromUtf8(program.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        run.stderrText = QString::fromLocal8Bit(program.readAllStandardError());
        checkCompleteRun(run);
        QVERIFY2(saveFromMs_ > 0 && saveToMs_ >= saveFromMs_,
                 qPrintable(QStringLiteral("the save was not seen: from %1 ms to %2 ms of %3 ms")
                                .arg(saveFromMs_)
                                .arg(saveToMs_)
                                .arg(runMs_)));
    }

    void killedAt_data()
    {
        QTest::addColumn<int>("ms");
        if (runMs_ == 0) QSKIP("the uninterrupted run failed");
        for (int i = 0; i < UniformPoints; ++i) {
            const int ms = int(runMs_ * (i + 0.5) / UniformPoints);
            QTest::addRow("run %02d", i) << ms;
        }
        for (int i = 0; i < SavePoints; ++i) {
            const int ms = int(saveFromMs_ + (saveToMs_ - saveFromMs_) * (i + 0.5) / SavePoints);
            QTest::addRow("save %02d", i) << ms;
        }
    }
    void killedAt()
    {
        QFETCH(int, ms);
        reset();
        const FolderSnapshot before(inst_->kpiDir());

        QProcess program;
        QElapsedTimer clock;
        clock.start();
        inst_->startDriver(program);
        QVERIFY(program.waitForStarted());
        const qint64 pid = program.processId();
        const bool endedFirst = program.waitForFinished(std::max<int>(1, ms - int(clock.elapsed())));
        const qint64 killedMs = clock.elapsed();
        program.kill();
        program.waitForFinished();

        QVERIFY2(inst_->leftovers(pid).isEmpty(), qPrintable(inst_->leftovers(pid).join(u'\n')));
        QVERIFY2(inst_->databaseChanges().isEmpty(), qPrintable(inst_->databaseChanges()));
        // A save cut short leaves its hidden folder, which the workbook search never looks into;
        // the next save in the folder removes it.
        const QStringList names = FolderSnapshot::names(inst_->kpiDir());
        const QStringList temporaries = folders();
        QString outcome;
        if (names == QStringList{olderName()} && before.unchanged()) {
            outcome = QStringLiteral("old workbook");
        } else if (names == QStringList{olderName()}) {
            // Killed between the exchange of the two contents and the rename to the dated name.
            checkNewWorkbook(inst_->kpiDir() + u'/' + olderName());
            outcome = QStringLiteral("new workbook under the old name");
        } else {
            QVERIFY2(names == QStringList{datedName()}, qPrintable(names.join(QStringLiteral(", "))));
            checkNewWorkbook(inst_->kpiDir() + u'/' + datedName());
            outcome = QStringLiteral("new workbook");
        }
        if (!temporaries.isEmpty()) outcome += QStringLiteral(", %1 left").arg(temporaries.join(QStringLiteral(", ")));
        if (endedFirst) outcome += QStringLiteral(" (the run had ended)");
        outcomes_ << QStringLiteral("%1 ms: %2").arg(killedMs).arg(outcome);

        // The next run, from whichever workbook the kill left.
        checkCompleteRun(inst_->runDriver());
    }

    // The moments that kills at random times hardly ever meet: each step of the move to the dated
    // name. strace kills the program as it makes the system call (the call is not made): the
    // exchange that gives the old name the new content, the rename of the old name to the dated
    // one, and the folder's flush just before the hidden folder with the old content is removed.
    // Each leaves one workbook in the folder, and the next run from it succeeds.
    void killedBeforeTheOldFileGoes_data()
    {
        QTest::addColumn<QString>("path");   // the path the fatal call names (its file or folder)
        QTest::addColumn<QString>("calls");  // the system calls strace kills at
        QTest::addColumn<QString>("left");   // the one workbook left: "old", or "new" under this name
        QTest::addColumn<QString>("leftName");
        QTest::addColumn<bool>("oldHidden");  // the hidden folder holds the old workbook
        const QString renames = QStringLiteral("rename,renameat,renameat2");
        QTest::newRow("at the exchange") << olderName() << renames << "old" << olderName() << false;
        QTest::newRow("at the rename to the dated name") << datedName() << renames << "new" << olderName() << true;
        QTest::newRow("at the removal of the old content") << ""
                                                           << "fsync"
                                                           << "new" << datedName() << true;
    }
    void killedBeforeTheOldFileGoes()
    {
        QFETCH(QString, path);
        QFETCH(QString, calls);
        QFETCH(QString, left);
        QFETCH(QString, leftName);
        QFETCH(bool, oldHidden);
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        if (strace.isEmpty()) QSKIP("strace is not installed");
        reset();
        const FileSnapshot before(inst_->kpiDir() + u'/' + olderName());
        const QString traced = path.isEmpty() ? inst_->kpiDir() : inst_->kpiDir() + u'/' + path;
        QProcess program;
        program.setProcessEnvironment(inst_->environment());
        program.start(strace, {"-f", "-qq", "-o", "/dev/null", "-P", traced, "-e", "trace=" + calls, "-e",
                               "inject=" + calls + ":signal=KILL", inst_->driver()});
        QVERIFY(program.waitForStarted());
        const qint64 pid = program.processId();
        QVERIFY(program.waitForFinished(120000));
        QVERIFY2(program.exitStatus() == QProcess::CrashExit || program.exitCode() != 0, "the program was not killed");

        QVERIFY2(inst_->leftovers(pid).isEmpty(), qPrintable(inst_->leftovers(pid).join(u'\n')));
        QCOMPARE(FolderSnapshot::names(inst_->kpiDir()), QStringList{leftName});
        if (left == QLatin1String("old"))
            QVERIFY2(before.unchanged(), qPrintable(before.changes()));
        else
            checkNewWorkbook(inst_->kpiDir() + u'/' + leftName);
        // The save's hidden folder is left, holding the content that is no longer visible.
        QCOMPARE(folders().size(), 1);
        if (oldHidden) {
            const FileSnapshot hidden(inst_->kpiDir() + u'/' + folders().first() + QStringLiteral("/workbook.xls"));
            QVERIFY2(hidden.exists() && hidden.bytes() == before.bytes(),
                     "the old workbook is not in the hidden folder");
        }

        const ProgramRun next = inst_->runDriver();
        qInfo("the next run: %s", qPrintable(next.boxes.join(QStringLiteral(" | "))));
        QCOMPARE(next.errorNumber(), 0);
        checkCompleteRun(next);
    }

    void cleanupTestCase()
    {
        for (const QString& o : outcomes_) qInfo("killed at %s", qPrintable(o));
    }
};

QTEST_GUILESS_MAIN(TestCrash)
#include "test_crash.moc"
