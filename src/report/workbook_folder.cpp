#include "report/workbook_folder.h"

#include "common/error.h"
#include "common/file_failures.h"
#include "store/value.h"
#include "report/sheet_layout.h"
#include "workbook/spreadsheet.h"
#include "workbook/workbook_bytes.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kpi::report {

namespace {

// A file descriptor, closed at the end.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

// Flushes a folder to the disk. Some file systems (shares among them) cannot sync a folder; the
// rename is done regardless.
void syncFolder(int fd, const QString& what)
{
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EBADF) throw fileError(errno, what);
}

// Moves from (in the folder open as fromDir, or AT_FDCWD) onto to, failing with EEXIST when to
// exists.
int renameNoReplace(int fromDir, const char* from, const char* to)
{
    if (::renameat2(fromDir, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // The file system cannot rename without replacing: a hard link fails on an existing name too.
    if (::linkat(fromDir, from, AT_FDCWD, to, 0) == 0) {
        ::unlinkat(fromDir, from, 0);
        return 0;
    }
    if (errno == EEXIST || (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP)) return errno;
    // Neither (some shares): test, then rename.
    if (QFileInfo::exists(QFile::decodeName(to))) return EEXIST;
    return ::renameat(fromDir, from, AT_FDCWD, to) == 0 ? 0 : errno;
}

// The save's temporary folders: ".kpi-save-" and six characters, each holding the marker of the
// save that made it and, while it runs, the copy it writes.
constexpr char TemporaryPrefix[] = ".kpi-save-";
constexpr char MarkerName[] = ".kpi-save";
constexpr char CopyName[] = "workbook.xls";

// What a marker holds: the host of the save that made it. A save on another host sharing the
// folder holds a lock that this host may not see.
QByteArray markerContent()
{
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return QByteArray(host) + '\n';
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The names in the folder open as fd, without "." and "..".
std::vector<std::string> namesIn(int fd)
{
    std::vector<std::string> names;
    const int listed = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);  // closedir closes it
    DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!dir) {
        if (listed >= 0) ::close(listed);
        return names;
    }
    ::rewinddir(dir);
    while (const dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    ::closedir(dir);
    return names;
}

// Removes everything in the folder open as fd but the entry keep, never following a link: a
// link goes itself, a folder is emptied through a descriptor of its own, then removed.
void emptyFolder(int fd, const char* keep = nullptr)
{
    for (const std::string& name : namesIn(fd)) {
        if ((keep && name == keep) || ::unlinkat(fd, name.c_str(), 0) == 0 || errno != EISDIR) continue;
        const Descriptor sub(::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub.ok()) emptyFolder(sub.get());
        ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    }
}

// Removes the name in parent of the empty folder open as fd, unless another folder has been put
// under that name meanwhile.
void removeFolderName(int parent, const std::string& name, int fd)
{
    struct stat opened {
    }, named{};
    if (::fstat(fd, &opened) == 0 && ::fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        sameFile(opened, named))
        ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// Removes the temporary folder open as fd, its marker last, and then its name in parent,
// unless another folder has been put under that name meanwhile. The marker's descriptor (or -1)
// is closed, and its lock so released, before the marker goes: FUSE file systems keep a file
// removed while open under another name, which would keep the folder.
void removeTemporaryFolder(int parent, const std::string& name, int fd, int marker)
{
    emptyFolder(fd, MarkerName);
    if (marker >= 0) ::close(marker);
    ::unlinkat(fd, MarkerName, 0);
    removeFolderName(parent, name, fd);
}

// The marker in the temporary folder open as fd, open and locked, when it is a file of this
// user that no save holds locked; else -1.
int lockOwnMarker(int fd)
{
    const int marker = ::openat(fd, MarkerName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (marker >= 0 && ::flock(marker, LOCK_EX | LOCK_NB) == 0 && ::fstat(marker, &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == ::geteuid())
        return marker;
    if (marker >= 0) ::close(marker);
    return -1;
}

// The marker in the temporary folder open as fd, open and locked, when it is one of this user
// that names this host and no save holds locked; else -1.
int lockLeftMarker(int fd, const QByteArray& ours)
{
    const int marker = lockOwnMarker(fd);
    QByteArray content(ours.size() + 1, '\0');
    if (marker >= 0 && ::pread(marker, content.data(), content.size(), 0) == ours.size() && content.startsWith(ours))
        return marker;
    if (marker >= 0) ::close(marker);
    return -1;
}

// Whether the temporary folder open as fd is one that a save cut short left while it was making
// or removing it: nothing in it, or only an empty marker of this user that no save holds locked.
bool leftHalfMade(int fd)
{
    const std::vector<std::string> names = namesIn(fd);
    if (names.empty()) return true;
    if (names.size() != 1 || names.front() != MarkerName) return false;
    const Descriptor marker(lockOwnMarker(fd));
    struct stat st {};
    return marker.ok() && ::fstat(marker.get(), &st) == 0 && st.st_size == 0;
}

// Removes the temporary folders that saves cut short left in the folder open as parent: folders
// of this user, never links, holding a marker of this user that names this host and that no
// save in progress holds locked, and folders left half made. A save makes its folder and its
// marker a few system calls apart: a half-made folder is looked at again a moment later, so
// that a save making its own just then keeps it. Whatever else bears the name stays as it is.
void removeStaleFolders(int parent)
{
    const QByteArray ours = markerContent();
    std::vector<std::pair<std::string, Descriptor>> halfMade;
    for (const std::string& name : namesIn(parent)) {
        struct stat named {
        }, opened{};
        if (name.rfind(TemporaryPrefix, 0) != 0 || ::fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(named.st_mode) || named.st_uid != ::geteuid())
            continue;
        Descriptor folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder.ok() || ::fstat(folder.get(), &opened) != 0 || !sameFile(named, opened)) continue;
        if (const int marker = lockLeftMarker(folder.get(), ours); marker >= 0)
            removeTemporaryFolder(parent, name, folder.get(), marker);
        else if (leftHalfMade(folder.get()))
            halfMade.emplace_back(name, std::move(folder));
    }
    if (halfMade.empty()) return;
    ::usleep(100 * 1000);
    for (const auto& [name, folder] : halfMade)
        if (leftHalfMade(folder.get())) {
            ::unlinkat(folder.get(), MarkerName, 0);  // its empty marker, if it has one
            removeFolderName(parent, name, folder.get());
        }
}

// The hidden folder in which a save writes its copy, made in the folder open as parent (whose
// path is parentPath) and removed with all it holds at the end. Its marker is locked and names
// this host before anything else is written there, so that another save never takes the folder
// for one left behind; the lock lasts as long as the object.
class TemporaryFolder {
public:
    TemporaryFolder(int parent, const QString& parentPath, const QString& failed) : parent_(parent)
    {
        QByteArray pattern = QFile::encodeName(parentPath + u'/' + QLatin1String(TemporaryPrefix)) + "XXXXXX";
        if (!::mkdtemp(pattern.data())) throw fileError(errno, failed);
        path_ = QFile::decodeName(pattern);
        name_ = pattern.mid(pattern.lastIndexOf('/') + 1).toStdString();
        // Another user who may write in the folder could have put something else there by now.
        folder_ = ::openat(parent, name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (folder_ < 0 || ::fstat(folder_, &st) != 0 || st.st_uid != ::geteuid()) {
            if (folder_ >= 0) ::close(folder_);
            throw Error(err::PathFileAccess,
                        QStringLiteral("%1: временную папку «%2» подменил другой пользователь.").arg(failed, path_));
        }
        const QByteArray content = markerContent();
        marker_ = ::openat(folder_, MarkerName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // A file system without locks leaves the folder to this save all the same: no other save
        // can lock the marker there either.
        if (marker_ >= 0) ::flock(marker_, LOCK_EX);
        if (marker_ < 0 || ::write(marker_, content.constData(), content.size()) != content.size()) {
            const int error = errno;
            removeTemporaryFolder(parent_, name_, folder_, marker_);
            ::close(folder_);
            throw fileError(error, failed);
        }
    }
    ~TemporaryFolder()
    {
        removeTemporaryFolder(parent_, name_, folder_, marker_);
        ::close(folder_);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    int fd() const { return folder_; }
    // The copy's path through the folder's descriptor, for the spreadsheet application (a
    // process of this user): whatever another user puts under the folder's name meanwhile, a
    // link among them, the copy is written into this folder.
    QString copyPath() const
    {
        return QStringLiteral("/proc/%1/fd/%2/%3").arg(::getpid()).arg(folder_).arg(QLatin1String(CopyName));
    }
    // The copy's path as the user knows it.
    QString shownCopyPath() const { return path_ + u'/' + QLatin1String(CopyName); }

private:
    int parent_;
    int folder_ = -1, marker_ = -1;
    std::string name_;
    QString path_;
};

FileIdentity identityOf(const struct stat& st)
{
    return {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino), static_cast<qint64>(st.st_size),
            static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// The first date in a name in the form the dated name gives it (dd.mm.yyyy), or none.
QDate dateInName(const QString& name)
{
    static const QRegularExpression form(QStringLiteral("(?<!\\d)\\d{2}\\.\\d{2}\\.\\d{4}(?!\\d)"));
    for (QRegularExpressionMatchIterator it = form.globalMatch(name); it.hasNext();)
        if (const QDate date = QDate::fromString(it.next().captured(), QStringLiteral("dd.MM.yyyy")); date.isValid())
            return date;
    return {};
}

// The new workbook open as fd takes the old one's group, so that a group that shares it keeps
// it (where this user may give that group; else it keeps ours), its access ACL (or none, as
// the old one) and its permission bits, never a set-id or sticky bit. As far as the file system
// allows: a share may allow none of it.
void takePermissions(int fd, const QByteArray& oldPath)
{
    static constexpr char AccessAcl[] = "system.posix_acl_access";
    const Descriptor old(::open(oldPath.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!old.ok() || ::fstat(old.get(), &st) != 0) return;
    if (::fchown(fd, uid_t(-1), st.st_gid) != 0) {
        // Not a group of this user's.
    }
    const ssize_t size = ::fgetxattr(old.get(), AccessAcl, nullptr, 0);
    QByteArray acl(size > 0 ? size : 0, '\0');
    if (size > 0 && ::fgetxattr(old.get(), AccessAcl, acl.data(), acl.size()) == size)
        ::fsetxattr(fd, AccessAcl, acl.constData(), acl.size(), 0);
    else
        ::fremovexattr(fd, AccessAcl);  // one the folder's default ACL gave the new file
    ::fchmod(fd, st.st_mode & 0777);
}

}  // namespace

FileIdentity fileIdentity(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        throw fileError(errno, QStringLiteral("Не удалось прочитать Формуляр «%1»").arg(path));
    return identityOf(st);
}

QString inFolder(const QString& folder, const QString& name)
{
    return (folder.endsWith(u'/') ? folder : folder + u'/') + name;
}

void checkFolderText(const QString& folder)
{
    if (folder.contains(QChar(0)))
        throw Error(err::PathFileAccess,
                    QStringLiteral("Путь «%1» не может быть папкой Формуляра: в нём нулевой символ (показан как \\0), "
                                   "какого не бывает в именах папок. Исправьте список папок рабочего места.")
                        .arg(QString(folder).replace(QChar(0), QLatin1String("\\0"))));
    // Only a folder that is there may go without a workbook: the run then offers a new one in the
    // program folder. A share that is not mounted, a mistyped entry or a file would get that
    // offer too, and the new workbook would start a second history.
    struct stat st {};
    const QByteArray path = QFile::encodeName(folder.isEmpty() ? QStringLiteral("/") : folder);
    const int failure = ::stat(path.constData(), &st) == 0 ? 0 : errno;
    if (failure == 0 && S_ISDIR(st.st_mode)) return;
    QString why;
    int number = err::PathNotFound;
    if (failure == 0)
        why = QStringLiteral("«%1» — не папка").arg(folder);
    else if (fileFailureOf(failure) == FileFailure::NotFound || fileFailureOf(failure) == FileFailure::NotAFolder)
        why = QStringLiteral("Папка Формуляра «%1» не найдена").arg(folder);
    else {
        why = QStringLiteral("Папка Формуляра «%1» недоступна: %2").arg(folder, systemText(failure));
        number = err::PathFileAccess;
    }
    // "Z:\..." or "Z:/...", and "\\server\share\...": a path as a Windows computer names it.
    const bool windowsForm =
        folder.startsWith(QLatin1String("\\\\")) || (folder.size() >= 2 && folder[0].isLetter() && folder[1] == u':' &&
                                                     (folder.size() == 2 || folder[2] == u'\\' || folder[2] == u'/'));
    if (windowsForm)
        why +=
            QStringLiteral(". Путь записан так, как его называет Windows: в списке папок рабочего места папка должна "
                           "быть названа так, как она подключена на этом компьютере");
    throw Error(number, why + QStringLiteral(". Отчёт не сформирован: ничего не создано и не изменено."));
}

void checkCanReplace(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    const QByteArray file = QFile::encodeName(path), dir = QFile::encodeName(folder);
    const auto noAccess = [&](const QString& why) {
        return Error(err::PermissionDenied,
                     QStringLiteral("К Формуляру «%1» нет доступа: %2. Формуляр не изменён.").arg(path, why));
    };
    if (::faccessat(AT_FDCWD, file.constData(), R_OK, AT_EACCESS) != 0)
        throw noAccess(QStringLiteral("его нельзя прочитать (%1)").arg(systemText(errno)));
    if (::faccessat(AT_FDCWD, dir.constData(), W_OK | X_OK, AT_EACCESS) != 0)
        throw noAccess(QStringLiteral("в папку «%1» нельзя записать новый файл (%2)").arg(folder, systemText(errno)));
    // In a folder with the sticky bit only the owners of a file and of the folder may replace it.
    struct stat entry {
    }, parent{};
    const uid_t us = ::geteuid();
    if (::lstat(file.constData(), &entry) == 0 && ::stat(dir.constData(), &parent) == 0 && (parent.st_mode & S_ISVTX) &&
        us != 0 && entry.st_uid != us && parent.st_uid != us)
        throw noAccess(QStringLiteral("он принадлежит другому пользователю, а в папке «%1» заменять файлы могут только "
                                      "их владельцы")
                           .arg(folder));
    if (::faccessat(AT_FDCWD, file.constData(), W_OK, AT_EACCESS) != 0)
        throw noAccess(QStringLiteral("он только для чтения (%1)").arg(systemText(errno)));
}

QStringList findWorkbooks(const QString& folder)
{
    const QDir dir(folder.isEmpty() ? QStringLiteral("/") : folder);
    // Every entry of the name, not only files: an entry that is no file is told only when there
    // is no file, instead of the run taking the workbook for missing and offering to make a new one.
    const QStringList names = dir.entryList({report::layout::FilePattern},
                                            QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    struct Found {
        QString name;
        qint64 day;      // the date in the name as a Julian day; lowest where the name holds none
        qint64 written;  // the modification time, nanoseconds since 1970
    };
    std::vector<Found> found;
    QString odd;  // the first entry that is no file, as told
    for (const QString& name : names) {
        const QString path = inFolder(folder, name);
        if (const QString kind = workbook::notAFile(path); !kind.isEmpty()) {
            if (odd.isEmpty()) odd = QStringLiteral("«%1» — не файл Формуляра, а %2").arg(path, kind);
            continue;
        }
        const QDate date = dateInName(name);
        struct stat st {};
        found.push_back({name, date.isValid() ? date.toJulianDay() : std::numeric_limits<qint64>::min(),
                         ::stat(QFile::encodeName(path).constData(), &st) == 0 ? identityOf(st).modifiedNs : 0});
    }
    if (found.empty() && !odd.isEmpty())
        throw Error(err::PathFileAccess,
                    odd + QStringLiteral(". Отчёт не сформирован: ничего не создано и не изменено."));
    // Dates in names sort by time only when read: by name "05.01.2027" comes before "31.12.2026".
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return std::tie(a.day, a.written) > std::tie(b.day, b.written);
    });
    QStringList out;
    for (const Found& f : found) out << f.name;
    return out;
}

QString dateTextForFileName(double serial)
{
    QString text = store::dateToText(serial);
    for (QChar& c : text)
        if (QStringView(u"/\\:*?\"<>|").contains(c) || c.unicode() < 0x20) c = u'.';
    return text;
}

void writeWorkbook(workbook::Workbook& book, const QString& current, const FileIdentity& loaded, const QString& target)
{
    const QFileInfo info(target);
    const bool replace = QFileInfo(current) == info;
    const QString failed = QStringLiteral("Не удалось сохранить Формуляр «%1»").arg(target);
    const auto occupied = [&] {
        return Error(
            err::FileExists,
            QStringLiteral("Файл «%1» уже существует. Формуляр не сохранён, ни один файл не изменён.").arg(target));
    };
    if (!replace && info.exists()) throw occupied();

    // The copy is written in a hidden folder of its own beside the target, which also takes
    // LibreOffice's own temporary files ("lu*.tmp", made next to the file it writes). A save cut
    // short (the program killed) leaves only that folder behind: the next save removes it.
    // Everything in the folder is reached through descriptors, never through a name that
    // another user of a shared folder could point elsewhere.
    const QString folder = info.absolutePath();
    const Descriptor folderFd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd.ok()) throw fileError(errno, failed);
    removeStaleFolders(folderFd.get());
    const TemporaryFolder temporary(folderFd.get(), folder, failed);
    const int copyDir = temporary.fd();
    try {
        book.storeCopy(temporary.copyPath());
    } catch (const Error& e) {
        // The spreadsheet reports a full disk as a failure of its own: say what it is. What it
        // wrote so far still lies in the temporary folder, so the room left is what it found:
        // too few bytes, or no new file (no free inode) where the file system counts its files
        // (some count none and report none free).
        struct statvfs fs {};
        const qint64 needed = QFileInfo(current).size();
        if (::fstatvfs(folderFd.get(), &fs) == 0) {
            if (static_cast<qint64>(fs.f_bavail) * static_cast<qint64>(fs.f_frsize) < needed)
                throw Error(err::DiskFull, QStringLiteral("%1: на диске нет места для файла (нужно около %2 КБ).")
                                               .arg(failed)
                                               .arg((needed + 1023) / 1024));
            if (fs.f_files != 0 && fs.f_favail == 0)
                throw Error(err::DiskFull, QStringLiteral("%1: на диске нет места для нового файла: в файловой "
                                                          "системе кончились индексные дескрипторы (inode).")
                                               .arg(failed));
        }
        throw Error(e.number(), QString(e.text()).replace(temporary.copyPath(), temporary.shownCopyPath()));
    }
    const QByteArray oldPath = QFile::encodeName(current), to = QFile::encodeName(target);
    {
        const Descriptor copy(::openat(copyDir, CopyName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!copy.ok()) throw fileError(errno, failed);
        takePermissions(copy.get(), oldPath);
        if (::fsync(copy.get()) != 0) throw fileError(errno, failed);
    }

    // Another program may have saved the workbook while the report was being made: then its
    // version stays and ours is dropped. A workbook deleted meanwhile loses nothing.
    const auto changed = [&](int dir, const char* path) {
        struct stat now {};
        return ::fstatat(dir, path, &now, 0) == 0 && identityOf(now) != loaded;
    };
    const auto changedMeanwhile = [&] {
        return Error(err::PathFileAccess,
                     QStringLiteral("Формуляр «%1» изменила другая программа, пока формировался отчёт. Отчёт не "
                                    "сохранён, формуляр оставлен таким, каким его сохранила та программа. "
                                    "Сформируйте отчёт ещё раз.")
                         .arg(current));
    };
    if (changed(AT_FDCWD, oldPath.constData())) throw changedMeanwhile();

    // The old name takes the new content and the temporary copy the old one in one step; the
    // old content goes with the temporary folder. What the exchange took away is checked once
    // more: a save by another program in the instant since the check above goes back under its
    // name. When the workbook moves, the old name is then renamed to the new one. Killed before
    // the exchange, the folder holds the old workbook; between the two steps, the new one under
    // the old name (the next run finds it, writes the date's rows again and moves it); after,
    // the new one under the new name. The new name is checked first, so that nothing changes
    // when it is taken.
    if (!replace && QFileInfo::exists(target)) throw occupied();
    const auto exchange = [&] {
        return ::renameat2(copyDir, CopyName, AT_FDCWD, oldPath.constData(), RENAME_EXCHANGE) == 0;
    };
    if (exchange()) {
        if (changed(copyDir, CopyName)) {
            exchange();
            throw changedMeanwhile();
        }
        if (const int rc = replace ? 0 : renameNoReplace(AT_FDCWD, oldPath.constData(), to.constData()); rc != 0) {
            // Taken after all (another program made it meanwhile) or not allowed: the old
            // workbook goes back under its name.
            const bool restored = exchange();
            throw rc == EEXIST && restored ? occupied() : fileError(rc, failed);
        }
        syncFolder(folderFd.get(), failed);
        return;
    }
    // No exchange here: the new file replaces the old one by a rename.
    if (replace) {
        if (::renameat(copyDir, CopyName, AT_FDCWD, to.constData()) != 0) throw fileError(errno, failed);
        syncFolder(folderFd.get(), failed);
        return;
    }

    // The file system cannot exchange two names (some shares cannot), or the old file cannot be
    // moved (immutable, or gone): the new file goes to the new name, and only once it is durable
    // there is the old one deleted. A kill between the two leaves both, nothing is lost.
    if (const int rc = renameNoReplace(copyDir, CopyName, to.constData()); rc != 0)
        throw rc == EEXIST ? occupied() : fileError(rc, failed);
    syncFolder(folderFd.get(), failed);
    if (::unlink(oldPath.constData()) != 0 && errno != ENOENT)
        throw Error(err::PathFileAccess,
                    QStringLiteral("Формуляр сохранён как «%1», но прежний файл «%2» удалить не удалось.")
                        .arg(target, current));
}

}  // namespace kpi::report
