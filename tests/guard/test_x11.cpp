// The guard on a real X server: windows of another program (kpi-test-window) on the test's own
// Xvfb, with no window manager or, when KPI_GUARD_TEST_WM names one, under that manager.
#include "guard/make_guard.h"
#include "scripted_messages.h"
#include "xvfb_server.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

constexpr int waitMs = 20000;
const QString warningText = QStringLiteral("Закройте все открытые таблицы Excel\nи нажмите 'ОК' для продолжения!");

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// A kpi-test-window process with its windows up.
class TestClient {
public:
    bool start(const QProcessEnvironment& env, const QStringList& windows)
    {
        process_.setProcessEnvironment(env);
        process_.start(QCoreApplication::applicationDirPath() + "/kpi-test-window", windows);
        if (!process_.waitForStarted(waitMs))
            return false;
        while (!out_.contains('\n')) {
            if (!process_.waitForReadyRead(waitMs))
                return false;
            out_ += process_.readAllStandardOutput();
        }
        const QList<QByteArray> first = out_.left(out_.indexOf('\n')).split(' ');
        control_ = first.size() == 2 && first[0] == "ready" ? first[1].toULong() : 0;
        return control_ != 0;
    }

    // Tells the client that the guard is done (unless it has ended already, every window
    // closed) and returns the titles it was asked to close, sorted.
    QStringList finish(const QString& display)
    {
        if (process_.state() == QProcess::Running) {
            const QByteArray name = display.toLocal8Bit();
            if (Display* dpy = XOpenDisplay(name.constData())) {
                const XErrorHandler previous = XSetErrorHandler(&ignoreErrors);
                XEvent event{};
                event.xclient.type = ClientMessage;
                event.xclient.window = Window(control_);
                event.xclient.message_type = XInternAtom(dpy, "KPI_TEST_DONE", False);
                event.xclient.format = 32;
                XSendEvent(dpy, Window(control_), False, NoEventMask, &event);
                XSync(dpy, False);
                XSetErrorHandler(previous);
                XCloseDisplay(dpy);
            }
        }
        if (!process_.waitForFinished(waitMs))
            process_.kill();
        process_.waitForFinished(waitMs);
        out_ += process_.readAllStandardOutput();
        QStringList closed;
        for (const QString& line : QString::fromUtf8(out_).split('\n'))
            if (line.startsWith("closed "))
                closed << line.mid(7);
        closed.sort();
        return closed;
    }

    int exitCode() const { return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1; }
    ~TestClient()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(waitMs);
        }
    }

private:
    QProcess process_;
    QByteArray out_;
    unsigned long control_ = 0;
};

}  // namespace

class TestX11 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void walk_data();
    void walk();
    void noDisplay_data();
    void noDisplay();
    void deadWindowManager();
    void serverLostDuringWalk();

private:
    kpi::test::XvfbServer server_;
};

void TestX11::initTestCase()
{
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    const QString manager = qEnvironmentVariable("KPI_GUARD_TEST_WM");
    if (!manager.isEmpty())
        QVERIFY2(server_.startWindowManager(manager), qPrintable(server_.errorString()));
    qputenv("DISPLAY", server_.display().toLocal8Bit());
}

void TestX11::cleanupTestCase() { server_.stop(); }

void TestX11::walk_data()
{
    QTest::addColumn<QStringList>("windows");  // kpi-test-window's arguments
    QTest::addColumn<int>("warnMode");
    QTest::addColumn<QStringList>("expectedClosed");

    QTest::newRow("no match") << QStringList{"-:Проводник", "-:КПЭ 1.5", "h:Заметки"} << 1 << QStringList{};
    QTest::newRow("warning mode: one warning, then every match")
        << QStringList{"-:Книга1 - Excel", "-:Проводник", "-:Книга2 - Excel"} << 1
        << QStringList{"Книга1 - Excel", "Книга2 - Excel"};
    QTest::newRow("closing mode") << QStringList{"-:Microsoft Excel", "-:Проводник"} << 0
                                  << QStringList{"Microsoft Excel"};
    QTest::newRow("a hidden matching window") << QStringList{"h:Microsoft Excel - скрытая книга"} << 0
                                              << QStringList{"Microsoft Excel - скрытая книга"};
    QTest::newRow("excel in small letters") << QStringList{"-:книга.xls - excel", "-:EXCEL"} << 1 << QStringList{};
    QTest::newRow("a window without a title") << QStringList{"-:", "h:", "-:Excel"} << 0 << QStringList{"Excel"};
    QTest::newRow("two windows with the same title")
        << QStringList{"-:Книга1 - Excel", "-:Книга1 - Excel"} << 0 << QStringList{"Книга1 - Excel", "Книга1 - Excel"};
    QTest::newRow("a LibreOffice Calc title")
        << QStringList{"-:Формуляр по КПЭ доставки.xls - LibreOffice Calc"} << 1
        << QStringList{"Формуляр по КПЭ доставки.xls - LibreOffice Calc"};
    QTest::newRow("a Cyrillic title with Excel") << QStringList{"-:Отчёт Excel за март"} << 0
                                                 << QStringList{"Отчёт Excel за март"};
    QTest::newRow("a title beyond any 8-bit code page") << QStringList{"-:Excel — 東京 ✓.xls"} << 0
                                                         << QStringList{"Excel — 東京 ✓.xls"};
    QTest::newRow("a Cyrillic title in WM_NAME only") << QStringList{"w:Отчёт Excel за март", "hw:Сводка Excel"} << 0
                                                      << QStringList{"Отчёт Excel за март", "Сводка Excel"};
    if (qEnvironmentVariableIsEmpty("KPI_GUARD_TEST_WM")) {
        // A reparenting manager that keeps no client list: the client is found inside its frame.
        QTest::newRow("a window in a frame") << QStringList{"f:Книга1 - Excel", "-:Проводник"} << 0
                                             << QStringList{"Книга1 - Excel"};
    }
    // Such a client can only be killed, and that would lose its work: it is left alone.
    QTest::newRow("a window that takes no close request")
        << QStringList{"n:Книга1 - Excel", "-:Книга2 - Excel"} << 0 << QStringList{"Книга2 - Excel"};
}

