#pragma once
// A program run as a child process: the time from its start to its end and its peak memory, the
// largest resident set of the child and of every process it waited for (a LibreOffice it started
// and ended among them), as wait4 tells it.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kpi::bench {

struct ChildSpan {
    double seconds = 0;
    double peakMiB = 0;
    QByteArray out;  // what it wrote to stdout
    QByteArray err;  // and to stderr
};

// Runs program with arguments, in the environment of this process with the variables given
// ("NAME=value") set or replaced (an empty LC_ALL counts as none). std::runtime_error when it cannot be started or does
// not end with exit code 0.
ChildSpan runChild(const QString& program, const QStringList& arguments, const QStringList& environment = {});

}  // namespace kpi::bench
