#include "office/office_process.h"

#include "common/error.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kpi::workbook {
namespace {

// How long LibreOffice may take to end by itself after terminate(), and after SIGTERM.
constexpr int QuitGraceMs = 10000;
constexpr int TermGraceMs = 2000;

// A profile that skips the first-start checks (the graphics self-test) and writes no lock files.
const char* const Registry =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
    "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
    "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" "
    "oor:op=\"fuse\"><value>7.4</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Setup/Office\"><prop oor:name=\"FirstStartWizardCompleted\" "
    "oor:op=\"fuse\"><value>true</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"UseLocking\" "
    "oor:op=\"fuse\"><value>false</value></prop></item>\n"
    "</oor:items>\n";

[[noreturn]] void foreignPipe(const QString& path)
{
    cannotStart(QStringLiteral("канал связи %1 создан не этой программой или открыт другим пользователям, "
                               "подключение к нему отменено.")
                    .arg(path));
}

// 128 random bits in hexadecimal.
QString randomHex()
{
    quint32 bits[4];
    QRandomGenerator::system()->fillRange(bits);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bits), sizeof bits).toHex());
}

void sleepMs(int ms)
{
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {}
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    ::remove(path);
    return 0;
}

void removeTree(const char* path)
{
    nftw(path, removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Waits up to ms for the child to end; true when it has ended (and is reaped).
bool waitChild(pid_t pid, int ms)
{
    for (int waited = 0;; waited += 20) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) return true;
        if (waited >= ms) return false;
        sleepMs(20);
    }
}

// True while any process of the group is alive (or a zombie).
bool groupAlive(pid_t group)
{
    return kill(-group, 0) == 0 || errno == EPERM;
}

// Waits up to ms for the group to be gone, reaping its leader, our child, on the way.
bool waitGroup(pid_t group, int ms)
{
    for (int waited = 0;; waited += 20) {
        waitpid(group, nullptr, WNOHANG);
        if (!groupAlive(group)) return true;
        if (waited >= ms) return false;
        sleepMs(20);
    }
}

struct Launch {
    std::string folder;                // removed at the end
    std::vector<std::string> sockets;  // the pipes' sockets, removed at the end
    std::vector<std::string> args;
    std::vector<std::string> env;
};

// The watchdog, in the child of fork(): it starts LibreOffice in a process group of its own,
// reports its process id, then waits until the program closes the control pipe (or dies).
// Only system calls from here on: the parent may have had other threads.
[[noreturn]] void runWatchdog(int controlFd, int statusFd, const Launch& launch, char* const argv[], char* const envp[])
{
    setsid();  // out of the program's session and group: a Ctrl+C there does not reach us
    // LibreOffice binds its pipes' sockets in /tmp with its umask, and connecting to a socket
    // needs write permission on it: the user's umask with write for group and others added
    // keeps the sockets ours alone. Everything else it makes outside our folder (as root, the
    // machine-wide extension cache that every user's LibreOffice reads) gets what LibreOffice
    // would give it, but for those two write bits; the profile and the temporary files lie in our
    // folder, which is closed to everyone else (mkdtemp).
    umask(umask(0) | 022);
    prctl(PR_SET_NAME, "kpi-office-dog");
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, nullptr);
    sigaction(SIGHUP, &ignore, nullptr);
    sigaction(SIGPIPE, &ignore, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigaction(SIGCHLD, &standard, nullptr);  // our child must stay ours to wait for
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    // Keep only our two pipes, as descriptors 3 and 4, and quiet standard streams.
    int control = fcntl(controlFd, F_DUPFD, 100);
    int status = fcntl(statusFd, F_DUPFD, 100);
    dup2(control, 3);
    dup2(status, 4);
    close_range(5, ~0U, 0);
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        if (devnull > 4) close(devnull);
    }
    controlFd = 3;
    statusFd = 4;

    pid_t office = fork();
    if (office == 0) {
        setpgid(0, 0);
        close(3);
        close(4);
        execve(argv[0], argv, envp);
        _exit(127);
    }
    if (office > 0) setpgid(office, office);
    ssize_t ignored = write(statusFd, &office, sizeof office);
    (void)ignored;

    bool officeRunning = office > 0;
    bool quitRequested = false;
    for (;;) {
        pollfd p{controlFd, POLLIN, 0};
        int r = poll(&p, 1, officeRunning ? 100 : -1);
        if (officeRunning && waitpid(office, nullptr, WNOHANG) == office) {
            officeRunning = false;
            char ended = 'x';
            ignored = write(statusFd, &ended, 1);
        }
        if (r > 0) {
            char c = 0;
            ssize_t n = read(controlFd, &c, 1);
            if (n == 1 && c == 'q')
                quitRequested = true;
            else if (n == 1 && c == 'k' && officeRunning)
                ::kill(-office, SIGKILL);  // the leader is not reaped yet: the group is still ours
            else if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                break;
        }
    }

    // The program has let go of LibreOffice, or has died: end the whole group.
    if (office > 0) {
        if (officeRunning && quitRequested) officeRunning = !waitChild(office, QuitGraceMs);
        if (!waitGroup(office, 0)) {
            kill(-office, SIGTERM);
            if (!waitGroup(office, TermGraceMs)) {
                kill(-office, SIGKILL);
                waitGroup(office, TermGraceMs);
            }
        }
    }
    // A killed LibreOffice leaves its sockets behind.
    removeTree(launch.folder.c_str());
    for (const std::string& socket : launch.sockets) ::unlink(socket.c_str());
    _exit(0);
}

