// The guard on a real Wayland desktop: weston with its headless back end and Xwayland, in a
// process table of the test's own (the test runs in a pid namespace of its own, so that no
// spreadsheet program elsewhere on the machine counts). A real Gnumeric runs natively on Wayland,
// where no X11 client sees its window; X11 clients run on weston's Xwayland, whose window
// manager lists no clients.
#include "guard/make_guard.h"
#include "guard/spreadsheet_window_guard.h"
#include "scripted_messages.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <functional>
#include <memory>

#include <X11/Xlib.h>

using kpi::Warn;

namespace {

constexpr int waitMs = 20000;
constexpr int patienceMs = 300;
const QString warningText = QStringLiteral("Закройте все открытые таблицы Excel\nи нажмите 'ОК' для продолжения!");

bool passTime(int ms)
{
    QThread::msleep(ms);
    return true;
}

// Boxes answered at once; onBox is told the number of each box (1 for the first) as it comes.
class BoxWatch : public kpi::test::ScriptedMessages {
public:
    std::function<void(int)> onBox;
    void information(const QString& title, const QString& text) override
    {
        ScriptedMessages::information(title, text);
        QCOMPARE(title, QStringLiteral("КПЭ"));
        QCOMPARE(text, warningText);
        if (onBox) onBox(int(shown.size()));
    }
};

// weston with its headless back end and Xwayland, on a Wayland socket in a runtime folder of
// its own, with a home of its own.
class Weston {
public:
    bool start()
    {
        if (!runtime_.isValid() || !home_.isValid()) return fail(QStringLiteral("no temporary folder"));
        // QTemporaryDir makes its folders 0700, as XDG_RUNTIME_DIR must be.
        socket_ = QStringLiteral("kpi-guard-%1").arg(QCoreApplication::applicationPid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.insert("XDG_RUNTIME_DIR", runtime_.path());
        env.insert("HOME", home_.path());
        env.insert("XDG_CONFIG_HOME", home_.filePath("config"));
        const QString log = runtime_.filePath("weston.log");
        weston_.setProcessEnvironment(env);
        weston_.setStandardOutputFile(QProcess::nullDevice());
        weston_.setStandardErrorFile(QProcess::nullDevice());
        // Big enough for Gnumeric's maximised window: weston ends a client whose window does
        // not fit the output it is maximised on.
        weston_.start("weston", {"--backend=headless-backend.so", "--width=1920", "--height=1200", "--xwayland",
                                 "--no-config", "--idle-time=0", "--socket=" + socket_, "--log=" + log});
        if (!weston_.waitForStarted(waitMs)) return fail("weston does not start: " + weston_.errorString());
        static const QRegularExpression listening(QStringLiteral("xserver listening on display (:\\d+)"));
        const QDeadlineTimer deadline(waitMs);
        while (!deadline.hasExpired() && weston_.state() == QProcess::Running) {
            QFile file(log);
            const QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
            const QRegularExpressionMatch match = listening.match(text);
            if (match.hasMatch() && QFile::exists(runtime_.filePath(socket_))) {
                display_ = match.captured(1);
                return true;
            }
            QThread::msleep(50);
        }
        QFile file(log);
        return fail("weston does not come up: " +
                    (file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString()));
    }

    ~Weston()
    {
        weston_.terminate();
        if (!weston_.waitForFinished(waitMs)) weston_.kill();
        weston_.waitForFinished(waitMs);
    }

    // A client's environment: the Wayland socket, and Xwayland as the X display.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime_.path());
        env.insert("WAYLAND_DISPLAY", socket_);
        env.insert("DISPLAY", display_);
        env.insert("XDG_SESSION_TYPE", "wayland");
        return env;
    }
    QString display() const { return display_; }
    QString errorString() const { return error_; }

private:
    bool fail(const QString& error)
    {
        error_ = error;
        return false;
    }

    QTemporaryDir runtime_;
    QTemporaryDir home_;
    QProcess weston_;
    QString socket_;
    QString display_;
    QString error_;
};

}  // namespace

class TestWayland : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void nativeGnumericOnTheWorkbook();
    void nativeGnumericElsewhere();
    void x11ClientOnXwayland();
    void x11GnumericOnXwayland();

private:
    // A workbook made by ssconvert in a folder of the test's own.
    QString workbookIn(const QString& folder);
    // Gnumeric on the workbook, with a home of its own; natively on Wayland or on Xwayland.
    bool startGnumeric(QProcess& gnumeric, const QString& workbook, bool native);
    // Waits until the native Gnumeric has its window up on weston (WAYLAND_DEBUG's trace).
    bool waitForWaylandWindow(QProcess& gnumeric, const QString& title);
    // Whether the X display shows a window titled so (frames looked into).
    bool x11WindowShown(const QString& title);

    QTemporaryDir dir_;
    std::unique_ptr<Weston> weston_;
};

