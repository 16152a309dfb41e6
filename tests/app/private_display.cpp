/*
 * Starts Xvfb and, if asked, Openbox as child processes, and stops them again. The constructor
 * learns the display number through a pipe and leaves the name empty when there is none, so
 * callers check isRunning first.
 */
#include "private_display.h"

#include <QStandardPaths>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kpi::test {

namespace {

void end(pid_t pid)
{
    // A pid of 0 or -1 must not reach kill, which would signal a whole group of processes.
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

}  // namespace

PrivateDisplay::PrivateDisplay(bool withWindowManager)
{
    const QByteArray xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb")).toLocal8Bit();
    int fds[2];
    if (xvfb.isEmpty() || pipe(fds) != 0) return;
    server_ = fork();
    if (server_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execl(xvfb.constData(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // With this end still open here, the read below would never see the end of the pipe if Xvfb
    // exited silently.
    close(fds[1]);
    QByteArray number;
    char ch;
    while (server_ > 0 && read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    close(fds[0]);
    if (number.isEmpty()) return;
    name_ = ':' + number;

    const QByteArray openbox = QStandardPaths::findExecutable(QStringLiteral("openbox")).toLocal8Bit();
    if (!withWindowManager || openbox.isEmpty()) return;
    manager_ = fork();
    if (manager_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        setenv("DISPLAY", name_.constData(), 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(openbox.constData(), "openbox", static_cast<char*>(nullptr));
        _exit(127);
    }
}

PrivateDisplay::~PrivateDisplay()
{
    // The window manager is a client of the server, so it goes first.
    end(manager_);
    end(server_);
}

}  // namespace kpi::test
