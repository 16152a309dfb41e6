// The guard on a real X server: windows of another program (kpi-test-window, a real Gnumeric
// and a real xmessage) on the test's own Xvfb, with no window manager or, when KPI_GUARD_TEST_WM
// names one, under that manager.
#include "guard/spreadsheet_window_guard.h"
#include "guard/make_guard.h"
#include "guard/x11_window_system.h"
#include "scripted_messages.h"
#include "xvfb_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <functional>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using kpi::Warn;

Q_DECLARE_METATYPE(kpi::Warn)

namespace {

constexpr int waitMs = 20000;
const QString warningText = QStringLiteral("Закройте все открытые таблицы Excel\nи нажмите 'ОК' для продолжения!");

int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

// The guard's pump in a test without a window of its own: the time passes, and no one asks to
// end the program.
bool passTime(int ms)
{
    QThread::msleep(ms);
    return true;
}

// A kpi-test-window process with its windows up.
class TestClient {
public:
    bool start(const QProcessEnvironment& env, const QStringList& windows)
    {
        process_.setProcessEnvironment(env);
        process_.start(QCoreApplication::applicationDirPath() + "/kpi-test-window", windows);
        if (!process_.waitForStarted(waitMs)) return false;
        while (!out_.contains('\n')) {
            if (!process_.waitForReadyRead(waitMs)) return false;
            out_ += process_.readAllStandardOutput();
        }
        const QList<QByteArray> first = out_.left(out_.indexOf('\n')).split(' ');
        control_ = first.size() == 2 && first[0] == "ready" ? first[1].toULong() : 0;
        return control_ != 0;
    }

    // Tells the client that the guard is done (unless it has ended already, every window
    // gone) and waits for it to end.
    void end(const QString& display)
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
        if (!process_.waitForFinished(waitMs)) process_.kill();
        process_.waitForFinished(waitMs);
        out_ += process_.readAllStandardOutput();
    }

    // end(), then the titles of the close requests it got, sorted.
    QStringList finish(const QString& display)
    {
        end(display);
        return reported("closed ");
    }

    // After end(): the titles of the windows it destroyed, each after its close request, sorted.
    QStringList gone() const { return reported("gone "); }

    int exitCode() const { return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1; }
    ~TestClient()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(waitMs);
        }
    }

private:
    QStringList reported(const QString& prefix) const
    {
        QStringList titles;
        for (const QString& line : QString::fromUtf8(out_).split('\n'))
            if (line.startsWith(prefix)) titles << line.mid(prefix.size());
        titles.sort();
        return titles;
    }

    QProcess process_;
    QByteArray out_;
    unsigned long control_ = 0;
};

// Boxes answered at once; onBox is told the number of each box (1 for the first) as it comes.
class BoxWatch : public kpi::test::ScriptedMessages {
public:
    std::function<void(int)> onBox;
    void information(const QString& title, const QString& text) override
    {
        ScriptedMessages::information(title, text);
        if (onBox) onBox(int(shown.size()));
    }
};

void verifyWarnings(const kpi::test::ScriptedMessages& messages)
{
    for (const auto& box : messages.shown) {
        QCOMPARE(int(box.kind), int(kpi::test::ShownBox::Kind::Information));
        QCOMPARE(box.title, QStringLiteral("КПЭ"));
        QCOMPARE(box.text, warningText);
    }
}

}  // namespace

class TestX11 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void walk_data();
    void walk();
    void warnsAgain_data();
    void warnsAgain();
    void letsBe_data();
    void letsBe();
    void waitsWhileAsking();
    void gnumericWindow();
    void otherProgramWithTheWorkbook();
    void noDisplay_data();
    void noDisplay();
    void windowManagerProperties_data();
    void windowManagerProperties();
    void serverLostDuringWalk();

private:
    kpi::test::XvfbServer server_;
};

void TestX11::initTestCase()
{
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    const QString manager = qEnvironmentVariable("KPI_GUARD_TEST_WM");
    if (!manager.isEmpty()) QVERIFY2(server_.startWindowManager(manager), qPrintable(server_.errorString()));
    qputenv("DISPLAY", server_.display().toLocal8Bit());
    // An X11 desktop: in a Wayland session the guard would count running programs as well.
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("XDG_SESSION_TYPE");
}

