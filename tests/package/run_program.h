#pragma once
// Running a command to its end in the package's tests (cpack, dpkg, lintian, the programs
// themselves): its exit and both outputs, and a line that tells them when it failed.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace kpi::test {

struct Result {
    bool ok = false;
    int exitCode = -1;
    QByteArray out, err;
};

inline Result runProgram(const QString& program, const QStringList& args, int timeoutMs = 120000)
{
    QProcess p;
    p.start(program, args);
    Result r;
    if (!p.waitForStarted(10000)) {
        r.err = p.errorString().toUtf8();
        return r;
    }
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = "timed out";
        return r;
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    r.exitCode = p.exitCode();
    r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return r;
}

inline QString describe(const QString& what, const Result& r)
{
    return QStringLiteral("%1 failed (exit %2): %3 %4")
        .arg(what)
        .arg(r.exitCode)
        .arg(QString::fromLocal8Bit(r.out), QString::fromLocal8Bit(r.err));
}

}  // namespace kpi::test
