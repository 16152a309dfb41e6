#include "guard/running_spreadsheets.h"

#include "guard/spreadsheet_windows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <set>

#include <unistd.h>

namespace kpi::guard {

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Where a symbolic link points, as it says; empty when it is none.
QString linkTarget(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    char target[4096];
    const ssize_t size = readlink(name.constData(), target, sizeof target);
    return size > 0 ? QFile::decodeName(QByteArray(target, qsizetype(size))) : QString();
}

// The real uid from the process's status; -1 when it cannot be read, or when the process has
// ended and only waits for its parent to collect it (a zombie holds nothing).
long long realUid(const QString& process)
{
    long long uid = -1;
    for (const QByteArray& line : readAll(process + "/status").split('\n')) {
        if (line.startsWith("State:") && line.mid(6).trimmed().startsWith('Z')) return -1;
        if (line.startsWith("Uid:")) {
            bool ok = false;
            uid = line.mid(4).simplified().split(' ').value(0).toLongLong(&ok);
            if (!ok) return -1;
        }
    }
    return uid;
}

QString processName(const QString& process)
{
    return QString::fromUtf8(readAll(process + "/comm")).trimmed();
}

// The file that an argument names, as an absolute path; empty for an option or a URL of
// another kind. Under Wine a program is given Windows paths: its drive Z: is the root.
QString fileNamed(const QString& argument, const QString& workingFolder)
{
    static const QRegularExpression windowsPath(QStringLiteral("^([A-Za-z]):[\\\\/]"));
    static const QRegularExpression url(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    if (argument.isEmpty() || argument.startsWith('-')) return {};
    if (argument.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) return QUrl(argument).toLocalFile();
    if (const QRegularExpressionMatch drive = windowsPath.match(argument); drive.hasMatch())
        return drive.captured(1).compare(QStringLiteral("Z"), Qt::CaseInsensitive) == 0
                   ? QDir::cleanPath(argument.mid(2).replace('\\', '/'))
                   : QString();
    if (url.match(argument).hasMatch()) return {};
    if (QDir::isRelativePath(argument) && workingFolder.isEmpty()) return {};  // cannot be placed
    return QDir::cleanPath(QDir(workingFolder).absoluteFilePath(argument));
}

// A file a program keeps open of its own, not a document of the user's: its installation and
// the system's, its temporary files (LibreOffice's /tmp/lu*.tmp), its settings and caches in
// hidden folders (~/.config), what is no file at all (socket:[…], pipe:[…], anon_inode:…) and
// what has no name any more (memfd:…, deleted files).
bool ownFile(const QString& path)
{
    static const QStringList places{"/usr/", "/etc/", "/opt/", "/var/", "/run/", "/dev/", "/proc/", "/sys/", "/tmp/"};
    return !path.startsWith('/') || path.endsWith(QStringLiteral(" (deleted)")) ||
           path.contains(QStringLiteral("/.")) ||
           std::any_of(places.begin(), places.end(), [&path](const QString& place) { return path.startsWith(place); });
}

// The path with its symbolic links resolved, where it exists.
QString resolved(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

// Whether the program may hold a workbook of the folder (the rules above).
bool mayHoldWorkbook(const QString& process, const QString& folderPrefix)
{
    const auto inFolder = [&folderPrefix](const QString& file) {
        return !folderPrefix.isEmpty() && file.startsWith(folderPrefix);
    };
    // Every file an argument names is a document the program was given, wherever it lies.
    const QList<QByteArray> arguments = readAll(process + "/cmdline").split('\0');
    const QString workingFolder = linkTarget(process + "/cwd");
    QStringList documents;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString argument = QFile::decodeName(arguments[i]);
        if (argument == QStringLiteral("--headless") || argument == QStringLiteral("-headless")) return false;
        if (const QString file = fileNamed(argument, workingFolder); !file.isEmpty()) documents << resolved(file);
    }
    // Of its open files, those not its own. The standard streams are no documents: a program
    // started from a shell may write its messages to any file.
    const QStringList descriptors =
        QDir(process + "/fd").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& descriptor : descriptors) {
        if (descriptor.toInt() <= 2) continue;
        const QString file = linkTarget(process + "/fd/" + descriptor);
        if (inFolder(file) || !ownFile(file)) documents << file;
    }
    return documents.isEmpty() || std::any_of(documents.begin(), documents.end(), inFolder);
}

// Programs ride in window ids above every X11 window's (XIDs have 29 bits).
constexpr WindowId ProgramId = WindowId(1) << 32;

class WindowsAndPrograms final : public WindowSystem {
public:
    WindowsAndPrograms(std::unique_ptr<WindowSystem> windows, const QString& procRoot, unsigned uid,
                       const QString& workbookFolder)
        : windows_(std::move(windows)), procRoot_(procRoot), uid_(uid), workbookFolder_(workbookFolder)
    {
    }

    std::vector<WindowId> topLevelWindows() override
    {
        std::vector<WindowId> ids;
        std::set<std::int64_t> shownBy;
        if (windows_) {
            ids = windows_->topLevelWindows();
            for (const WindowId id : ids)
                if (const std::int64_t pid = windows_->describe(id).pid; pid > 0) shownBy.insert(pid);
        }
        for (const std::int64_t pid : runningSpreadsheets(procRoot_, uid_, workbookFolder_))
            if (!shownBy.count(pid)) ids.push_back(ProgramId | WindowId(pid));
        return ids;
    }

    WindowInfo describe(WindowId id) override
    {
        if (!(id & ProgramId)) return windows_->describe(id);
        const std::int64_t pid = std::int64_t(id & ~ProgramId);
        const QString name = processName(procRoot_ + '/' + QString::number(pid));
        if (!isSpreadsheetProgram(name)) return {};  // it has ended
        WindowInfo info;
        info.title = name;
        info.shown = true;
        info.pid = pid;
        info.program = true;
        return info;
    }

    bool requestClose(WindowId id) override
    {
        if (!(id & ProgramId)) return windows_->requestClose(id);
        return false;  // a program cannot be asked: only a signal would reach it, and that loses its work
    }

private:
    std::unique_ptr<WindowSystem> windows_;
    QString procRoot_;
    unsigned uid_;
    QString workbookFolder_;
};

}  // namespace

std::vector<std::int64_t> runningSpreadsheets(const QString& procRoot, unsigned uid, const QString& workbookFolder)
{
    QString folderPrefix;
    if (!workbookFolder.isEmpty()) {
        folderPrefix = resolved(QDir::cleanPath(QDir(workbookFolder).absolutePath()));
        if (!folderPrefix.endsWith('/')) folderPrefix += '/';
    }
    std::vector<std::int64_t> found;
    for (const QString& entry : QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort)) {
        bool isPid = false;
        const std::int64_t pid = entry.toLongLong(&isPid);
        if (!isPid || pid <= 0) continue;
        const QString process = procRoot + '/' + entry;
        if (isSpreadsheetProgram(processName(process)) && realUid(process) == uid &&
            mayHoldWorkbook(process, folderPrefix))
            found.push_back(pid);
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::unique_ptr<WindowSystem> withRunningSpreadsheets(std::unique_ptr<WindowSystem> windows, const QString& procRoot,
                                                      unsigned uid, const QString& workbookFolder)
{
    return std::make_unique<WindowsAndPrograms>(std::move(windows), procRoot, uid, workbookFolder);
}

}  // namespace kpi::guard