void TestWayland::initTestCase()
{
    QVERIFY(dir_.isValid());
    // Only the test's own processes are in the table: the pid namespace's first process is ours.
    QVERIFY2(QCoreApplication::applicationPid() == 1, "the test runs in a pid namespace of its own (unshare)");
    weston_ = std::make_unique<Weston>();
    QVERIFY2(weston_->start(), qPrintable(weston_->errorString()));
    const QProcessEnvironment env = weston_->environment();
    for (const char* name : {"XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "DISPLAY", "XDG_SESSION_TYPE"})
        qputenv(name, env.value(name).toLocal8Bit());
}

QString TestWayland::workbookIn(const QString& folder)
{
    if (!QDir().mkpath(folder)) return {};
    const QString csv = folder + "/сводка.csv";
    const QString workbook = folder + "/сводка.xls";
    QFile file(csv);
    if (!file.open(QIODevice::WriteOnly) || file.write("Рейс,Тонны\n1,25.5\n2,30\n") < 0) return {};
    file.close();
    QProcess convert;
    convert.setStandardErrorFile(QProcess::nullDevice());
    convert.start("ssconvert", {csv, workbook});
    if (!convert.waitForFinished(waitMs) || convert.exitCode() != 0) return {};
    QFile::remove(csv);
    return workbook;
}

bool TestWayland::startGnumeric(QProcess& gnumeric, const QString& workbook, bool native)
{
    const QString home = dir_.filePath(QStringLiteral("home-%1").arg(QDateTime::currentMSecsSinceEpoch()));
    QProcessEnvironment env = weston_->environment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_CACHE_HOME", home + "/cache");
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("GSETTINGS_BACKEND", "memory");  // no settings written anywhere
    env.insert("NO_AT_BRIDGE", "1");            // no accessibility bus to wait for
    if (native) {
        env.insert("GDK_BACKEND", "wayland");
        env.remove("DISPLAY");                  // it cannot reach Xwayland
        env.insert("WAYLAND_DEBUG", "client");  // its requests to weston, to see its window come
    } else {
        env.insert("GDK_BACKEND", "x11");
        env.remove("WAYLAND_DISPLAY");
    }
    gnumeric.setProcessEnvironment(env);
    gnumeric.setStandardOutputFile(QProcess::nullDevice());
    gnumeric.start("gnumeric", {workbook});
    return gnumeric.waitForStarted(waitMs);
}

bool TestWayland::waitForWaylandWindow(QProcess& gnumeric, const QString& title)
{
    // GTK sets the title of its xdg_toplevel once the window is made.
    const QByteArray request = "xdg_toplevel@";
    const QByteArray titled = ".set_title(\"" + title.toUtf8() + "\")";
    QByteArray trace;
    const QDeadlineTimer deadline(waitMs);
    while (!deadline.hasExpired() && gnumeric.state() == QProcess::Running) {
        gnumeric.waitForReadyRead(100);
        trace += gnumeric.readAllStandardError();
        for (const QByteArray& line : trace.split('\n'))
            if (line.contains(request) && line.contains(titled)) return true;
    }
    return false;
}

bool TestWayland::x11WindowShown(const QString& title)
{
    const QByteArray name = weston_->display().toLocal8Bit();
    Display* dpy = XOpenDisplay(name.constData());
    if (!dpy) return false;
    const Atom netWmName = XInternAtom(dpy, "_NET_WM_NAME", False);
    const Atom utf8String = XInternAtom(dpy, "UTF8_STRING", False);
    std::function<bool(Window)> search = [&](Window window) {
        Atom type = None;
        int format = 0;
        unsigned long length = 0, after = 0;
        unsigned char* data = nullptr;
        bool found = XGetWindowProperty(dpy, window, netWmName, 0, 1024, False, utf8String, &type, &format, &length,
                                        &after, &data) == Success &&
                     data && QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(length)) == title;
        if (data) XFree(data);
        Window rootOut = None, parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(dpy, window, &rootOut, &parent, &children, &count) && children) {
            for (unsigned int i = 0; i < count && !found; ++i) found = search(children[i]);
            XFree(children);
        }
        return found;
    };
    const bool found = search(DefaultRootWindow(dpy));
    XCloseDisplay(dpy);
    return found;
}