void TestX11::cleanupTestCase()
{
    server_.stop();
}

void TestX11::walk_data()
{
    QTest::addColumn<QStringList>("windows");  // kpi-test-window's arguments
    QTest::addColumn<Warn>("warn");
    QTest::addColumn<QStringList>("expectedClosed");

    QTest::newRow("no match") << QStringList{"-:Проводник", "-:КПЭ 1.5", "h:Заметки"} << Warn::First << QStringList{};
    QTest::newRow("warning mode: one warning, then every match")
        << QStringList{"-:Книга1 - Excel", "-:Проводник", "-:Книга2 - Excel"} << Warn::First
        << QStringList{"Книга1 - Excel", "Книга2 - Excel"};
    QTest::newRow("closing mode") << QStringList{"-:Microsoft Excel", "-:Проводник"} << Warn::IfLeft
                                  << QStringList{"Microsoft Excel"};
    QTest::newRow("a hidden matching window") << QStringList{"h:Microsoft Excel - скрытая книга"} << Warn::IfLeft
                                              << QStringList{"Microsoft Excel - скрытая книга"};
    QTest::newRow("excel in small letters")
        << QStringList{"-:книга.xls - excel", "-:EXCEL"} << Warn::First << QStringList{};
    QTest::newRow("a window without a title")
        << QStringList{"-:", "h:", "-:Excel"} << Warn::IfLeft << QStringList{"Excel"};
    QTest::newRow("two windows with the same title") << QStringList{"-:Книга1 - Excel", "-:Книга1 - Excel"}
                                                     << Warn::IfLeft << QStringList{"Книга1 - Excel", "Книга1 - Excel"};
    QTest::newRow("a LibreOffice Calc title")
        << QStringList{"-:Формуляр по КПЭ доставки.xls - LibreOffice Calc"} << Warn::First
        << QStringList{"Формуляр по КПЭ доставки.xls - LibreOffice Calc"};
    QTest::newRow("a Cyrillic title with Excel")
        << QStringList{"-:Отчёт за март - Excel"} << Warn::IfLeft << QStringList{"Отчёт за март - Excel"};
    QTest::newRow("a title beyond any 8-bit code page")
        << QStringList{"-:東京 ✓.xls - Excel"} << Warn::IfLeft << QStringList{"東京 ✓.xls - Excel"};
    QTest::newRow("a Cyrillic title in WM_NAME only")
        << QStringList{"w:Отчёт за март - Excel", "hw:Microsoft Excel - Сводка"} << Warn::IfLeft
        << QStringList{"Microsoft Excel - Сводка", "Отчёт за март - Excel"};
    // Another program's windows titled with the workbook or with "Excel" hold no copy of it.
    QTest::newRow("another program's windows titled with the workbook")
        << QStringList{"--class",
                       "xterm/XTerm",
                       "-:Формуляр по КПЭ доставки — письмо начальнику (черновик)",
                       "h:Формуляр по КПЭ доставки.xls",
                       "-:Отчёт Excel за март",
                       "-:Книга1 - Excel"}
        << Warn::First << QStringList{"Книга1 - Excel"};
    if (qEnvironmentVariableIsEmpty("KPI_GUARD_TEST_WM")) {
        // A reparenting manager that keeps no client list: the client is found inside its frame.
        QTest::newRow("a window in a frame")
            << QStringList{"f:Книга1 - Excel", "-:Проводник"} << Warn::IfLeft << QStringList{"Книга1 - Excel"};
    }
    // The guard returns only once the window is gone.
    QTest::newRow("a window that closes late")
        << QStringList{"--late-ms", "1000", "l:Книга1 - Excel", "-:Книга2 - Excel"} << Warn::First
        << QStringList{"Книга1 - Excel", "Книга2 - Excel"};
    QTest::newRow("a window of a spreadsheet class, its title no help")
        << QStringList{"--class", "gnumeric/Gnumeric", "-:сводка.xls"} << Warn::First << QStringList{"сводка.xls"};
    // As Gnumeric's popup lists and leader window: they go when the application ends.
    QTest::newRow("hidden windows of that class are left alone")
        << QStringList{"--class", "gnumeric/Gnumeric", "h:Gnumeric Spreadsheet", "-:сводка.xls - Gnumeric"}
        << Warn::IfLeft << QStringList{"сводка.xls - Gnumeric"};
    // A close request would answer it Cancel.
    QTest::newRow("a save question is not asked")
        << QStringList{"--class", "libreoffice/libreoffice-calc", "-:сводка.xls - LibreOffice Calc", "t:Save Document?"}
        << Warn::IfLeft << QStringList{"сводка.xls - LibreOffice Calc"};
    QTest::newRow("our own windows") << QStringList{"--class", "kpi/kpi", "-:КПЭ 1.5", "-:КПЭ", "-:Данные"}
                                     << Warn::First << QStringList{};
    if (!qEnvironmentVariableIsEmpty("KPI_GUARD_TEST_WM")) {
        // Iconified by the manager, and so unmapped: the user can bring it back.
        QTest::newRow("a minimised window of a spreadsheet class")
            << QStringList{"--class", "gnumeric/Gnumeric", "m:сводка.xls"} << Warn::IfLeft << QStringList{"сводка.xls"};
    }
}

