#include "report/open_for_user.h"

#include "common/version.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kpi::report {
namespace {

// How long the middle child waits for xdg-open's verdict, and how often it looks. Without a
// desktop environment xdg-open ends within 0.2 s when it finds no application for the file
// (exit 3) or the application fails to start (4); when the application starts, xdg-open waits
// for it to end.
constexpr long VerdictNs = 1'000'000'000;
constexpr long LookNs = 10'000'000;

// Starts "xdg-open file" detached; false when it is not there, cannot start or fails in time.
bool handOver(const QByteArray& file)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty()) return false;
    // Everything the children need is made before the fork: they only call async-signal-safe
    // functions.
    const QByteArray programPath = QFile::encodeName(program);
    char* const argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(file.constData()), nullptr};
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    const timespec look{0, LookNs};

    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        // The middle child starts a session of its own and forks the opener, which init adopts
        // once the middle child has ended. Its exit status is the verdict: 0 handed over.
        ::setsid();
        ::sigaction(SIGCHLD, &standard, nullptr);  // the opener must stay ours to wait for
        const pid_t opener = ::fork();
        if (opener == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, STDIN_FILENO);
                ::dup2(null, STDOUT_FILENO);
                ::close(null);
            }
            ::execv(programPath.constData(), argv);
            ::_exit(127);
        }
        if (opener < 0) ::_exit(1);
        for (long waited = 0; waited < VerdictNs; waited += LookNs) {
            int status = 0;
            const pid_t done = ::waitpid(opener, &status, WNOHANG);
            if (done == opener) ::_exit(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1);
            if (done < 0 && errno != EINTR) ::_exit(1);
            ::nanosleep(&look, nullptr);
        }
        ::_exit(0);  // still running: it waits for the application it started
    }
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {}
    return done == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

void openForUser(const QString& path, Messages& messages)
{
    // The full path: xdg-open takes it for a file, never for an option or an address.
    const QString full = QFileInfo(path).absoluteFilePath();
    const bool display = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (display && handOver(QFile::encodeName(full))) return;
    messages.information(
        caption(), QStringLiteral("Формуляр сохранён: %1\nОткрыть его в программе для таблиц не удалось.").arg(full));
}

}  // namespace kpi::report
