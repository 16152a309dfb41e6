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

FileIdentity identityOf(const struct stat& st)
{
    return {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino), static_cast<qint64>(st.st_size),
            static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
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

void writeWorkbook(workbook::Workbook& book, const QString& current, const FileIdentity& loaded, const QString& target)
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
    const QByteArray oldPath = QFile::encodeName(current);
    struct stat old {};
    if (::stat(oldPath.constData(), &old) == 0)
        ::chmod(from.constData(), old.st_mode & 07777);  // best effort: the share may not allow it
    sync(temporaryPath, false, failed);

    // Another program may have saved the workbook while the report was being made: then its
    // version stays and ours is dropped. A workbook deleted meanwhile loses nothing.
    const auto changed = [&](const QByteArray& path) {
        struct stat now {};
        return ::stat(path.constData(), &now) == 0 && identityOf(now) != loaded;
    };
    const auto changedMeanwhile = [&] {
        return Error(err::PathFileAccess,
                     QStringLiteral("Формуляр «%1» изменила другая программа, пока формировался отчёт. Отчёт не "
                                    "сохранён, формуляр оставлен таким, каким его сохранила та программа. "
                                    "Сформируйте отчёт ещё раз.")
                         .arg(current));
    };
    if (changed(oldPath))
        throw changedMeanwhile();

    // The old name takes the new content and the temporary path the old one in one step; the
    // old content goes with the temporary folder. What the exchange took away is checked once
    // more: a save by another program in the instant since the check above goes back under its
    // name. When the workbook moves, the old name is then renamed to the new one. Killed before
    // the exchange, the folder holds the old workbook; between the two steps, the new one under
    // the old name (the next run finds it, writes the date's rows again and moves it); after,
    // the new one under the new name. The new name is checked first, so that nothing changes
    // when it is taken.
    if (!replace && QFileInfo::exists(target))
        throw occupied();
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, oldPath.constData(), RENAME_EXCHANGE) == 0) {
        const auto exchangeBack = [&] {
            return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, oldPath.constData(), RENAME_EXCHANGE) == 0;
        };
        if (changed(from)) {
            exchangeBack();
            throw changedMeanwhile();
        }
        if (const int rc = replace ? 0 : renameNoReplace(oldPath, to); rc != 0) {
            // Taken after all (another program made it meanwhile) or not allowed: the old
            // workbook goes back under its name.
            const bool restored = exchangeBack();
            throw rc == EEXIST && restored ? occupied() : fileError(rc, failed);
        }
        sync(folder, true, failed);
        return;
    }
    // No exchange here: the new file replaces the old one by a rename.
    if (replace) {
        if (::rename(from.constData(), to.constData()) != 0)
            throw fileError(errno, failed);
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
