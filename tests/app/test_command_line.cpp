// The program kpi on the terminal: --help and --version answer without a display, a wrong
// argument and a start without a graphical session end with a Russian message, not an abort.
#include <QProcess>
#include <QTest>

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void answers_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("display");  // the DISPLAY the program gets; "-": none at all
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");  // the start of the standard output
        QTest::addColumn<QString>("err");  // the start of the standard error

        const QString help = QStringLiteral("Использование: kpi [--help | --version]\n");
        const QString version = QStringLiteral("КПЭ 1.5\nверсия пакета " KPI_PACKAGE_VERSION "\n");
        const QString noSession = QStringLiteral("kpi: для окна программы нужен графический сеанс");
        QTest::newRow("--help, no display") << QStringList{"--help"} << "-" << 0 << help << "";
        QTest::newRow("-h, no display") << QStringList{"-h"} << "-" << 0 << help << "";
        QTest::newRow("--version, no display") << QStringList{"--version"} << "-" << 0 << version << "";
        QTest::newRow("-v, empty display") << QStringList{"-v"} << "" << 0 << version << "";
        QTest::newRow("unknown option") << QStringList{"--frobnicate"} << "-" << 2 << ""
                                        << "kpi: неверный параметр «--frobnicate»\nСправка: kpi --help\n";
        QTest::newRow("a second option") << QStringList{"--help", "--version"} << "-" << 2 << ""
                                         << "kpi: неверный параметр «--version»\n";
        QTest::newRow("no DISPLAY") << QStringList{} << "-" << 1 << "" << noSession;
        QTest::newRow("empty DISPLAY") << QStringList{} << "" << 1 << "" << noSession;
        QTest::newRow("no X server there") << QStringList{} << ":4711" << 1 << "" << noSession;
    }
    void answers()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, display);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
        if (display != QLatin1String("-")) env.insert("DISPLAY", display);
        QProcess kpi;
        kpi.setProcessEnvironment(env);
        kpi.start(KPI_PROGRAM, arguments);
        QVERIFY(kpi.waitForFinished(20000));
        const QString stdOut = QString::fromUtf8(kpi.readAllStandardOutput());
        const QString stdErr = QString::fromUtf8(kpi.readAllStandardError());
        QCOMPARE(kpi.exitStatus(), QProcess::NormalExit);
        QCOMPARE(kpi.exitCode(), exitCode);
        QVERIFY2(out.isEmpty() ? stdOut.isEmpty() : stdOut.startsWith(out), qPrintable(stdOut));
        QVERIFY2(err.isEmpty() ? stdErr.isEmpty() : stdErr.startsWith(err), qPrintable(stdErr));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
