// What a file that is no compound file is, told from its first bytes, so that a user who saved
// the workbook in another format reads what it is instead of "damaged".
#include "xls/bytes.h"
#include "xls/declined.h"
#include "xls/record_types.h"

#include <QByteArray>

namespace kpi::xls {
namespace {

const QByteArrayView ZipLocalFile("PK\x03\x04", 4);
constexpr qsizetype ZipNameLengthAt = 26, ZipExtraLengthAt = 28, ZipNameAt = 30;

// The first entry of a ZIP archive: its name and the bytes after its header (an OpenDocument
// file's first entry, "mimetype", is stored uncompressed).
struct ZipEntry {
    QByteArrayView name;
    QByteArrayView data;
};
ZipEntry firstZipEntry(QByteArrayView start)
{
    if (start.size() < ZipNameAt) return {};
    const qsizetype nameLength = get16(start, ZipNameLengthAt);
    const qsizetype dataAt = ZipNameAt + nameLength + get16(start, ZipExtraLengthAt);
    if (ZipNameAt + nameLength > start.size()) return {};
    return {start.sliced(ZipNameAt, nameLength), dataAt <= start.size() ? start.sliced(dataAt) : QByteArrayView()};
}

QString zipFormat(QByteArrayView start)
{
    const ZipEntry first = firstZipEntry(start);
    if (first.name == QByteArrayView("mimetype")) {
        if (first.data.startsWith(QByteArrayView("application/vnd.oasis.opendocument.spreadsheet")))
            return QStringLiteral("это таблица OpenDocument (.ods)");
        return QStringLiteral("это документ OpenDocument");
    }
    // Office Open XML: Excel writes its content types first, LibreOffice its relations.
    if (first.name == QByteArrayView("[Content_Types].xml") || first.name.startsWith(QByteArrayView("_rels/")) ||
        first.name.startsWith(QByteArrayView("xl/")) || first.name.startsWith(QByteArrayView("docProps/")))
        return QStringLiteral("это книга Excel 2007 и новее (.xlsx)");
    return QStringLiteral("это архив ZIP");
}

// A BIFF2, 3 or 4 worksheet of its own, outside any compound file, starts with its BOF.
bool olderExcelSheet(QByteArrayView start)
{
    if (start.size() < 4) return false;
    const std::uint16_t type = get16(start, 0);
    return type == 0x0009 || type == 0x0209 || type == 0x0409 || type == record_types::numberOf("BOF");
}

bool text(QByteArrayView start)
{
    for (char c : start)
        if (c == 0 || (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f'))
            return false;
    return !start.isEmpty();
}

}  // namespace

QString otherFormat(QByteArrayView start)
{
    QString what;
    if (start.startsWith(ZipLocalFile))
        what = zipFormat(start);
    else if (olderExcelSheet(start))
        what = QStringLiteral("это книга Excel 4.0 или более ранняя");
    else if (start.startsWith(QByteArrayView("<?xml")) && start.contains(QByteArrayView("office:document")))
        what = QStringLiteral("это таблица OpenDocument (.fods)");
    else if (text(start))
        what = QStringLiteral("это текстовый файл");
    else
        what = QStringLiteral("это не составной документ");
    return QStringLiteral("Файл не является книгой Excel 97-2003 (.xls): %1; открываются только книги Excel 97-2003")
        .arg(what);
}

}  // namespace kpi::xls