// Where LibreOffice makes the socket of a named pipe: in /tmp whatever TMPDIR says.
QString socketPath(const QString& pipeName)
{
    return QStringLiteral("/tmp/OSL_PIPE_%1_%2").arg(getuid()).arg(pipeName);
}

// The pipe by which LibreOffice finds another instance on the same profile: named after the MD5
// of the profile URL's UTF-16 text, each byte in hexadecimal without leading zeros.
QString singleInstancePipe(const QString& profileUrl)
{
    QByteArray utf16;
    for (QChar c : profileUrl) {
        utf16.append(char(c.unicode() & 0xFF));
        utf16.append(char(c.unicode() >> 8));
    }
    QString name = QStringLiteral("SingleOfficeIPC_");
    for (unsigned char b : QCryptographicHash::hash(utf16, QCryptographicHash::Md5)) name += QString::number(b, 16);
    return name;
}

std::vector<std::string> officeEnvironment(const QString& tempDir)
{
    // A UTF-8 character type whatever the user's locale: under C, saving to a Cyrillic file
    // name fails. Temporary files go into our own folder, which is removed at the end.
    std::vector<std::string> env;
    bool langIsUtf8 = false;
    for (char** e = environ; *e; ++e) {
        std::string var(*e);
        if (var.rfind("LC_ALL=", 0) == 0 || var.rfind("LC_CTYPE=", 0) == 0 || var.rfind("TMPDIR=", 0) == 0) continue;
        if (var.rfind("LANG=", 0) == 0) {
            QByteArray value = QByteArray::fromStdString(var.substr(5)).toLower();
            langIsUtf8 = value.contains("utf-8") || value.contains("utf8");
            if (!langIsUtf8) continue;
        }
        env.push_back(std::move(var));
    }
    if (!langIsUtf8) env.push_back("LANG=C.UTF-8");
    env.push_back("LC_CTYPE=C.UTF-8");
    env.push_back("TMPDIR=" + QFile::encodeName(tempDir).toStdString());
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

void cannotStart(const QString& why)
{
    throw kpi::Error(kpi::err::CannotStartApplication, QStringLiteral("Не удалось запустить LibreOffice: %1").arg(why));
}

PipeSocket pipeSocketAt(const QString& path)
{
    struct stat st {};
    if (lstat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT ? PipeSocket::Missing : PipeSocket::Foreign;
    const bool own = S_ISSOCK(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    return own ? PipeSocket::Own : PipeSocket::Foreign;
}

QString OfficeProcess::defaultExecutable()
{
    return QStringLiteral(KPI_LO_PROGRAM_DIR "/soffice");
}

OfficeProcess::OfficeProcess(const QString& executable)
{
    const QByteArray program = QFile::encodeName(executable);
    if (access(program.constData(), X_OK) != 0) cannotStart(QStringLiteral("программа %1 не найдена.").arg(executable));

    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/kpi-office-XXXXXX"));
    if (!mkdtemp(pattern.data()))
        cannotStart(QStringLiteral("не создаётся временная папка (%1).").arg(QString::fromLocal8Bit(strerror(errno))));
    folder_ = QFile::decodeName(pattern);
    // Not derived from the folder's name, which anyone can list.
    pipeName_ = QStringLiteral("kpi-office-%1-%2").arg(getpid()).arg(randomHex());

    Launch launch;
    launch.folder = pattern.toStdString();
    QDir dir(folder_);
    QFile registry(dir.filePath(QStringLiteral("user/registrymodifications.xcu")));
    if (!dir.mkpath(QStringLiteral("user")) || !dir.mkpath(QStringLiteral("tmp")) ||
        !registry.open(QIODevice::WriteOnly) || registry.write(Registry) < 0 || !registry.flush()) {
        removeTree(launch.folder.c_str());
        cannotStart(QStringLiteral("не создаётся профиль в %1.").arg(folder_));
    }
    registry.close();

    const QString profileUrl = QUrl::fromLocalFile(folder_).toString(QUrl::FullyEncoded);
    // Names that are taken already were taken by someone who found them out: LibreOffice would
    // hand itself over to whoever listens there, or fail to start.
    for (const QString& socket : {socketPath(pipeName_), socketPath(singleInstancePipe(profileUrl))}) {
        if (pipeSocketAt(socket) != PipeSocket::Missing) {
            removeTree(launch.folder.c_str());
            foreignPipe(socket);
        }
        launch.sockets.push_back(QFile::encodeName(socket).toStdString());
    }
    launch.args = {program.toStdString(),
                   "--headless",
                   "--invisible",
                   "--norestore",
                   "--nologo",
                   "--nodefault",
                   "--nolockcheck",
                   "-env:UserInstallation=" + profileUrl.toStdString(),
                   "--accept=pipe,name=" + pipeName_.toStdString() + ";urp;StarOffice.ComponentContext"};
    launch.env = officeEnvironment(dir.filePath(QStringLiteral("tmp")));
    std::vector<char*> argv = pointers(launch.args);
    std::vector<char*> envp = pointers(launch.env);

    int control[2], status[2];
    if (pipe2(control, O_CLOEXEC) != 0) {
        removeTree(launch.folder.c_str());
        cannotStart(QStringLiteral("не создаётся канал."));
    }
    if (pipe2(status, O_CLOEXEC) != 0) {
        close(control[0]);
        close(control[1]);
        removeTree(launch.folder.c_str());
        cannotStart(QStringLiteral("не создаётся канал."));
    }
    watchdog_ = fork();
    if (watchdog_ == 0) {
        close(control[1]);
        close(status[0]);
        runWatchdog(control[0], status[1], launch, argv.data(), envp.data());
    }
    close(control[0]);
    close(status[1]);
    controlFd_ = control[1];
    statusFd_ = status[0];
    if (watchdog_ < 0) {
        close(controlFd_);
        close(statusFd_);
        removeTree(launch.folder.c_str());
        cannotStart(QStringLiteral("не создаётся процесс."));
    }
    ssize_t n;
    do n = read(statusFd_, &office_, sizeof office_);
    while (n < 0 && errno == EINTR);
    if (n != sizeof office_ || office_ <= 0) {
        stop(false);
        cannotStart(QStringLiteral("не создаётся процесс."));
    }
    fcntl(statusFd_, F_SETFL, fcntl(statusFd_, F_GETFL) | O_NONBLOCK);
}

OfficeProcess::~OfficeProcess()
{
    stop(false);
}

QString OfficeProcess::connectUrl() const
{
    return QStringLiteral("uno:pipe,name=%1;urp;StarOffice.ComponentContext").arg(pipeName_);
}

bool OfficeProcess::pipeReady() const
{
    const QString socket = socketPath(pipeName_);
    switch (pipeSocketAt(socket)) {
    case PipeSocket::Missing: return false;
    case PipeSocket::Own: return true;
    case PipeSocket::Foreign: break;
    }
    foreignPipe(socket);
}

bool OfficeProcess::hasExited()
{
    if (!exited_ && statusFd_ >= 0) {
        char c;
        ssize_t n = read(statusFd_, &c, 1);
        exited_ = n == 1 || n == 0;  // a byte: the process ended; EOF: the watchdog is gone
    }
    return exited_ || statusFd_ < 0;
}

void OfficeProcess::kill()
{
    if (controlFd_ >= 0) {
        const char end = 'k';
        ssize_t ignored = write(controlFd_, &end, 1);
        (void)ignored;
    }
}

void OfficeProcess::stop(bool afterTerminate)
{
    if (controlFd_ >= 0) {
        if (afterTerminate) {
            char quit = 'q';
            ssize_t ignored = write(controlFd_, &quit, 1);
            (void)ignored;
        }
        close(controlFd_);
        controlFd_ = -1;
    }
    if (watchdog_ > 0) {
        while (waitpid(watchdog_, nullptr, 0) < 0 && errno == EINTR) {}
        watchdog_ = -1;
    }
    if (statusFd_ >= 0) {
        close(statusFd_);
        statusFd_ = -1;
    }
}

}  // namespace kpi::workbook