void TestX11::walk()
{
    QFETCH(QStringList, windows);
    QFETCH(Warn, warn);
    QFETCH(QStringList, expectedClosed);

    TestClient client;
    QVERIFY(client.start(server_.environment(), windows));

    kpi::test::ScriptedMessages messages;
    int pumps = 0;
    const auto guard = kpi::guard::makeGuard(messages, [&pumps](int waitMs) {
        ++pumps;
        return passTime(waitMs);
    });
    guard->closeSpreadsheetWindows(warn, QString());

    QCOMPARE(client.finish(server_.display()), expectedClosed);
    // Gone before the guard returned: the client was told to end only then.
    QCOMPARE(client.gone(), expectedClosed);
    QCOMPARE(client.exitCode(), 0);  // ended by itself or by our word, not killed
    const bool warned = warn == Warn::First && !expectedClosed.isEmpty();
    QCOMPARE(int(messages.shown.size()), warned ? 1 : 0);
    verifyWarnings(messages);
    const qsizetype ourWindows =
        std::count_if(windows.begin(), windows.end(), [](const QString& a) { return a.contains(':'); });
    QVERIFY(pumps >= ourWindows);  // once after each window, at least ours
}

// Windows that do not go bring the warning again; here the client ends at the box numbered
// endAtBox, and with it its windows, so that the guard can return.
void TestX11::warnsAgain_data()
{
    QTest::addColumn<QStringList>("windows");  // kpi-test-window's arguments
    QTest::addColumn<Warn>("warn");
    QTest::addColumn<int>("patienceMs");
    QTest::addColumn<int>("endAtBox");
    QTest::addColumn<QStringList>("expectedClosed");
    QTest::addColumn<QStringList>("expectedGone");

    const int patience = kpi::guard::SpreadsheetWindowGuard::DefaultPatienceMs;
    // Such a client can only be killed, and that would lose its work: the user is told again.
    QTest::newRow("a window that takes no close request")
        << QStringList{"n:Книга1 - Excel", "-:Книга2 - Excel"} << Warn::First << patience << 2
        << QStringList{"Книга2 - Excel"} << QStringList{"Книга2 - Excel"};
    QTest::newRow("closing mode: a window that takes no close request")
        << QStringList{"n:Книга1 - Excel"} << Warn::IfLeft << patience << 1 << QStringList{} << QStringList{};
    QTest::newRow("a window that never closes: the warning after the patience, then the request again")
        << QStringList{"i:Книга1 - Excel"} << Warn::First << 300 << 3 << QStringList{"Книга1 - Excel", "Книга1 - Excel"}
        << QStringList{};
    QTest::newRow("the late one is waited for before the one that cannot be asked brings the box")
        << QStringList{"--late-ms", "1000", "l:Книга1 - Excel", "n:Книга2 - Excel"} << Warn::IfLeft << patience << 1
        << QStringList{"Книга1 - Excel"} << QStringList{"Книга1 - Excel"};
}

