#include "workbook/xls_workbook.h"

#include "common/error.h"
#include "common/file_failures.h"
#include "xls/comparing_device.h"
#include "xls/compound_file.h"

#include <QBuffer>
#include <QFile>
#include <QScopeGuard>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kpi::workbook {
namespace {

[[noreturn]] void fail(const QString& what, const QString& reason)
{
    throw kpi::Error(kpi::err::SpreadsheetFailure, QStringLiteral("%1: %2.").arg(what, reason));
}

QString unreadable()
{
    return QStringLiteral("записанный файл не читается");
}

QString differs(const QString& stream)
{
    return QStringLiteral("записанный файл читается не таким, каким был записан (поток %1)").arg(stream);
}

// A device writing to an open file descriptor, keeping the errno of a failed write.
class DescriptorDevice : public QIODevice {
public:
    explicit DescriptorDevice(int fd) : fd_(fd) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    int failure() const { return failure_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        for (qint64 written = 0; written < size;) {
            const ssize_t n = ::write(fd_, data + written, std::size_t(size - written));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failure_ = n < 0 ? errno : ENOSPC;
                return -1;
            }
            written += n;
        }
        return size;
    }

private:
    int fd_;
    int failure_ = 0;
};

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

// Reads the file at path back and fails the save unless it holds the container meant with the
// Workbook stream of the layout. That stream, where it lies in sectors of its own, is not read
// but compared with the file where it lies as the workbook writes it again from the layout,
// which holds the first sheet as written: every byte meant is compared, none written twice.
void checkWritten(const QString& what, const QString& path, const xls::EditableWorkbookFile& meant,
                  const xls::Workbook::Layout& layout)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) fail(what, unreadable());
    std::vector<xls::CompoundFile::Extent> extents;
    xls::CompoundFile read = [&] {
        try {
            return xls::CompoundFile::read(file, meant.stream, extents);
        } catch (const kpi::Error& e) {
            if (e.number() == kpi::err::PathFileAccess) fail(what, unreadable());
            fail(what, QStringLiteral("записанный файл не читается как книга (%1)").arg(e.text()));
        }
    }();
    // A Workbook stream short enough for the mini stream was read; it is compared below, as the
    // one left in the file is.
    QByteArray inMiniStream;
    if (const QByteArray* stream = read.stream(meant.stream)) {
        inMiniStream = *stream;
        read.replaceStream(meant.stream, {});
    }
    const QString difference = firstDifference(meant.container.root(), read.root(), {});
    if (!difference.isEmpty()) fail(what, differs(difference));

    QBuffer miniStreamBytes(&inMiniStream);
    miniStreamBytes.open(QIODevice::ReadOnly);
    const bool inFile = !extents.empty();
    if (!inFile) extents.push_back({0, inMiniStream.size()});
    qint64 size = 0;
    for (const xls::CompoundFile::Extent& e : extents) size += e.size;
    const QString stream = QLatin1Char('/') + meant.stream;
    if (size != layout.size) fail(what, differs(stream));
    xls::ComparingDevice comparing(inFile ? static_cast<QIODevice&>(file) : miniStreamBytes, std::move(extents));
    const bool same = meant.workbook.write(layout, comparing) && comparing.allSame();
    if (comparing.unreadable()) fail(what, unreadable());
    if (!same) fail(what, differs(stream));
}

}  // namespace

void writeFile(const QString& path, const FileFill& fill)
{
    const QString what = QStringLiteral("Не удалось сохранить книгу «%1»").arg(path);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) fail(what, reasonOfSystemError(errno));
    auto closeFile = qScopeGuard([&] { ::close(fd); });
    DescriptorDevice device(fd);
    if (!fill(device)) fail(what, reasonOfSystemError(device.failure()));
    closeFile.dismiss();
    if (::close(fd) != 0) fail(what, reasonOfSystemError(errno));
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
    const bool existed = ::access(name.constData(), F_OK) == 0;
    auto removeMade = qScopeGuard([&] {
        if (!existed) ::unlink(name.constData());  // a failed save leaves no new file behind
    });
    const xls::Workbook::Layout layout = file_.workbook.layout();  // the first sheet written anew, once
    write_(path, [&](QIODevice& out) { return file_.write(layout, out); });
    checkWritten(what, path, file_, layout);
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

QString XlsWorkbook::editedBy() const
{
    return QStringLiteral("движок Excel 97-2003");
}

}  // namespace kpi::workbook
