// The private LibreOffice: started, ended, and never left behind, even when its owner dies.
#include "office_test_support.h"

#include "common/error.h"
#include "workbook/spreadsheet.h"
#include "office/start_application.h"

#include <QDir>
#include <QFile>

#include <QProcess>
#include <QTest>

#include <csignal>

using namespace kpi::workbook;

class TestApplication : public QObject {
    Q_OBJECT

    kpi::test::OfficeSandbox sandbox;

private slots:
    void quitEndsEverythingBeforeItReturns()
    {
        auto app = startApplication();
        auto book = app->addWorkbook();
        book->firstSheet().setCell(1, 1, Cell::num(1));  // unsaved: quitting must not wait on it
        QVERIFY(!sandbox.leftovers().isEmpty());         // the check sees a running office
        app->quit();
        QCOMPARE(sandbox.leftovers(), QStringList());
    }

    void destroyingWithoutQuitEndsIt()
    {
        {
            auto app = startApplication();
            auto book = app->addWorkbook();
        }
        QCOMPARE(sandbox.leftovers(), QStringList());
    }

    // Each application has its own office; ending one leaves the other working.
    void twoApplicationsAtOnce()
    {
        auto first = startApplication();
        auto second = startApplication();
        auto book = second->addWorkbook();
        first->quit();
        book->firstSheet().setCell(2, 3, Cell::str("второй"));
        QCOMPARE(book->firstSheet().cell(2, 3).text, QString("второй"));
        second->quit();
        QCOMPARE(sandbox.leftovers(), QStringList());
    }

    // A workbook used after its application ended gives an error, not a crash.
    void workbookAfterQuitFails()
    {
        auto app = startApplication();
        auto book = app->addWorkbook();
        app->quit();
        try {
            book->firstSheet().setCell(1, 1, Cell::num(2));
            QFAIL("no error");
        } catch (const kpi::Error& e) {
            QCOMPARE(e.number(), kpi::err::SpreadsheetFailure);
            QVERIFY(!e.text().isEmpty());
        }
        QVERIFY_THROWS_EXCEPTION(kpi::Error, app->addWorkbook());
    }

    // LibreOffice killed under us: every later call is error 1004 that says so, and quitting
    // still cleans up.
    void officeDeathBecomesErrors()
    {
        auto app = startApplication();
        auto book = app->addWorkbook();
        const QList<qint64> office = sandbox.processes();
        QVERIFY(!office.isEmpty());
        for (qint64 pid : office) ::kill(pid_t(pid), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(sandbox.processes().isEmpty(), 30000);
        for (int i = 0; i < 2; ++i) {
            try {
                book->firstSheet().setCell(1, 1, Cell::num(2));
                QFAIL("no error");
            } catch (const kpi::Error& e) {
                QCOMPARE(e.number(), kpi::err::SpreadsheetFailure);
                QVERIFY2(e.text().contains("LibreOffice завершил работу"), qPrintable(e.text()));
            }
        }
        QVERIFY_THROWS_EXCEPTION(kpi::Error, app->addWorkbook());
        app->quit();
        QCOMPARE(sandbox.leftovers(), QStringList());
    }

    // LibreOffice missing, ending at once, or never answering: 429 with the reason, and
    // nothing of the failed start left running.
    void failedStartsAre429_data()
    {
        QTest::addColumn<QString>("script");  // the office's start script; empty: none there
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QString() << "не найдена";
        QTest::newRow("ends at once") << "#!/bin/sh\nexit 1\n"
                                      << "завершилась при запуске";
        QTest::newRow("never answers") << "#!/bin/sh\nsleep 600 &\nexec sleep 600\n"
                                       << "не ответила за 2 с";
    }
    void failedStartsAre429()
    {
        QFETCH(QString, script);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString office = QDir(dir.path()).filePath("soffice");
        if (!script.isEmpty()) {
            QFile f(office);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(script.toUtf8());
            f.close();
            QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        try {
            startApplicationWith(office, {.start = 2});
            QFAIL("no error");
        } catch (const kpi::Error& e) {
            QCOMPARE(e.number(), kpi::err::CannotStartApplication);
            QVERIFY2(e.text().contains("LibreOffice") && e.text().contains(reason), qPrintable(e.text()));
        }
        QCOMPARE(sandbox.leftovers(), QStringList());
    }

    // The owner of an application dies without a word: the watchdog ends the office and
    // removes its profile and sockets.
    void ownerDeathLeavesNothing_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGKILL") << int(SIGKILL);
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void ownerDeathLeavesNothing()
    {
        QFETCH(int, signal);
        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", sandbox.path());
        client.setProcessEnvironment(env);
        client.start(QStringLiteral(KPI_OFFICE_CLIENT));
        QVERIFY(client.waitForStarted());
        QVERIFY2(client.waitForReadyRead(120000), client.readAllStandardError().constData());
        QCOMPARE(client.readAllStandardOutput(), QByteArray("ready\n"));
        const qint64 pid = client.processId();
        QVERIFY(!sandbox.leftovers(pid).isEmpty());
        ::kill(pid_t(pid), signal);
        QVERIFY(client.waitForFinished(30000));
        QCOMPARE(client.exitStatus(), QProcess::CrashExit);
        QCOMPARE(sandbox.waitForNoLeftovers(pid), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestApplication)
#include "test_application.moc"
