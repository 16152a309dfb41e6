// A workstation's folder list whose first entry holds a NUL character (a list file can hold
// one): the real program refuses that entry as a folder at the start of the run, with a message
// that shows the whole entry, and changes nothing: no workbook is looked for elsewhere or made.
#include "fault_fixture.h"

#include "common/error.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace kpi;
using namespace kpi::test;

class TestFolderEntry : public QObject {
    Q_OBJECT

private slots:
    void nulInTheFirstEntry()
    {
        FaultInstallation inst;
        QVERIFY(inst.ok());
        inst.writeDatabase(planning(inst.kpiDir(), 3));
        makeWorkbook(inst.kpiDir() + u'/' + olderName(), earlierRows(5));
        const QString entry = inst.kpiDir() + QChar(0) + QStringLiteral("/Смена 2");
        {
            QFile list(inst.root() + QStringLiteral("/SYSTEM/01.txt"));
            QVERIFY(list.open(QIODevice::WriteOnly));
            list.write(entry.toUtf8() + "\r\n" + inst.kpiDir().toUtf8() + "\r\n");
        }
        const FolderSnapshot root(inst.root()), folder(inst.kpiDir());

        // Yes to every question: no new workbook may be made instead.
        const ProgramRun run = inst.runDriver(true);
        qInfo("%s", qPrintable(run.boxes.join(QStringLiteral(" | "))));
        QVERIFY2(run.ended, qPrintable(run.stderrText));
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.boxes.size(), 1);
        QCOMPARE(run.errorNumber(), int(err::PathFileAccess));
        QVERIFY2(run.errorText().contains(inst.kpiDir() + QStringLiteral("\\0/Смена 2")), qPrintable(run.errorText()));
        QVERIFY2(root.unchanged(), qPrintable(root.changes()));
        QVERIFY2(folder.unchanged(), qPrintable(folder.changes()));
        QCOMPARE(QDir(inst.kpiDir()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QVERIFY2(inst.leftovers(run.pid).isEmpty(), qPrintable(inst.leftovers(run.pid).join(u'\n')));
        QVERIFY2(inst.databaseChanges().isEmpty(), qPrintable(inst.databaseChanges()));
    }
};

QTEST_GUILESS_MAIN(TestFolderEntry)
#include "test_folder_entry.moc"