void TestX11::warnsAgain()
{
    QFETCH(QStringList, windows);
    QFETCH(Warn, warn);
    QFETCH(int, patienceMs);
    QFETCH(int, endAtBox);
    QFETCH(QStringList, expectedClosed);
    QFETCH(QStringList, expectedGone);

    TestClient client;
    QVERIFY(client.start(server_.environment(), windows));
    BoxWatch messages;
    messages.onBox = [&](int box) {
        if (box == endAtBox) client.end(server_.display());
    };
    kpi::guard::SpreadsheetWindowGuard guard([] { return kpi::guard::connectX11(nullptr); }, messages, &passTime,
                                             patienceMs);
    guard.closeSpreadsheetWindows(warn, QString());

    QCOMPARE(int(messages.shown.size()), endAtBox);
    verifyWarnings(messages);
    QCOMPARE(client.finish(server_.display()), expectedClosed);
    QCOMPARE(client.gone(), expectedGone);
}

// Windows that the user cannot see, or cannot have closed by a request, do not hold the guard
// up for good: it returns by itself while they are still there.
void TestX11::letsBe_data()
{
    QTest::addColumn<QStringList>("windows");  // kpi-test-window's arguments
    QTest::addColumn<Warn>("warn");
    QTest::addColumn<int>("boxes");
    QTest::addColumn<QStringList>("expectedClosed");

    QTest::newRow("a hidden window that cannot be asked: the first warning only")
        << QStringList{"hn:Microsoft Excel - Книга1"} << Warn::First << 1 << QStringList{};
    QTest::newRow("a hidden window that ignores the request: asked once, no warning")
        << QStringList{"hi:Microsoft Excel - Книга1"} << Warn::IfLeft << 0 << QStringList{"Microsoft Excel - Книга1"};
    QTest::newRow("a shown window that cannot be asked: the user told of it once")
        << QStringList{"n:Книга1 - Excel"} << Warn::First << 2 << QStringList{};
}

void TestX11::letsBe()
{
    QFETCH(QStringList, windows);
    QFETCH(Warn, warn);
    QFETCH(int, boxes);
    QFETCH(QStringList, expectedClosed);

    TestClient client;
    QVERIFY(client.start(server_.environment(), windows));
    BoxWatch messages;
    messages.onBox = [&](int box) {
        if (box > boxes + 3) client.end(server_.display());  // a guard that would never return
    };
    kpi::guard::SpreadsheetWindowGuard guard([] { return kpi::guard::connectX11(nullptr); }, messages, &passTime, 300);
    QCOMPARE(guard.closeSpreadsheetWindows(warn, QString()), kpi::Guarded::Done);

    QCOMPARE(int(messages.shown.size()), boxes);
    verifyWarnings(messages);
    QCOMPARE(client.finish(server_.display()), expectedClosed);
    QCOMPARE(client.gone(), QStringList{});  // still there when the guard returned
}

// The spreadsheet asks "Save changes?" after the request, and the user takes longer than the
// patience to answer: no warning meanwhile, and none once the answer has closed the window.
void TestX11::waitsWhileAsking()
{
    TestClient client;
    QVERIFY(client.start(server_.environment(), {"i:Книга1 - Excel", "t:Microsoft Excel"}));
    kpi::test::ScriptedMessages messages;
    int waited = 0;
    kpi::guard::SpreadsheetWindowGuard guard([] { return kpi::guard::connectX11(nullptr); }, messages,
                                             [&](int ms) {
                                                 waited += ms;
                                                 if (waited >= 1500) client.end(server_.display());  // answered
                                                 return passTime(ms);
                                             },
                                             300);
    QCOMPARE(guard.closeSpreadsheetWindows(Warn::IfLeft, QString()), kpi::Guarded::Done);
    QVERIFY(messages.shown.empty());
    QCOMPARE(client.finish(server_.display()), QStringList{"Книга1 - Excel"});
}

