#include "workbook/workbook_bytes.h"

#include "common/error.h"

#include <QFileInfo>

namespace kpi::workbook {
namespace {

kpi::Error refusal(const QString& what, const QString& reason)
{
    return kpi::Error(kpi::err::SpreadsheetFailure, QStringLiteral("%1: %2.").arg(what, reason));
}

}  // namespace

kpi::Error unreadableWorkbook(const QString& what)
{
    return refusal(what, QStringLiteral("файл не читается"));
}

std::unique_ptr<QFile> openWorkbookFile(const QString& path, const QString& what)
{
    const QFileInfo info(path);
    if (!info.isFile()) throw refusal(what, QStringLiteral("файл не найден"));
    // LibreOffice opens an empty file as a new, empty document: no workbook to fill and save over.
    if (info.size() == 0) throw refusal(what, QStringLiteral("файл пуст"));
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        throw file->error() == QFileDevice::PermissionsError ? refusal(what, QStringLiteral("нет доступа к файлу"))
                                                             : unreadableWorkbook(what);
    return file;
}

QByteArray readWorkbookBytes(const QString& path, const QString& what)
{
    const std::unique_ptr<QFile> file = openWorkbookFile(path, what);
    const QByteArray bytes = file->readAll();
    if (file->error() != QFileDevice::NoError) throw unreadableWorkbook(what);
    return bytes;
}

}  // namespace kpi::workbook
