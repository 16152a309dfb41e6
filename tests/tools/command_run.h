#pragma once
// Runs a command to its end and keeps what it printed, for the tests of the tools.
#include <QProcess>
#include <QString>
#include <QStringList>

namespace kpi::test {

struct Run {
    int exitCode = -1;  // -1: the command did not start, crashed or did not end in time
    QString out;
    QString err;
};

inline Run run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    Run r;
    if (!p.waitForStarted() || !p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("%1 did not run").arg(program);
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

}  // namespace kpi::test