namespace {

// The shown (viewable) windows of the class anywhere on the display, frames looked into.
int shownWindows(Display* dpy, Window window, const char* resClass)
{
    int found = 0;
    XClassHint hint{};
    if (XGetClassHint(dpy, window, &hint)) {
        XWindowAttributes attributes{};
        if (qstrcmp(hint.res_class, resClass) == 0 && XGetWindowAttributes(dpy, window, &attributes) &&
            attributes.map_state == IsViewable)
            ++found;
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    Window rootOut = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(dpy, window, &rootOut, &parent, &children, &count) && children) {
        for (unsigned int i = 0; i < count; ++i) found += shownWindows(dpy, children[i], resClass);
        XFree(children);
    }
    return found;
}

int shownWindows(const QString& display, const char* resClass)
{
    const QByteArray name = display.toLocal8Bit();
    Display* dpy = XOpenDisplay(name.constData());
    if (!dpy) return -1;
    const XErrorHandler previous = XSetErrorHandler(&ignoreErrors);  // windows that go meanwhile
    const int found = shownWindows(dpy, DefaultRootWindow(dpy), resClass);
    XSync(dpy, False);
    XSetErrorHandler(previous);
    XCloseDisplay(dpy);
    return found;
}

// Waits until the process shows a window of the class; false when none comes.
bool waitForShownWindow(const QString& display, const char* resClass, const QProcess& process)
{
    const QDeadlineTimer deadline(waitMs);
    while (shownWindows(display, resClass) < 1 && !deadline.hasExpired() && process.state() == QProcess::Running)
        QThread::msleep(100);
    return shownWindows(display, resClass) == 1;
}

}  // namespace

// A real Gnumeric on a workbook whose name matches no title: the guard finds its window by its
// class, warns, asks it to close, and returns once it is gone. The workbook is not modified, so
// Gnumeric asks nothing and ends.
void TestX11::gnumericWindow()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcessEnvironment env = server_.environment();
    env.insert("HOME", dir.filePath("home"));
    env.insert("XDG_CONFIG_HOME", dir.filePath("home/config"));
    env.insert("XDG_CACHE_HOME", dir.filePath("home/cache"));
    env.insert("XDG_DATA_HOME", dir.filePath("home/data"));
    env.insert("GSETTINGS_BACKEND", "memory");  // no settings written anywhere
    env.insert("NO_AT_BRIDGE", "1");            // no accessibility bus to wait for

    const QString csv = dir.filePath("сводка.csv");
    const QString workbook = dir.filePath("сводка.xls");
    {
        QFile file(csv);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Рейс,Тонны\n1,25.5\n2,30\n");
    }
    QProcess convert;
    convert.setProcessEnvironment(env);
    convert.start("ssconvert", {csv, workbook});
    QVERIFY2(convert.waitForFinished(waitMs) && convert.exitCode() == 0,
             qPrintable(QString::fromLocal8Bit(convert.readAllStandardError())));
    QFile file(workbook);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    QProcess gnumeric;
    gnumeric.setProcessEnvironment(env);
    gnumeric.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    gnumeric.setStandardOutputFile(QProcess::nullDevice());
    gnumeric.start("gnumeric", {workbook});
    QVERIFY(gnumeric.waitForStarted(waitMs));
    QVERIFY(waitForShownWindow(server_.display(), "Gnumeric", gnumeric));

    kpi::test::ScriptedMessages messages;
    kpi::guard::makeGuard(messages, &passTime)->closeSpreadsheetWindows(Warn::First, QString());

    QCOMPARE(shownWindows(server_.display(), "Gnumeric"), 0);
    QCOMPARE(int(messages.shown.size()), 1);
    verifyWarnings(messages);
    QVERIFY(gnumeric.waitForFinished(waitMs));
    QCOMPARE(gnumeric.exitStatus(), QProcess::NormalExit);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
}

