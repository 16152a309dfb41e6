// The workbook saved by another program while a run makes the report. strace holds the program
// at the exchange that would put the new workbook under the workbook's name; meanwhile the test
// saves the workbook as another program would, in place or by putting a new file under its name.
// The run ends with an error box, nothing of it is saved, and the workbook is, byte for byte and
// in its time, what the test wrote; no other file or folder is left. While the program is held,
// the folder and the save's temporary folder hold no lock file of our private LibreOffice.
#include "fault_fixture.h"

#include "common/error.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

using namespace kpi;
using namespace kpi::test;

namespace {

constexpr int Trips = 3;
// How long strace holds the exchange: the test's save must be done well within it.
constexpr int HoldMs = 8000;

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Another program's save: the file written over in place, or a new file put under its name.
void saveAsAnotherProgram(const QString& path, const QByteArray& bytes, bool replace)
{
    const QString written = replace ? path + QStringLiteral(".other") : path;
    QFile f(written);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
    f.close();
    if (replace) QVERIFY(::rename(QFile::encodeName(written).constData(), QFile::encodeName(path).constData()) == 0);
}

}  // namespace

class TestChangedMeanwhile : public QObject {
    Q_OBJECT

    QTemporaryDir cache_;
    QString oldWorkbook_, othersWorkbook_;

private slots:
    void initTestCase()
    {
        oldWorkbook_ = cache_.path() + QStringLiteral("/old.xls");
        othersWorkbook_ = cache_.path() + QStringLiteral("/others.xls");
        makeWorkbook(oldWorkbook_, earlierRows(20));
        makeWorkbook(othersWorkbook_, earlierRows(25));
    }

    void savedByAnotherProgram_data()
    {
        QTest::addColumn<bool>("inPlace");  // the run saves under the workbook's own name
        QTest::addColumn<bool>("replace");  // the other program puts a new file under the name
        QTest::newRow("moving to the dated name, written over") << false << false;
        QTest::newRow("moving to the dated name, replaced") << false << true;
        QTest::newRow("saving in place, written over") << true << false;
        QTest::newRow("saving in place, replaced") << true << true;
    }
    void savedByAnotherProgram()
    {
        QFETCH(bool, inPlace);
        QFETCH(bool, replace);
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        if (strace.isEmpty()) QSKIP("strace is not installed");
        FaultInstallation inst;
        QVERIFY(inst.ok());
        inst.writeDatabase(planning(inst.kpiDir(), Trips));
        const QString name = inPlace ? datedName() : olderName();
        const QString workbook = inst.kpiDir() + u'/' + name;
        QVERIFY(QFile::copy(oldWorkbook_, workbook));

        // strace writes a call's start as it enters it and the rest once it returns: the
        // exchange's line stays open while strace holds it.
        const QString trace = cache_.path() + QStringLiteral("/trace");
        const QString renames = QStringLiteral("rename,renameat,renameat2");
        QProcess program;
        program.setProcessEnvironment(inst.environment());
        program.start(strace, {"-f", "-qqq", "-e", "signal=none", "-o", trace, "-P", workbook, "-e", "trace=" + renames,
                               "-e", QStringLiteral("inject=%1:delay_enter=%2:when=1").arg(renames).arg(HoldMs * 1000),
                               inst.driver()});
        QVERIFY(program.waitForStarted());
        const qint64 pid = program.processId();
        const auto held = [&] {
            const QByteArray text = bytesOf(trace);
            return text.contains("RENAME_EXCHANGE") && !text.contains("(DELAYED)");
        };
        const QDeadlineTimer deadline(180000);
        while (!held() && program.state() == QProcess::Running && !deadline.hasExpired()) QThread::msleep(20);
        QVERIFY2(held(), qPrintable(QString::fromUtf8(program.readAllStandardOutput() + bytesOf(trace))));

        // Held at the exchange: the new workbook complete in the temporary folder, beside the
        // save's marker only.
        QCOMPARE(FolderSnapshot::names(inst.kpiDir()), QStringList{name});
        const QStringList temporary = QDir(inst.kpiDir()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(temporary.size(), 1);
        QCOMPARE(FolderSnapshot::names(inst.kpiDir() + u'/' + temporary.first()),
                 QStringList({".kpi-save", "workbook.xls"}));

        const QByteArray others = bytesOf(othersWorkbook_);
        saveAsAnotherProgram(workbook, others, replace);
        const FileSnapshot saved(workbook);
        QVERIFY2(held(), "the exchange went ahead before the other program's save was done");

        QVERIFY(program.waitForFinished(120000));
        const QStringList boxes = QString::fromUtf8(program.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        qInfo("%s", qPrintable(boxes.join(u'\n')));
        QCOMPARE(program.exitCode(), 1);
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.first().startsWith(QStringLiteral("error\t%1\t").arg(err::PathFileAccess)),
                 qPrintable(boxes.first()));
        QVERIFY2(boxes.first().contains(workbook), qPrintable(boxes.first()));

        QCOMPARE(FolderSnapshot::names(inst.kpiDir()), QStringList{name});
        QCOMPARE(QDir(inst.kpiDir()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
        QVERIFY(saved.bytes() == others);
        QVERIFY2(saved.unchanged(), qPrintable(saved.changes()));
        QVERIFY2(inst.leftovers(pid).isEmpty(), qPrintable(inst.leftovers(pid).join(u'\n')));
        QVERIFY2(inst.databaseChanges().isEmpty(), qPrintable(inst.databaseChanges()));
    }
};

QTEST_GUILESS_MAIN(TestChangedMeanwhile)
#include "test_changed_meanwhile.moc"
