#pragma once
// The private LibreOffice process behind our spreadsheet application. It runs with a profile of
// its own in a temporary folder, listens on a named pipe of its own and lives in a process
// group of its own. A small watchdog process owns it: when this program lets go of it (stop())
// or dies, however it dies, the watchdog ends the whole process group and removes the folder;
// on request (kill()) it ends the group at once.
//
// Whoever can connect to the pipe can run programs as this user, so no one else may: the pipe's
// name holds 128 random bits, LibreOffice runs under the user's umask with write for group and
// others added (connecting to a socket needs write permission on it, so its sockets are ours
// alone), and the program connects only to a socket that is its own and closed to everyone else.
#include <QString>
#include <sys/types.h>

namespace kpi::workbook {

// Throws kpi::Error 429: LibreOffice cannot be started, for the reason given.
[[noreturn]] void cannotStart(const QString& why);

// What stands at a path where LibreOffice makes the socket of a pipe.
enum class PipeSocket {
    Missing,  // nothing
    Own,      // a socket, not a link, of this user, that no one else can connect to (no write
              // permission for its group or others)
    Foreign,  // anything else, or a path that cannot be looked at
};
PipeSocket pipeSocketAt(const QString& path);

class OfficeProcess {
public:
    // LibreOffice's start script.
    static QString defaultExecutable();

    // Starts LibreOffice. kpi::Error 429 when it is missing or cannot be started, or when
    // something already stands where its sockets are to be made.
    explicit OfficeProcess(const QString& executable = defaultExecutable());
    ~OfficeProcess();  // stop(false)
    OfficeProcess(const OfficeProcess&) = delete;
    OfficeProcess& operator=(const OfficeProcess&) = delete;

    // The UNO URL that reaches the process's component context.
    QString connectUrl() const;
    // Whether the pipe of connectUrl() is there to connect to: false while nothing stands at
    // its socket's path, true once our own socket does. kpi::Error 429 when anything else stands
    // there: it is never connected to.
    bool pipeReady() const;
    // True once the process has ended (it never answers then). Does not block.
    bool hasExited();
    // Ends the process group at once (SIGKILL, by the watchdog), as when LibreOffice no longer
    // answers: calls waiting for it return with an error. Safe from another thread while the
    // owner waits on a call; not while stop() runs.
    void kill();
    // Lets go of the process: the watchdog ends its process group and removes the profile.
    // afterTerminate: the desktop was told to terminate, so the process is first given a few
    // seconds to end by itself. Returns when all of that is done. Harmless when called again.
    void stop(bool afterTerminate);

private:
    QString folder_;  // profile and temporary files of the process
    QString pipeName_;
    pid_t watchdog_ = -1;
    pid_t office_ = -1;
    int controlFd_ = -1;  // write end: EOF tells the watchdog we are gone
    int statusFd_ = -1;   // read end: a byte or EOF when the office process has ended
    bool exited_ = false;
};

}  // namespace kpi::workbook
