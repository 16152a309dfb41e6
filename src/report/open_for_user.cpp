#include "report/open_for_user.h"

#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kpi::report {

bool openForUser(const QString& path)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty())
        return false;
    // Everything the children need is made before the fork: they only call async-signal-safe
    // functions.
    const QByteArray programPath = QFile::encodeName(program);
    const QByteArray file = QFile::encodeName(path);
    char* const argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(file.constData()), nullptr};

    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // The middle child starts a session of its own and forks the opener, which init adopts.
        ::setsid();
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
        ::_exit(opener < 0 ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace kpi::report