// Gnumeric natively on Wayland, on a workbook in the folder: the warning at once, again after the
// patience while Gnumeric still runs, and the guard returns once the user has ended it.
void TestWayland::nativeGnumericOnTheWorkbook()
{
    const QString folder = dir_.filePath("КПЭ");
    const QString workbook = workbookIn(folder);
    QVERIFY(!workbook.isEmpty());
    QProcess gnumeric;
    QVERIFY(startGnumeric(gnumeric, workbook, true));
    QVERIFY(waitForWaylandWindow(gnumeric, "сводка.xls - Gnumeric"));
    QVERIFY(!x11WindowShown("сводка.xls - Gnumeric"));  // no X11 client sees it

    BoxWatch messages;
    bool runningAtEveryBox = true;
    messages.onBox = [&](int box) {
        runningAtEveryBox = runningAtEveryBox && gnumeric.state() == QProcess::Running;
        if (box == 2) {  // the user ends Gnumeric
            gnumeric.terminate();
            gnumeric.waitForFinished(waitMs);
        }
    };
    kpi::guard::SpreadsheetWindowGuard guard(&kpi::guard::connectDesktop, messages, &passTime, patienceMs);
    QCOMPARE(guard.closeSpreadsheetWindows(Warn::First, folder), kpi::Guarded::Done);
    QCOMPARE(int(messages.shown.size()), 2);
    QVERIFY(runningAtEveryBox);
    QCOMPARE(gnumeric.state(), QProcess::NotRunning);
}

// Gnumeric natively on Wayland, on a workbook in another folder: no warning, and it runs on.
void TestWayland::nativeGnumericElsewhere()
{
    const QString workbook = workbookIn(dir_.filePath("Документы"));
    QVERIFY(!workbook.isEmpty());
    QProcess gnumeric;
    QVERIFY(startGnumeric(gnumeric, workbook, true));
    QVERIFY(waitForWaylandWindow(gnumeric, "сводка.xls - Gnumeric"));

    BoxWatch messages;
    messages.onBox = [&](int) { gnumeric.kill(); };  // a guard that would wait for it
    kpi::guard::SpreadsheetWindowGuard guard(&kpi::guard::connectDesktop, messages, &passTime, patienceMs);
    QCOMPARE(guard.closeSpreadsheetWindows(Warn::First, dir_.filePath("КПЭ")), kpi::Guarded::Done);
    QVERIFY(messages.shown.empty());
    QCOMPARE(gnumeric.state(), QProcess::Running);
    gnumeric.terminate();
    QVERIFY(gnumeric.waitForFinished(waitMs));
}

// Another program's X11 window on weston's Xwayland, whose window manager lists no clients: it
// is found inside its frame and asked to close.
void TestWayland::x11ClientOnXwayland()
{
    QProcess client;
    client.setProcessEnvironment(weston_->environment());
    client.start(QCoreApplication::applicationDirPath() + "/kpi-test-window",
                 {"--timeout-ms", "15000", "-:Книга1 - Excel", "-:Проводник"});
    QVERIFY(client.waitForStarted(waitMs));
    QByteArray out;
    while (!out.contains('\n') && client.waitForReadyRead(waitMs)) out += client.readAllStandardOutput();
    QVERIFY(out.startsWith("ready "));
    QVERIFY(x11WindowShown("Книга1 - Excel"));

    BoxWatch messages;
    kpi::guard::SpreadsheetWindowGuard guard(&kpi::guard::connectDesktop, messages, &passTime, patienceMs);
    QCOMPARE(guard.closeSpreadsheetWindows(Warn::IfLeft, dir_.filePath("КПЭ")), kpi::Guarded::Done);
    client.kill();  // the window it was not asked for keeps it running
    client.waitForFinished(waitMs);
    out += client.readAllStandardOutput();
    QVERIFY(messages.shown.empty());
    QVERIFY2(out.contains("\nclosed Книга1 - Excel\ngone Книга1 - Excel\n"), out.constData());
    QVERIFY(!out.contains("closed Проводник"));
}

// A real Gnumeric as an X11 client on Xwayland, on the workbook: asked through its window, as on
// an X11 desktop, and not counted once more as a running program (which would bring the warning).
void TestWayland::x11GnumericOnXwayland()
{
    const QString folder = dir_.filePath("КПЭ-x11");
    const QString workbook = workbookIn(folder);
    QVERIFY(!workbook.isEmpty());
    QProcess gnumeric;
    gnumeric.setStandardErrorFile(QProcess::nullDevice());
    QVERIFY(startGnumeric(gnumeric, workbook, false));
    const QDeadlineTimer deadline(waitMs);
    while (!x11WindowShown("сводка.xls - Gnumeric") && !deadline.hasExpired()) QThread::msleep(100);
    QVERIFY(x11WindowShown("сводка.xls - Gnumeric"));

    BoxWatch messages;
    messages.onBox = [&](int) { gnumeric.kill(); };  // a guard that would wait for it
    kpi::guard::SpreadsheetWindowGuard guard(&kpi::guard::connectDesktop, messages, &passTime, patienceMs);
    QCOMPARE(guard.closeSpreadsheetWindows(Warn::IfLeft, folder), kpi::Guarded::Done);
    QVERIFY(messages.shown.empty());
    QVERIFY(gnumeric.waitForFinished(waitMs));
    QCOMPARE(gnumeric.exitStatus(), QProcess::NormalExit);  // it closed its window and ended
}

QTEST_GUILESS_MAIN(TestWayland)
#include "test_wayland.moc"
