// A LibreOffice that stops answering (its processes stopped with SIGSTOP) cannot hold the
// program: the call waiting for it ends at its deadline with error 1004 that says so, later calls
// fail at once, the office is ended and nothing of it is left, and the workbook on disk is as it
// was. While a workbook is created or saved, the calling thread handles its events.
#include "file_snapshot.h"
#include "office_test_support.h"

#include "common/error.h"
#include "office/office_process.h"
#include "workbook/spreadsheet.h"
#include "office/start_application.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>

using namespace kpi::workbook;

namespace {

constexpr OfficeDeadlines Short{.start = 60, .loadOrSave = 6, .call = 3};

}  // namespace

class TestOfficeDeadline : public QObject {
    Q_OBJECT

    kpi::test::OfficeSandbox sandbox;
    QTemporaryDir dir;

    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

private slots:
    void stoppedOffice_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("seconds");         // the deadline that ends it
        QTest::addColumn<bool>("handlesEvents");  // meanwhile, on the calling thread
        QTest::newRow("a cell written") << "cell" << Short.call << false;
        QTest::newRow("a workbook opened") << "open" << Short.loadOrSave << true;  // its first call is the load
        QTest::newRow("a workbook created") << "add" << Short.loadOrSave << true;
        QTest::newRow("a workbook saved") << "save" << Short.loadOrSave << true;
    }
    void stoppedOffice()
    {
        QFETCH(QString, operation);
        QFETCH(int, seconds);
        QFETCH(bool, handlesEvents);
        const QString workbook = path("книга.xls");
        const QString target = path("копия.xls");
        auto app = startApplicationWith(OfficeProcess::defaultExecutable(), Short);
        auto book = app->addWorkbook();
        book->firstSheet().setCell(1, 1, Cell::str("до остановки"));
        book->saveAs(workbook);
        const kpi::test::FileSnapshot saved(workbook);
        QVERIFY(sandbox.stopOffices() > 0);

        QObject context;  // the check below is dropped with it, should it not run during the call
        bool inCall = true;
        bool handledDuringCall = false;
        QTimer::singleShot(0, &context, [&] { handledDuringCall = inCall; });
        int number = 0;
        QString text;
        try {
            if (operation == "cell")
                book->firstSheet().setCell(2, 1, Cell::num(1));
            else if (operation == "open")
                app->open(workbook);
            else if (operation == "add")
                app->addWorkbook();
            else
                book->saveAs(target);
        } catch (const kpi::Error& e) {
            number = e.number();
            text = e.text();
        }
        inCall = false;
        QCOMPARE(number, kpi::err::SpreadsheetFailure);
        const QString reason = QStringLiteral("LibreOffice не ответил за %1 с и был остановлен.").arg(seconds);
        QVERIFY2(text.endsWith(reason), qPrintable(text));
        if (handlesEvents) QVERIFY(handledDuringCall);

        // The office is gone: every later call says why at once.
        try {
            book->firstSheet().cell(1, 1);
            QFAIL("no error");
        } catch (const kpi::Error& e) {
            QVERIFY2(e.text().endsWith(reason), qPrintable(e.text()));
        }
        app->quit();
        QCOMPARE(sandbox.waitForNoLeftovers(), QStringList());
        QVERIFY2(saved.unchanged(), qPrintable(saved.changes()));
        QVERIFY(!QFile::exists(target));
    }
};

QTEST_GUILESS_MAIN(TestOfficeDeadline)
#include "test_office_deadline.moc"
