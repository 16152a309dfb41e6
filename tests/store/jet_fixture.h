#pragma once
// Small helpers of the store's tests: databases written by our Jet writer into a temporary
// folder, their bytes, the number of the Error a call throws, and a copy of the test program
// run from a folder of its own (where it finds another reader, or none).
#include "common/error.h"
#include "jetwriter/jetwriter.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <functional>

namespace fixture {

using kpi::jet::Column;
using kpi::jet::ColumnType;
using kpi::jet::Field;
using kpi::jet::Format;
using kpi::jet::TableSpec;

inline QString write(const QTemporaryDir& dir, const QString& name, const std::vector<TableSpec>& tables,
                     Format format = Format::Jet4)
{
    const QString path = dir.filePath(name);
    kpi::jet::writeDatabase(path, tables, format);
    return path;
}

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Runs a copy of this test program, put in dir, with these arguments (the test functions to
// run); true when it ran and passed.
inline bool copyPasses(const QTemporaryDir& dir, const QStringList& arguments,
                       const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    const QString copy = dir.filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    if (!QFile::copy(QCoreApplication::applicationFilePath(), copy)) return false;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.setProcessEnvironment(environment);
    child.start(copy, arguments);
    return child.waitForFinished(-1) && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

// The number of the kpi::Error that f throws; 0 when it throws none.
inline int errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const kpi::Error& e) {
        return e.number();
    }
    return 0;
}

// What must not change when a file is read: its bytes and its modification time.
struct FileState {
    QByteArray hash;
    QDateTime modified;
    bool operator==(const FileState&) const = default;
};

inline FileState stateOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return {QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256),
            QFileInfo(path).fileTime(QFileDevice::FileModificationTime)};
}

}  // namespace fixture
