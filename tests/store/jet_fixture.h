#pragma once
// Small helpers of the store's tests: databases written by our Jet writer into a temporary
// folder, and the number of the Error a call throws.
#include "common/error.h"
#include "jetwriter/jetwriter.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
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
                     Format format = Format::Jet4) {
    const QString path = dir.filePath(name);
    kpi::jet::writeDatabase(path, tables, format);
    return path;
}

// The number of the kpi::Error that f throws; 0 when it throws none.
inline int errorOf(const std::function<void()>& f) {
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

inline FileState stateOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return {QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256),
            QFileInfo(path).fileTime(QFileDevice::FileModificationTime)};
}

}  // namespace fixture