void TestX11::walk()
{
    QFETCH(QStringList, windows);
    QFETCH(int, warnMode);
    QFETCH(QStringList, expectedClosed);

    TestClient client;
    QVERIFY(client.start(server_.environment(), windows));

    kpi::test::ScriptedMessages messages;
    int pumps = 0;
    const auto guard = kpi::guard::makeGuard(messages, [&pumps] { ++pumps; });
    std::int16_t mode = std::int16_t(warnMode);
    guard->FUCXEL(mode);

    QCOMPARE(client.finish(server_.display()), expectedClosed);
    QCOMPARE(client.exitCode(), 0);  // ended by the last close request or by our word, not killed
    const bool warned = warnMode == 1 && !expectedClosed.isEmpty();
    QCOMPARE(int(messages.shown.size()), warned ? 1 : 0);
    if (warned) {
        QCOMPARE(int(messages.shown[0].kind), int(kpi::test::ShownBox::Kind::Information));
        QCOMPARE(messages.shown[0].title, QStringLiteral("КПЭ"));
        QCOMPARE(messages.shown[0].text, warningText);
    }
    QCOMPARE(int(mode), warned ? 0 : warnMode);
    QVERIFY(pumps >= windows.size());  // once after each window, at least ours
}

void TestX11::noDisplay_data()
{
    QTest::addColumn<bool>("unset");
    QTest::addColumn<QString>("display");  // below the test's temporary folder when it starts with "/"
    QTest::newRow("no DISPLAY") << true << QString();
    QTest::newRow("empty DISPLAY") << false << QString();
    QTest::newRow("a server that is not there") << false << QString("/x:0");
}

void TestX11::noDisplay()
{
    QFETCH(bool, unset);
    QFETCH(QString, display);
    const QByteArray saved = qgetenv("DISPLAY");
    QTemporaryDir dir;
    if (unset)
        qunsetenv("DISPLAY");
    else
        qputenv("DISPLAY", (display.startsWith('/') ? dir.path() + display : display).toLocal8Bit());

    kpi::test::ScriptedMessages messages;
    int pumps = 0;
    std::int16_t mode = 1;
    kpi::guard::makeGuard(messages, [&pumps] { ++pumps; })->FUCXEL(mode);
    qputenv("DISPLAY", saved);

    QCOMPARE(int(mode), 1);
    QVERIFY(messages.shown.empty());
    QCOMPARE(pumps, 0);
}

// A manager that has died leaves its properties on the root, naming a window that is gone:
// the guard must neither trust them nor stumble over them.
void TestX11::deadWindowManager()
{
    if (!qEnvironmentVariableIsEmpty("KPI_GUARD_TEST_WM"))
        QSKIP("needs a server without a live window manager");
    const QByteArray name = server_.display().toLocal8Bit();
    Display* dpy = XOpenDisplay(name.constData());
    QVERIFY(dpy);
    const Window root = DefaultRootWindow(dpy);
    const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
    const Atom stacking = XInternAtom(dpy, "_NET_CLIENT_LIST_STACKING", False);
    const Window gone = XCreateSimpleWindow(dpy, root, 0, 0, 1, 1, 0, 0, 0);
    const unsigned long ids[] = {gone};
    for (const Window w : {root, gone})
        XChangeProperty(dpy, w, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(ids), 1);
    XChangeProperty(dpy, root, stacking, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(ids), 1);
    XDestroyWindow(dpy, gone);
    XSync(dpy, False);

    TestClient client;
    const bool started = client.start(server_.environment(), {"-:Книга1 - Excel", "h:Книга2 - Excel"});
    kpi::test::ScriptedMessages messages;
    std::int16_t mode = 0;
    if (started)
        kpi::guard::makeGuard(messages, [] {})->FUCXEL(mode);
    const QStringList closed = client.finish(server_.display());
    XDeleteProperty(dpy, root, check);
    XDeleteProperty(dpy, root, stacking);
    XCloseDisplay(dpy);

    QVERIFY(started);
    QCOMPARE(closed, (QStringList{"Книга1 - Excel", "Книга2 - Excel"}));
}

// The server goes away in the middle of the walk: the guard ends quietly, and the program
// goes on (Xlib would otherwise end it).
void TestX11::serverLostDuringWalk()
{
    kpi::test::XvfbServer doomed;
    QVERIFY2(doomed.start(), qPrintable(doomed.errorString()));
    TestClient client;
    QVERIFY(client.start(doomed.environment(), {"-:Проводник", "-:Книга1 - Excel", "-:Книга2 - Excel"}));

    const QByteArray saved = qgetenv("DISPLAY");
    qputenv("DISPLAY", doomed.display().toLocal8Bit());
    kpi::test::ScriptedMessages messages;
    int pumps = 0;
    std::int16_t mode = 0;
    kpi::guard::makeGuard(messages, [&] {
        if (++pumps == 1)
            doomed.stop();
    })->FUCXEL(mode);
    qputenv("DISPLAY", saved);

    QCOMPARE(pumps, 1);
    QVERIFY(messages.shown.empty());
    QVERIFY(!doomed.running());
}

QTEST_GUILESS_MAIN(TestX11)
#include "test_x11.moc"
