#include "report/workbook_file.h"

#include "common/error.h"
#include "store/value.h"
#include "workbook/layout.h"
#include "workbook/spreadsheet.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace kpi::report {

namespace {

QString systemText(int errorNumber)
{
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

Error fileError(int errorNumber, const QString& what)
{
    int number = err::PathFileAccess;
    if (errorNumber == EACCES || errorNumber == EPERM || errorNumber == EROFS)
        number = err::PermissionDenied;
    else if (errorNumber == ENOSPC || errorNumber == EDQUOT)
        number = err::DiskFull;
    return Error(number, QStringLiteral("%1: %2.").arg(what, systemText(errorNumber)));
}

// Flushes a file or a folder to the disk.
void sync(const QString& path, bool folder, const QString& what)
{
    const int fd = ::open(QFile::encodeName(path).constData(), (folder ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw fileError(errno, what);
    const int rc = ::fsync(fd);
    const int saved = errno;
    ::close(fd);
    // Some file systems (shares among them) cannot sync a folder; the rename is done regardless.
    if (rc != 0 && !(folder && (saved == EINVAL || saved == EBADF)))
        throw fileError(saved, what);
}

// Moves from onto to, failing with EEXIST when to exists.
int renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // The file system cannot rename without replacing: a hard link fails on an existing name too.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return 0;
    }
    if (errno == EEXIST || (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP))
        return errno;
    // Neither (some shares): test, then rename.
    if (QFileInfo::exists(QFile::decodeName(to)))
        return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

}  // namespace

QString inFolder(const QString& folder, const QString& name)
{
    return (folder.endsWith(u'/') ? folder : folder + u'/') + name;
}

QString findWorkbook(const QString& folder)
{
    const QDir dir(folder.isEmpty() ? QStringLiteral("/") : folder);
    const QStringList names =
        dir.entryList({workbook::layout::FilePattern}, QDir::Files, QDir::Name);
    return names.isEmpty() ? QString() : names.first();
}

QString dateTextForFileName(double serial)
{
    QString text = store::dateToText(serial);
    for (QChar& c : text)
        if (QStringView(u"/\\:*?\"<>|").contains(c) || c.unicode() < 0x20)
            c = u'.';
    return text;
}

void writeWorkbook(workbook::Workbook& book, const QString& current, const QString& target)
{
    const QFileInfo info(target);
    const bool replace = QFileInfo(current) == info;
    const QString failed = QStringLiteral("Не удалось сохранить Формуляр «%1»").arg(target);
    const auto occupied = [&] {
        return Error(err::FileExists,
                     QStringLiteral("Файл «%1» уже существует. Формуляр не сохранён, ни один файл не изменён.").arg(target));
    };
    if (!replace && info.exists())
        throw occupied();

    // The copy is written in a hidden folder of its own beside the target, which also takes
    // LibreOffice's own temporary files ("lu*.tmp", made next to the file it writes). A save cut
    // short (the program killed) leaves only that folder behind: the next save removes it.
    const QString folder = info.absolutePath();
    for (const QString& stale : QDir(folder).entryList({QStringLiteral(".kpi-save-*")}, QDir::Dirs | QDir::Hidden))
        QDir(folder + u'/' + stale).removeRecursively();
    QByteArray pattern = QFile::encodeName(folder + QStringLiteral("/.kpi-save-XXXXXX"));
    if (!::mkdtemp(pattern.data()))
        throw fileError(errno, failed);
    const QString temporaryFolder = QFile::decodeName(pattern);
    const auto removeTemporaryFolder = qScopeGuard([&] { QDir(temporaryFolder).removeRecursively(); });
    const QString temporaryPath = temporaryFolder + QStringLiteral("/workbook.xls");
    const QByteArray from = QFile::encodeName(temporaryPath), to = QFile::encodeName(target);
    try {
        book.storeCopy(temporaryPath);
    } catch (const Error&) {
        // The spreadsheet reports a full disk as a failure of its own: say what it is. What it
        // wrote so far still lies in the temporary folder, so the room left is what it found.
        struct statvfs fs {};
        const qint64 needed = QFileInfo(current).size();
        if (::statvfs(QFile::encodeName(folder).constData(), &fs) == 0 &&
            static_cast<qint64>(fs.f_bavail) * static_cast<qint64>(fs.f_frsize) < needed)
            throw Error(err::DiskFull, QStringLiteral("%1: на диске нет места для файла (нужно около %2 КБ).")
                                           .arg(failed)
                                           .arg((needed + 1023) / 1024));
        throw;
    }
    struct stat old {};
    if (::stat(QFile::encodeName(current).constData(), &old) == 0)
        ::chmod(from.constData(), old.st_mode & 07777);  // best effort: the share may not allow it
    sync(temporaryPath, false, failed);
    if (replace) {
        if (::rename(from.constData(), to.constData()) != 0)
            throw fileError(errno, failed);
        sync(folder, true, failed);
        return;
    }

    // The move to the new name never shows two workbooks: the old name takes the new content
    // and the temporary path the old one in one step, then the old name is renamed to the new
    // one. Killed before the exchange, the folder holds the old workbook; between the two steps,
    // the new one under the old name (the next run finds it, writes the date's rows again and
    // moves it); after, the new one under the new name. The old content goes with the temporary
    // folder. The new name is checked first, so that nothing changes when it is taken.
    if (QFileInfo::exists(target))
        throw occupied();
    const QByteArray oldPath = QFile::encodeName(current);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, oldPath.constData(), RENAME_EXCHANGE) == 0) {
        if (const int rc = renameNoReplace(oldPath, to); rc != 0) {
            // Taken after all (another program made it meanwhile) or not allowed: the old
            // workbook goes back under its name.
            const bool restored =
                ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, oldPath.constData(), RENAME_EXCHANGE) == 0;
            throw rc == EEXIST && restored ? occupied() : fileError(rc, failed);
        }
        sync(folder, true, failed);
        return;
    }

    // The file system cannot exchange two names (some shares cannot), or the old file cannot be
    // moved (immutable, or gone): the new file goes to the new name, and only once it is durable
    // there is the old one deleted. A kill between the two leaves both, nothing is lost.
    if (const int rc = renameNoReplace(from, to); rc != 0)
        throw rc == EEXIST ? occupied() : fileError(rc, failed);
    sync(folder, true, failed);
    if (::unlink(oldPath.constData()) != 0 && errno != ENOENT)
        throw Error(err::PathFileAccess,
                    QStringLiteral("Формуляр сохранён как «%1», но прежний файл «%2» удалить не удалось.")
                        .arg(target, current));
}

}  // namespace kpi::report
