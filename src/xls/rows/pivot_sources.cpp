#include "xls/rows/pivot_sources.h"

#include "xls/bytes.h"
#include "xls/declined.h"
#include "xls/record_dump.h"
#include "xls/record_reader.h"
#include "xls/record_types.h"

namespace kpi::xls {

namespace {

using record_types::numberOf;
constexpr std::uint16_t SxStreamId = numberOf("SXSTREAMID");
constexpr std::uint16_t SxVs = numberOf("SXVS");
constexpr std::uint16_t DConRef = numberOf("DCONREF");
constexpr std::uint16_t SheetSource = 0x0001;  // SXVS: the source is a range of a sheet
constexpr char16_t ThisWorkbook = 0x0002;      // DCONREF's stFile: a sheet of this workbook, its name follows
constexpr qsizetype RefSize = 6;               // DCONREF's range: first and last row, first and last column

// A DCONREF's range, and the sheet of this workbook it is on (empty for another workbook's).
struct Source {
    RowSpan rows;
    std::uint8_t firstColumn = 0, lastColumn = 0;
    QString sheet;

    QString name(RowSpan r) const
    {
        return QStringLiteral("%1!%2:%3").arg(sheet, cellName(r.first, firstColumn), cellName(r.last, lastColumn));
    }
};

Source readSource(const Record& r)
{
    RecordReader in(r);
    Source s;
    s.rows.first = in.u16();
    s.rows.last = in.u16();
    s.firstColumn = in.u8();
    s.lastColumn = in.u8();
    const std::uint16_t length = in.u16();
    const QString file = in.characters(length, in.u8() & 1);
    if (!file.isEmpty() && file[0] == ThisWorkbook) s.sheet = file.mid(1);
    return s;
}

}  // namespace

std::vector<std::pair<std::size_t, QByteArray>> movedPivotSources(const std::vector<Record>& records,
                                                                  const std::map<std::size_t, QByteArray>& rewritten,
                                                                  const RowEdit& edit, const QString& sheetName)
{
    std::vector<std::pair<std::size_t, QByteArray>> out;
    std::uint16_t kind = 0;  // the SXVS of the cache whose records these are
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::uint16_t type = records[i].type();
        if (type == SxStreamId) kind = 0;
        if (type == SxVs) kind = RecordReader(records[i]).u16();
        if (type != DConRef) continue;
        const auto written = rewritten.find(i);
        const Record r = written != rewritten.end() ? Record(QByteArrayView(written->second)) : records[i];
        const Source s = readSource(r);
        if (s.sheet.compare(sheetName, Qt::CaseInsensitive) != 0) continue;
        if (kind != SheetSource)
            throw declined(
                QStringLiteral("Источник данных сводной таблицы — несколько диапазонов консолидации, среди них %1: "
                               "такой источник при вставке и удалении строк не переносится")
                    .arg(s.name(s.rows)));
        if (s.rows.first > s.rows.last || r.data().size() < RefSize)
            throw damaged(QStringLiteral("источник данных сводной таблицы (%1) не диапазон").arg(s.name(s.rows)));
        const std::optional<RowSpan> moved = edit.rows(s.rows);
        if (!moved && !edit.insert)
            throw declined(
                QStringLiteral("Удаляемые строки — весь источник данных сводной таблицы (%1)").arg(s.name(s.rows)));
        if (!moved)
            throw declined(
                QStringLiteral("После вставки строк источник данных сводной таблицы (%1) ушёл бы за последнюю строку "
                               "листа %2")
                    .arg(s.name(s.rows))
                    .arg(RowEdit::LastRow + 1));
        if (moved->first == s.rows.first && moved->last == s.rows.last) continue;
        QByteArray bytes = r.bytes().toByteArray();
        put16(bytes, RecordHeaderSize, std::uint16_t(moved->first));
        put16(bytes, RecordHeaderSize + 2, std::uint16_t(moved->last));
        out.emplace_back(i, std::move(bytes));
    }
    return out;
}

}  // namespace kpi::xls