// A real program of another kind (xmessage) titled with the workbook's name, as a mail draft
// about it would be: no warning, no close request, and it stays open.
void TestX11::otherProgramWithTheWorkbook()
{
    QProcessEnvironment env = server_.environment();
    env.insert("LC_ALL", "C.UTF-8");  // the title reaches WM_NAME as compound text
    QProcess other;
    other.setProcessEnvironment(env);
    other.setStandardErrorFile(QProcess::nullDevice());  // fonts missing on Xvfb
    other.start("xmessage", {"-title", "Формуляр по КПЭ доставки — письмо начальнику (черновик)", "Черновик"});
    QVERIFY(other.waitForStarted(waitMs));
    QVERIFY(waitForShownWindow(server_.display(), "Xmessage", other));

    kpi::test::ScriptedMessages messages;
    kpi::guard::makeGuard(messages, &passTime)->closeSpreadsheetWindows(Warn::First, QString());

    QVERIFY(messages.shown.empty());
    QVERIFY(!other.waitForFinished(500));
    QCOMPARE(shownWindows(server_.display(), "Xmessage"), 1);
    other.kill();
    other.waitForFinished(waitMs);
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
    kpi::guard::makeGuard(messages, [&pumps](int) {
        ++pumps;
        return true;
    })->closeSpreadsheetWindows(Warn::First, QString());
    qputenv("DISPLAY", saved);

    QVERIFY(messages.shown.empty());
    QCOMPARE(pumps, 0);
}

// What a window manager leaves on the root: the guard must neither trust a manager's
// properties when it has died nor stumble over them, and must find the clients inside the
// frames of a manager that lists none.
void TestX11::windowManagerProperties_data()
{
    QTest::addColumn<bool>("live");          // its check window is there and names itself
    QTest::addColumn<bool>("listsClients");  // _NET_CLIENT_LIST_STACKING names its check window
    QTest::addColumn<QStringList>("windows");
    QTest::addColumn<QStringList>("expectedClosed");
    // A manager that has died leaves its properties on the root, naming a window that is gone.
    QTest::newRow("a manager that has died") << false << true << QStringList{"-:Книга1 - Excel", "h:Книга2 - Excel"}
                                             << QStringList{"Книга1 - Excel", "Книга2 - Excel"};
    // As weston's X window manager.
    QTest::newRow("a live manager that lists no clients")
        << true << false << QStringList{"f:Книга1 - Excel", "-:Проводник"} << QStringList{"Книга1 - Excel"};
}

void TestX11::windowManagerProperties()
{
    QFETCH(bool, live);
    QFETCH(bool, listsClients);
    QFETCH(QStringList, windows);
    QFETCH(QStringList, expectedClosed);
    if (!qEnvironmentVariableIsEmpty("KPI_GUARD_TEST_WM")) QSKIP("needs a server without a live window manager");
    const QByteArray name = server_.display().toLocal8Bit();
    Display* dpy = XOpenDisplay(name.constData());
    QVERIFY(dpy);
    const Window root = DefaultRootWindow(dpy);
    const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
    const Atom stacking = XInternAtom(dpy, "_NET_CLIENT_LIST_STACKING", False);
    const Window manager = XCreateSimpleWindow(dpy, root, 0, 0, 1, 1, 0, 0, 0);
    const unsigned long ids[] = {manager};
    for (const Window w : {root, manager})
        XChangeProperty(dpy, w, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(ids), 1);
    if (listsClients)
        XChangeProperty(dpy, root, stacking, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(ids), 1);
    if (!live) XDestroyWindow(dpy, manager);
    XSync(dpy, False);

    TestClient client;
    const bool started = client.start(server_.environment(), windows);
    kpi::test::ScriptedMessages messages;
    if (started) kpi::guard::makeGuard(messages, &passTime)->closeSpreadsheetWindows(Warn::IfLeft, QString());
    const QStringList closed = client.finish(server_.display());
    XDeleteProperty(dpy, root, check);
    XDeleteProperty(dpy, root, stacking);
    if (live) XDestroyWindow(dpy, manager);
    XCloseDisplay(dpy);

    QVERIFY(started);
    QCOMPARE(closed, expectedClosed);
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
    kpi::guard::makeGuard(messages, [&](int) {
        if (++pumps == 1) doomed.stop();
        return true;
    })->closeSpreadsheetWindows(Warn::IfLeft, QString());
    qputenv("DISPLAY", saved);

    QCOMPARE(pumps, 1);
    QVERIFY(messages.shown.empty());
    QVERIFY(!doomed.running());
}

QTEST_GUILESS_MAIN(TestX11)
#include "test_x11.moc"
