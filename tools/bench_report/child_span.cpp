/*
 * Runs one program to its end with fork, execve and wait4, and gathers its time, peak memory and
 * output in a ChildSpan. Both streams go to temporary files, not pipes, so the child cannot block
 * on a full pipe while the parent sits in wait4 and reads nothing.
 */
#include "bench_report/child_span.h"

#include "bench_report/figures.h"

#include <QFile>
#include <QTemporaryFile>
#include <stdexcept>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kpi::bench {

ChildSpan runChild(const QString& program, const QStringList& arguments, const QStringList& environment)
{
    // Everything the child needs is made before the fork: after it, only dup2 and execve.
    std::vector<QByteArray> strings{QFile::encodeName(program)};
    for (const QString& a : arguments) strings.push_back(a.toLocal8Bit());
    const std::size_t argc = strings.size();
    for (const QString& e : environment) strings.push_back(e.toLocal8Bit());
    // Both arrays point into the buffers of strings, so it is complete before they are filled and
    // must live until the execve.
    std::vector<char*> argv, envp;
    for (std::size_t i = 0; i < argc; ++i) argv.push_back(strings[i].data());
    argv.push_back(nullptr);
    for (std::size_t i = argc; i < strings.size(); ++i) envp.push_back(strings[i].data());
    for (char** e = environ; *e; ++e) {
        const QByteArray entry(*e);
        // The name keeps its '=': with "A=1" given, an inherited "A=2" is dropped while "AB=2"
        // stays.
        const QByteArray name = entry.left(entry.indexOf('=') + 1);
        bool replaced = false;
        for (std::size_t i = argc; i < strings.size(); ++i) replaced = replaced || strings[i].startsWith(name);
        if (!replaced) envp.push_back(*e);
    }
    envp.push_back(nullptr);
    QTemporaryFile out, err;
    if (!out.open() || !err.open()) throw std::runtime_error("cannot make the files for a child's output");

    QElapsedTimer t;
    t.start();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("cannot start " + program.toStdString());
    if (pid == 0) {
        ::dup2(out.handle(), STDOUT_FILENO);
        ::dup2(err.handle(), STDERR_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("cannot wait for " + program.toStdString());
    ChildSpan span;
    span.seconds = seconds(t);
    span.peakMiB = double(usage.ru_maxrss) / 1024;  // kilobytes
    // The child wrote through duplicated descriptors that share these files' offset, so reading
    // must first go back to the start.
    out.seek(0);
    err.seek(0);
    span.out = out.readAll();
    span.err = err.readAll();
    // Death by a signal counts as failure, as does the 127 of a failed execve.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(program.toStdString() + " failed: " + span.err.toStdString());
    return span;
}

}  // namespace kpi::bench
