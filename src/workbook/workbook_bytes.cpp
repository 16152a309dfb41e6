#include "workbook/workbook_bytes.h"

#include "common/error.h"

#include <QFile>
#include <QFileInfo>

namespace kpi::workbook {

QByteArray readWorkbookBytes(const QString& path, const QString& what)
{
    const auto refuse = [&](const QString& reason) {
        return kpi::Error(kpi::err::SpreadsheetFailure, QStringLiteral("%1: %2.").arg(what, reason));
    };
    const QFileInfo info(path);
    if (!info.isFile()) throw refuse(QStringLiteral("файл не найден"));
    // LibreOffice opens an empty file as a new, empty document: no workbook to fill and save over.
    if (info.size() == 0) throw refuse(QStringLiteral("файл пуст"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw refuse(file.error() == QFileDevice::PermissionsError ? QStringLiteral("нет доступа к файлу")
                                                                   : QStringLiteral("файл не читается"));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) throw refuse(QStringLiteral("файл не читается"));
    return bytes;
}

}  // namespace kpi::workbook
