#pragma once
// What every benchmark prints beside its figures: seconds from a timer, the best of several
// rounds, and how busy the machine was (other builds may run beside a benchmark).
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QThread>
#include <algorithm>
#include <limits>

namespace kpi::bench {

inline double seconds(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

// The least of the figures added: on a shared machine the others are the figure plus the load.
struct Best {
    double s = std::numeric_limits<double>::infinity();
    void add(double v) { s = std::min(s, v); }
};

// "15 cores, load average 3.08 4.12 3.80 (1, 5, 15 min)".
inline QString machineLoad()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    const QString load = file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readLine()).section(u' ', 0, 2)
                                                        : QStringLiteral("unknown");
    return QStringLiteral("%1 cores, load average %2 (1, 5, 15 min)").arg(QThread::idealThreadCount()).arg(load);
}

}  // namespace kpi::bench
