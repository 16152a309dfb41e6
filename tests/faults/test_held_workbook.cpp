// The workbook held by another program: a real, visible LibreOffice Calc (a profile of its own)
// on a private Xvfb under openbox has the workbook open with an edit not yet saved when the run
// starts. The run asks Calc to close and waits while Calc asks the user whether to save; the
// test answers as a user would, with keys on Calc's own dialog. Whatever the answer, the folder
// ends with exactly one workbook, holding every earlier row, the user's edit if it was saved,
// and the new block; the next day's run then works on it.
#include "fault_fixture.h"
#include "office_test_support.h"
#include "users_office.h"
#include "report/sheet_layout.h"
#include "test_desktop.h"
#include "xvfb_server.h"

#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

using namespace kpi::test;

namespace {

constexpr int OldRows = 30;
constexpr int Trips = 4;
const QString Edit = QStringLiteral("edit123");
// The cell the edit goes to: Ctrl+End in the workbook of earlierRows, the last row's last
// column (the header's), BE.
const QString EditedCell = QStringLiteral("BE%1").arg(2 + OldRows);
const QString Warning =
    QStringLiteral("information\tЗакройте все открытые таблицы Excel\\nи нажмите 'ОК' для продолжения!");

}  // namespace

class TestHeldWorkbook : public QObject {
    Q_OBJECT

    XvfbServer xvfb_;
    SilentOpener opener_;

    QProcessEnvironment environment(const FaultInstallation& inst) const
    {
        QProcessEnvironment env = inst.environment();
        env.insert(QStringLiteral("DISPLAY"), xvfb_.display());
        return opener_.first(env);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(xvfb_.start(), qPrintable(xvfb_.errorString()));
        QVERIFY2(xvfb_.startWindowManager(), qPrintable(xvfb_.errorString()));
        QVERIFY(opener_.ok());
    }

    void openInCalcWithAnEdit_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("the user saves the edit") << true;
        QTest::newRow("the user discards the edit") << false;
    }

    void openInCalcWithAnEdit()
    {
        QFETCH(bool, save);
        FaultInstallation inst;
        QVERIFY(inst.ok());
        std::vector<kpi::jet::TableSpec> tables = planning(inst.kpiDir(), Trips);
        inst.writeDatabase(tables);
        const QString older = inst.kpiDir() + u'/' + olderName();
        makeWorkbook(older, earlierRows(OldRows));
        const QProcessEnvironment env = environment(inst);

        UsersOffice calc;
        QVERIFY(calc.open(xvfb_.environment(), older));
        const QString calcWindow = waitForWindow(env, QStringLiteral("LibreOffice Calc$"), 120000);
        QVERIFY2(!calcWindow.isEmpty(), "Calc's window did not come up");
        QVERIFY(typeKeys(env, calcWindow, {"ctrl+End", "=" + Edit, "Return"}));
        QThread::msleep(500);
        const FileSnapshot workbook(older);

        QProcess driver;
        const auto stop = qScopeGuard([&] {
            driver.kill();
            driver.waitForFinished();
        });
        driver.setProcessEnvironment(env);
        driver.setWorkingDirectory(inst.root());
        driver.start(inst.driver(), {});
        QVERIFY(driver.waitForStarted());

        // Calc asks whether to save; the run waits for the answer and changes nothing meanwhile.
        const QString question = waitForWindow(env, QStringLiteral("^Save Document\\?$"), 60000);
        QVERIFY2(!question.isEmpty(), "Calc was not asked to close");
        QThread::msleep(2000);
        QCOMPARE(driver.state(), QProcess::Running);
        QVERIFY2(workbook.unchanged(), qPrintable(workbook.changes()));
        QVERIFY(!QFileInfo::exists(inst.kpiDir() + u'/' + datedName()));

        if (save) {
            QVERIFY(typeKeys(env, question, {"Return"}));  // "Save", then keep the Excel format
            const QString format = waitForWindow(env, QStringLiteral("^Confirm File Format$"), 30000);
            QVERIFY2(!format.isEmpty(), "Calc did not ask for the format");
            QVERIFY(typeKeys(env, format, {"Return"}));
        } else {
            QVERIFY(typeKeys(env, question, {"shift+Tab", "shift+Tab", "Return"}));  // "Don't Save"
        }
        QVERIFY2(windowGone(env, QStringLiteral("LibreOffice Calc$"), 60000), "Calc's window stayed");

        QVERIFY(driver.waitForFinished(180000));
        const QStringList boxes = QString::fromUtf8(driver.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(driver.exitStatus(), QProcess::NormalExit);
        QVERIFY2(driver.exitCode() == 0, qPrintable(boxes.join(u'\n')));
        QCOMPARE(boxes.value(0), Warning);
        QCOMPARE(boxes.last(), QStringLiteral("beep"));

        // One workbook, with the earlier rows, the edit as the user decided and the new block.
        QCOMPARE(FolderSnapshot::names(inst.kpiDir()), QStringList{datedName()});
        const QString saved = inst.kpiDir() + u'/' + datedName();
        const auto checkRows = [&](const QList<double>& days) {
            const XlsRows rows = readRows(saved);
            QVERIFY2(rows.ok, qPrintable(rows.error));
            int old = 0;
            for (auto it = rows.dates.begin(); it != rows.dates.end(); ++it)
                old += days.contains(it.key()) ? 0 : it.value();
            QCOMPARE(old, OldRows);
            for (double day : days) QCOMPARE(rows.dates.value(day), Trips);
            const QJsonObject edited = cellOf(firstSheet(readXls(saved)), EditedCell);
            if (save)
                QCOMPARE(edited.value("value").toString(), Edit);
            else
                QVERIFY(edited.isEmpty());
        };
        checkRows({reportSerial()});
        if (QTest::currentTestFailed()) return;

        // The next day's run finds that workbook and moves it on.
        table(tables, "NAST").rows[2][1] = QStringLiteral("22.12.2026");
        inst.writeDatabase(tables);
        const ProgramRun next = inst.runDriver();
        QVERIFY2(next.ended && next.exitCode == 0, qPrintable(next.boxes.join(u'\n')));
        const QString nextName = kpi::report::layout::datedFileName(QStringLiteral("22.12.2026"));
        QCOMPARE(FolderSnapshot::names(inst.kpiDir()), QStringList{nextName});
        QVERIFY(QFile::rename(inst.kpiDir() + u'/' + nextName, saved));
        checkRows({reportSerial(), reportSerial() + 1});
    }
};

QTEST_GUILESS_MAIN(TestHeldWorkbook)
#include "test_held_workbook.moc"
