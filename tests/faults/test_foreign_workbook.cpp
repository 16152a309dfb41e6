// The program given a workbook that is no sound Excel 97-2003 workbook under the workbook's
// name, end to end through its window: LibreOffice would take each of them (an .xlsx or .ods by
// its own filter, a cut workbook "repaired"), and the run would save the result under the dated
// name and delete the original. Now the run ends with error 1004 that says what the file is, in
// plain words, and the workbook folder is as it was.
#include "fault_fixture.h"

#include "common/error.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace kpi;
using namespace kpi::test;

class TestForeignWorkbook : public QObject {
    Q_OBJECT

private slots:
    void foreignWorkbook_data()
    {
        QTest::addColumn<QString>("filter");  // LibreOffice stores the sound workbook so
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("cut");  // then cut in half
        QTest::addColumn<QString>("reason");
        QTest::newRow("an .xlsx") << "Calc MS Excel 2007 XML"
                                  << "" << false << "Excel 2007";
        QTest::newRow("an .ods") << "calc8"
                                 << "" << false << "OpenDocument";
        QTest::newRow("protected by a password") << "MS Excel 97"
                                                 << "секрет" << false << "паролем";
        QTest::newRow("cut in half") << "MS Excel 97"
                                     << "" << true << "повреждена";
    }
    void foreignWorkbook()
    {
        QFETCH(QString, filter);
        QFETCH(QString, password);
        QFETCH(bool, cut);
        QFETCH(QString, reason);
        FaultInstallation inst;
        QVERIFY(inst.ok());
        inst.writeDatabase(planning(inst.kpiDir(), 3));
        QTemporaryDir made;
        const QString sound = made.filePath(olderName());
        makeWorkbook(sound, earlierRows(20));
        const QString path = inst.kpiDir() + u'/' + olderName();
        storeThroughOffice(sound, path, filter, password);
        if (cut) {
            QFile f(path);
            QVERIFY(f.resize(f.size() / 2));
        }
        const FolderSnapshot folder(inst.kpiDir());

        const ProgramRun run = inst.runDriver();
        QVERIFY2(run.ended, qPrintable(run.stderrText));
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.errorNumber(), err::SpreadsheetFailure);
        QVERIFY2(run.errorText().contains(reason), qPrintable(run.errorText()));
        QVERIFY2(!run.errorText().contains(QRegularExpression(QStringLiteral("\\.cxx|::|0x[0-9a-f]+\\("))),
                 qPrintable(run.errorText()));
        QVERIFY2(folder.unchanged(), qPrintable(folder.changes()));
        QCOMPARE(QDir(inst.kpiDir()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
        const QStringList left = inst.leftovers(run.pid);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(TestForeignWorkbook)
#include "test_foreign_workbook.moc"
