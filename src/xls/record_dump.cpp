// The record dump: the names of the record types (record_types.h) and the fields of the records
// that say most about a workbook's layout and cells.
#include "xls/record_dump.h"

#include "xls/bytes.h"
#include "xls/record_types.h"
#include "xls/rk_number.h"

#include <QHash>
#include <QLocale>
#include <QStringList>
#include <cstring>

namespace kpi::xls {

namespace {

QString number(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// Row, column and XF index, the start of every cell record.
QString cell(QByteArrayView d)
{
    return QStringLiteral("%1 xf %2").arg(cellName(get16(d, 0), get16(d, 2))).arg(get16(d, 4));
}

QString bofFields(QByteArrayView d)
{
    static const QHash<std::uint16_t, QString> kinds = {
        {0x0005, "globals"}, {0x0006, "VB module"}, {0x0010, "worksheet"}, {0x0020, "chart"}, {0x0040, "macro sheet"}};
    const std::uint16_t kind = get16(d, 2);
    return QStringLiteral("version 0x%1 %2 build %3 year %4")
        .arg(get16(d, 0), 4, 16, QLatin1Char('0'))
        .arg(kinds.value(kind, QStringLiteral("0x%1").arg(kind, 4, 16, QLatin1Char('0'))))
        .arg(get16(d, 4))
        .arg(get16(d, 6));
}

QString boundSheetFields(QByteArrayView d)
{
    static const QHash<int, QString> kinds = {{0, "worksheet"}, {1, "macro sheet"}, {2, "chart"}, {6, "VB module"}};
    static const QStringList states = {"visible", "hidden", "very hidden", "state 3"};
    const int count = static_cast<unsigned char>(d[6]);
    const bool wide = d[7] & 1;
    QString name;
    for (int i = 0; i < count && 8 + (i + 1) * (wide ? 2 : 1) <= d.size(); ++i)
        name.append(wide ? QChar(get16(d, 8 + 2 * i)) : QChar(static_cast<unsigned char>(d[8 + i])));
    const int kind = static_cast<unsigned char>(d[5]);
    return QStringLiteral("position %1 %2 %3 name \"%4\"")
        .arg(get32(d, 0))
        .arg(kinds.value(kind, QStringLiteral("type %1").arg(kind)), states[d[4] & 3], name);
}

QString formulaFields(QByteArrayView d)
{
    QString result;
    if (get16(d, 12) != 0xFFFF) {
        result = number(getDouble(d, 6));
    } else {
        switch (static_cast<unsigned char>(d[6])) {
        case 0: result = QStringLiteral("text (in the STRING record)"); break;
        case 1: result = d[8] ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); break;
        case 2:
            result = QStringLiteral("error 0x%1").arg(static_cast<unsigned char>(d[8]), 2, 16, QLatin1Char('0'));
            break;
        case 3: result = QStringLiteral("empty text"); break;
        default: result = QStringLiteral("result type %1").arg(static_cast<unsigned char>(d[6]));
        }
    }
    return QStringLiteral("%1 result %2 formula %3 bytes").arg(cell(d), result).arg(get16(d, 20));
}

// The fields of the records this dump understands, "" for the others and for records shorter
// than their fields.
QString fields(const Record& r)
{
    const QByteArrayView d = r.data();
    switch (r.type()) {
    case rt::Bof: return d.size() >= 8 ? bofFields(d) : QString();
    case rt::BoundSheet: return d.size() >= 8 ? boundSheetFields(d) : QString();
    case rt::Sst:
        return d.size() >= 8 ? QStringLiteral("total %1 unique %2").arg(get32(d, 0)).arg(get32(d, 4)) : QString();
    case rt::Dimensions:
        return d.size() >= 12 ? QStringLiteral("rows %1-%2 columns %3-%4 (first, past the last)")
                                    .arg(get32(d, 0))
                                    .arg(get32(d, 4))
                                    .arg(get16(d, 8))
                                    .arg(get16(d, 10))
                              : QString();
    case rt::Row:
        return d.size() >= 8 ? QStringLiteral("row %1 columns %2-%3 height %4")
                                   .arg(get16(d, 0) + 1)
                                   .arg(get16(d, 2))
                                   .arg(get16(d, 4))
                                   .arg(get16(d, 6) & 0x7FFF)
                             : QString();
    case rt::LabelSst: return d.size() >= 10 ? QStringLiteral("%1 string %2").arg(cell(d)).arg(get32(d, 6)) : QString();
    case rt::Number:
        return d.size() >= 14 ? QStringLiteral("%1 value %2").arg(cell(d), number(getDouble(d, 6))) : QString();
    case rt::Rk:
        return d.size() >= 10 ? QStringLiteral("%1 value %2").arg(cell(d), number(rkValue(get32(d, 6)))) : QString();
    case rt::Formula: return d.size() >= 22 ? formulaFields(d) : QString();
    default: return {};
    }
}

}  // namespace

QString recordName(std::uint16_t type)
{
    if (const RecordType* t = recordType(type)) return QString::fromLatin1(t->name.data(), qsizetype(t->name.size()));
    return QStringLiteral("0x%1").arg(type, 4, 16, QLatin1Char('0'));
}

QString cellName(std::uint32_t row, std::uint32_t column)
{
    QString letters;
    for (std::uint32_t c = column + 1; c > 0; c = (c - 1) / 26) letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(row + 1);
}

void dumpRecords(const RecordStream& stream, QTextStream& out)
{
    auto line = [&](qsizetype offset, std::uint16_t type, qsizetype length, const QString& what) {
        out << QStringLiteral("%1 %2 %3 %4")
                   .arg(offset, 8)
                   .arg(type, 4, 16, QLatin1Char('0'))
                   .arg(recordType(type) ? recordName(type) : QStringLiteral("?"), -20)
                   .arg(length, 5);
        if (!what.isEmpty()) out << "  " << what;
        out << '\n';
    };
    for (const Record& r : stream.records()) {
        qsizetype at = stream.offsetOf(r);
        line(at, r.type(), r.data().size(), fields(r));
        at += 4 + r.data().size();
        for (QByteArrayView c : r.continues()) {
            line(at, rt::Continue, c.size(), {});
            at += 4 + c.size();
        }
    }
    const QByteArrayView tail = stream.tail();
    if (!tail.isEmpty())
        out << QStringLiteral("%1 %2 bytes after the last EOF\n")
                   .arg(tail.data() - stream.records().front().bytes().data(), 8)
                   .arg(tail.size());
}

}  // namespace kpi::xls
