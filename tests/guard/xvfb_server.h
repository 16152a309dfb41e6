#pragma once
// An X server of the test's own: Xvfb on a display it picks itself (free among those of the
// tests running beside it), and if asked a window manager on it. Both are stopped, and waited
// for, when the object goes.
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace kpi::test {

class XvfbServer {
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Starts Xvfb; false, with errorString(), when it does not come up.
    bool start();
    // Starts the window manager on the server and waits until it is live (its
    // _NET_SUPPORTING_WM_CHECK window names itself); false when it does not come up.
    bool startWindowManager(const QString& program = QStringLiteral("openbox"));
    // Stops the window manager and the server.
    void stop();

    bool running() const;
    // ":N", the value for DISPLAY.
    QString display() const { return display_; }
    // The test's environment with DISPLAY set to this server.
    QProcessEnvironment environment() const;
    QString errorString() const { return error_; }

private:
    bool windowManagerLive() const;
    bool windowManagerManages(const QDeadlineTimer& deadline) const;
    static void end(std::unique_ptr<QProcess>& process);

    std::unique_ptr<QProcess> server_;
    std::unique_ptr<QProcess> windowManager_;
    std::unique_ptr<QTemporaryDir> home_;  // the window manager's home: it must not touch the user's
    QString display_;
    QString error_;
};

}  // namespace kpi::test
