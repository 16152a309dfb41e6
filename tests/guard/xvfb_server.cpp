/*
 * Runs a private Xvfb server and, on request, a window manager on it, as child processes. start()
 * must succeed before startWindowManager(), which refuses to run without a live server, and the
 * display name read from Xvfb is what environment() and the Xlib probes connect to. The manager
 * counts as up only after two checks in turn: its check window answers, then it takes charge of a
 * probe window. A failed start leaves its reason in error_ and no process behind, and stop() can
 * be called at any time, even twice.
 */
#include "xvfb_server.h"

#include <QDeadlineTimer>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kpi::test {

namespace {
constexpr int startTimeoutMs = 20000;

// Xlib's default handler ends the program on an error such as BadWindow, which is expected here
// when a property names a window that is gone.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

// The first window named by the property, None when there is none or the window is gone.
Window windowProperty(Display* display, Window window, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window out = None;
    // Length 1 reads just the first id. Xlib hands format 32 data over as an array of long, even
    // where long has 64 bits, hence the cast below.
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        data && type == XA_WINDOW && format == 32 && count == 1)
        out = Window(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return out;
}
}  // namespace

XvfbServer::~XvfbServer()
{
    stop();
}

bool XvfbServer::start()
{
    stop();
    server_ = std::make_unique<QProcess>();
    server_->setProcessChannelMode(QProcess::SeparateChannels);
    // -displayfd 1: Xvfb takes the first free display and writes its number to our pipe.
    server_->start(QStringLiteral("Xvfb"),
                   {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24", "-noreset"});
    if (!server_->waitForStarted(startTimeoutMs)) {
        error_ = QStringLiteral("Xvfb does not start: ") + server_->errorString();
        server_.reset();
        return false;
    }
    QByteArray out;
    QDeadlineTimer deadline(startTimeoutMs);
    // The number may arrive in pieces, so only the newline ends it: "99\n" becomes ":99". If Xvfb
    // exits or time runs out first, whatever came is parsed, and empty output fails the
    // conversion.
    while (!out.contains('\n') && server_->state() == QProcess::Running && !deadline.hasExpired()) {
        server_->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        out += server_->readAllStandardOutput();
    }
    bool ok = false;
    const int number = out.trimmed().toInt(&ok);
    if (!ok) {
        error_ = QStringLiteral("Xvfb names no display: ") + QString::fromLocal8Bit(server_->readAllStandardError());
        end(server_);
        return false;
    }
    display_ = QStringLiteral(":%1").arg(number);
    return true;
}

bool XvfbServer::startWindowManager(const QString& program)
{
    if (!running()) {
        error_ = QStringLiteral("no X server");
        return false;
    }
    // An earlier manager must end before its home directory is replaced, since the assignment
    // deletes the old directory.
    end(windowManager_);
    home_ = std::make_unique<QTemporaryDir>();
    QProcessEnvironment env = environment();
    // An empty home of its own keeps the user's settings from changing how the manager behaves.
    env.insert("HOME", home_->path());
    env.insert("XDG_CONFIG_HOME", home_->filePath("config"));
    env.insert("XDG_CACHE_HOME", home_->filePath("cache"));
    env.insert("XDG_DATA_HOME", home_->filePath("data"));
    windowManager_ = std::make_unique<QProcess>();
    windowManager_->setProcessEnvironment(env);
    windowManager_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    windowManager_->setStandardOutputFile(QProcess::nullDevice());
    windowManager_->start(program, {});
    if (!windowManager_->waitForStarted(startTimeoutMs)) {
        error_ = program + QStringLiteral(" does not start: ") + windowManager_->errorString();
        windowManager_.reset();
        return false;
    }
    // One deadline covers both checks: if the check window takes 5 s, 15 s are left for the probe.
    QDeadlineTimer deadline(startTimeoutMs);
    while (!windowManagerLive()) {
        if (deadline.hasExpired() || windowManager_->state() != QProcess::Running) {
            error_ = program + QStringLiteral(" does not come up");
            end(windowManager_);
            return false;
        }
        QThread::msleep(20);
    }
    if (!windowManagerManages(deadline)) {
        error_ = program + QStringLiteral(" manages no window");
        end(windowManager_);
        return false;
    }
    return true;
}

// A manager names its check window before it has finished starting, and a window mapped in
// that moment may never be managed (Openbox drops it). It is ready once it manages a probe
// window of ours: it has given the probe its WM_STATE.
bool XvfbServer::windowManagerManages(const QDeadlineTimer& deadline) const
{
    const QByteArray name = display_.toLocal8Bit();
    Display* display = XOpenDisplay(name.constData());
    if (!display) return false;
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    const Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    bool managed = false;
    for (int round = 0; !managed && !deadline.hasExpired(); ++round) {
        // Rounds 0, 10, 20 and so on, about 200 ms apart. The unmap is needed because mapping an
        // already mapped window sends no new request.
        if (round % 10 == 0) {  // the map request again, in case it was dropped
            XUnmapWindow(display, probe);
            XMapWindow(display, probe);
        }
        XSync(display, False);
        QThread::msleep(20);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // Length 0 fetches no data; the returned type is enough, as it stays None while the
        // property does not exist.
        XGetWindowProperty(display, probe, wmState, 0, 0, False, AnyPropertyType, &type, &format, &count, &after,
                           &data);
        if (data) XFree(data);
        managed = type != None;
    }
    XDestroyWindow(display, probe);
    XCloseDisplay(display);
    return managed;
}

bool XvfbServer::windowManagerLive() const
{
    const QByteArray name = display_.toLocal8Bit();
    Display* display = XOpenDisplay(name.constData());
    if (!display) return false;
    const XErrorHandler previous = XSetErrorHandler(&ignoreErrors);
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const Window named = windowProperty(display, DefaultRootWindow(display), check);
    // The window must name itself too. A property left on the root by a dead manager names a
    // window that no longer answers, so it does not pass.
    const bool live = named != None && windowProperty(display, named, check) == named;
    // Errors arrive asynchronously, so all are drawn in while the ignoring handler is still set;
    // the handler is process-wide and has to be put back.
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return live;
}

void XvfbServer::stop()
{
    // The manager goes first, while its server still runs, and its home is removed only after it
    // has ended.
    end(windowManager_);
    end(server_);
    home_.reset();
    display_.clear();
}

bool XvfbServer::running() const
{
    return server_ && server_->state() == QProcess::Running;
}

QProcessEnvironment XvfbServer::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display_);
    return env;
}

// Asks politely, then kills after 5 s. The pointer is taken by reference and left null, so a
// second call does nothing.
void XvfbServer::end(std::unique_ptr<QProcess>& process)
{
    if (!process) return;
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    process.reset();
}

}  // namespace kpi::test
