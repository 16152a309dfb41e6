#include "store/paths.h"

#include "common/error.h"

#include <QDir>
#include <QFileInfo>

namespace kpi::store {

namespace {
constexpr int kInstallFolderLength = 7;  // the program's own folder name, such as "\Tools1"
}

QString RootDir(const QString& programDir) {
    if (programDir.size() < kInstallFolderLength)
        throw Error(err::PathFileAccess,
                    QStringLiteral("Программа установлена не в папку программы Торвелия: путь «%1» слишком короткий.")
                        .arg(programDir));
    return programDir.left(programDir.size() - kInstallFolderLength);
}

QString databasePath(const QString& rootDir) { return rootDir + QStringLiteral("/DATA/baza.mdb"); }

QString systemDir(const QString& rootDir) { return rootDir + QStringLiteral("/SYSTEM"); }

QString executableDir() {
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QFileInfo(exe).absolutePath();
}

}  // namespace kpi::store
