/*
 * Saves an edited workbook and proves the result by reading it back. save, saveAs and storeCopy
 * all go through store, which serializes the book, hands the bytes to the write function, then
 * compares the file on disk with the container in memory and parses it as a workbook. They differ
 * only in which path they use and whether the book remembers it. Failures carry the path and the
 * reason, and a failed save removes a file it created.
 */
#include "workbook/xls_workbook.h"

#include "common/error.h"
#include "workbook/office_calls.h"
#include "xls/compound_file.h"

#include <QFile>
#include <QScopeGuard>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kpi::workbook {
namespace {

const QString WorkbookStream = QStringLiteral("Workbook");

[[noreturn]] void fail(const QString& what, const QString& reason)
{
    throw kpi::Error(kpi::err::SpreadsheetFailure, QStringLiteral("%1: %2.").arg(what, reason));
}

// The first difference between two storages read from a container, their entries compared in
// order: its path, empty when they hold the same.
QString firstDifference(const xls::CfbEntry& meant, const xls::CfbEntry& read, const QString& path)
{
    // An entry is compared before its children, so the path names the outermost entry that
    // differs. A missing or extra child is reported as its parent, and the root as "/".
    if (meant.kind != read.kind || meant.name != read.name || meant.data != read.data ||
        meant.children.size() != read.children.size())
        return path.isEmpty() ? QStringLiteral("/") : path;
    for (std::size_t i = 0; i < meant.children.size(); ++i) {
        const QString difference =
            firstDifference(meant.children[i], read.children[i], path + QLatin1Char('/') + meant.children[i].name);
        if (!difference.isEmpty()) return difference;
    }
    return {};
}

}  // namespace

void writeFile(const QString& path, const QByteArray& bytes)
{
    const QString what = QStringLiteral("Не удалось сохранить книгу «%1»").arg(path);
    // An existing file is emptied as soon as the open succeeds and is then rewritten in place.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) fail(what, uno::reasonOfSystemError(errno));
    auto closeFile = qScopeGuard([&] { ::close(fd); });
    for (qsizetype written = 0; written < bytes.size();) {
        // write may take fewer bytes than offered: if 4096 of 10000 go out, the next round offers
        // the remaining 5904. An interrupted call is simply repeated.
        const ssize_t n = ::write(fd, bytes.constData() + written, std::size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 sets no errno, so it is reported as a full disk; without this case the
        // loop would never end.
        if (n <= 0) fail(what, uno::reasonOfSystemError(n < 0 ? errno : ENOSPC));
        written += n;
    }
    // The guard must let go first, or a failing close would be followed by a second one on a
    // descriptor number that may already belong to another file. The explicit close is checked
    // because some file systems report write errors only there.
    closeFile.dismiss();
    if (::close(fd) != 0) fail(what, uno::reasonOfSystemError(errno));
}

// first_ keeps references into file_.workbook, so file_ has to be built before it.
XlsWorkbook::XlsWorkbook(xls::EditableWorkbookFile file, QString path, FileWrite write)
    : file_(std::move(file)), path_(std::move(path)), write_(std::move(write)), first_(file_.workbook)
{
}

Sheet& XlsWorkbook::firstSheet()
{
    return first_;
}

void XlsWorkbook::store(const QString& path)
{
    const QString what = QStringLiteral("Не удалось сохранить книгу «%1»").arg(path);
    const QByteArray name = QFile::encodeName(path);
    // Asked before writing, because afterwards the file exists either way.
    const bool existed = ::access(name.constData(), F_OK) == 0;
    auto removeMade = qScopeGuard([&] {
        if (!existed) ::unlink(name.constData());  // a failed save leaves no new file behind
    });
    // The bytes are made before write_ runs, so a book the engine cannot serialize leaves the disk
    // untouched.
    write_(path, file_.write());  // the container now holds the Workbook stream meant

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) fail(what, QStringLiteral("записанный файл не читается"));
    const QByteArray written = file.readAll();
    if (file.error() != QFileDevice::NoError) fail(what, QStringLiteral("записанный файл не читается"));
    file.close();
    try {
        const xls::CompoundFile read = xls::CompoundFile::read(written);
        const QString difference = firstDifference(file_.container.root(), read.root(), {});
        if (!difference.isEmpty())
            fail(what,
                 QStringLiteral("записанный файл читается не таким, каким был записан (поток %1)").arg(difference));
        // Called only for what it throws: equal streams show that the bytes arrived, this shows
        // that they parse as a book with a first sheet. The comparison above has already matched
        // the streams to the container's, so the Workbook stream is there.
        xls::Workbook::read(xls::RecordStream::read(*read.stream(WorkbookStream))).firstSheet();
    } catch (const kpi::Error& e) {
        // The mismatch reported above is thrown inside this same try. Its text already starts with
        // what, so it goes on as it is; the engine's own errors get the prefix here.
        if (e.text().startsWith(what)) throw;
        fail(what, QStringLiteral("записанный файл не читается как книга (%1)").arg(e.text()));
    }
    removeMade.dismiss();
}

void XlsWorkbook::save()
{
    if (path_.isEmpty())
        throw kpi::Error(kpi::err::SpreadsheetFailure,
                         QStringLiteral("Не удалось сохранить книгу: она ещё не сохранялась в файл."));
    store(path_);
}

void XlsWorkbook::saveAs(const QString& path)
{
    store(path);
    // Set only after store succeeds: after a failed saveAs, save() still writes to the old path.
    path_ = path;
}

void XlsWorkbook::storeCopy(const QString& path)
{
    // path_ stays as it was, so later saves do not go to the copy.
    store(path);
}

// Nothing to release: the book lives in memory, and store closes the file before it returns.
void XlsWorkbook::close() {}

}  // namespace kpi::workbook
