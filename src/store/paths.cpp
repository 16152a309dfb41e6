#include "store/paths.h"

#include "common/error.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>

namespace kpi::store {

namespace {
constexpr int InstallFolderLength = 7;  // the program's own folder name, such as "\Tools1"

enum class Kind { Folder, File };

bool isKind(const QFileInfo& entry, Kind kind)
{
    return kind == Kind::Folder ? entry.isDir() : entry.isFile();
}

// The name of the entry of folder that is name without regard to letter case: name itself when
// it is there, else the first match by name; name when nothing matches.
QString entryIgnoringCase(const QString& folder, const QString& name, Kind kind)
{
    if (isKind(QFileInfo(folder + u'/' + name), kind)) return name;
    const QDir dir(folder.isEmpty() ? QStringLiteral("/") : folder);
    QStringList names = dir.entryList((kind == Kind::Folder ? QDir::Dirs : QDir::Files) | QDir::NoDotAndDotDot);
    std::sort(names.begin(), names.end());
    for (const QString& entry : names)
        if (entry.compare(name, Qt::CaseInsensitive) == 0) return entry;
    return name;
}

// root followed by names, each found without regard to letter case; all but the last are folders.
QString pathIgnoringCase(const QString& root, const QStringList& names, Kind last)
{
    QString path = root;
    for (qsizetype i = 0; i < names.size(); ++i)
        path += u'/' + entryIgnoringCase(path, names[i], i + 1 < names.size() ? Kind::Folder : last);
    return path;
}

}  // namespace

QString rootDir(const QString& programDir)
{
    if (programDir.size() < InstallFolderLength)
        throw Error(err::PathFileAccess,
                    QStringLiteral("Программа установлена не в папку программы Торвелия: путь «%1» слишком короткий.")
                        .arg(programDir));
    return programDir.left(programDir.size() - InstallFolderLength);
}

QString databasePath(const QString& rootDir)
{
    return pathIgnoringCase(rootDir, {QStringLiteral("DATA"), QStringLiteral("baza.mdb")}, Kind::File);
}

QString systemDir(const QString& rootDir)
{
    return pathIgnoringCase(rootDir, {QStringLiteral("SYSTEM")}, Kind::Folder);
}

QString executableDir()
{
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QFileInfo(exe).absolutePath();
}

}  // namespace kpi::store
