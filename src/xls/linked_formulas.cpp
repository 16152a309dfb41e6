#include "xls/linked_formulas.h"

#include "xls/bytes.h"
#include "xls/declined.h"
#include "xls/formula_rows.h"
#include "xls/globals.h"
#include "xls/record_dump.h"
#include "xls/sheet_row_records.h"

namespace kpi::xls {

namespace {

constexpr std::uint16_t Ai = 0x1051;  // a chart's series: its name, values, categories

// Where a record's formula stands in its body: the offset of its size (cce), the tokens follow.
std::optional<qsizetype> formulaSizeAt(std::uint16_t type)
{
    switch (type) {
    case rt::Formula: return 20;
    case rt::Array: return 12;
    case Ai: return 6;
    default: return std::nullopt;
    }
}

}  // namespace

LinkedFormulas::LinkedFormulas(RecordList records, std::vector<Substream> substreams, const Globals& globals)
    : records_(records), substreams_(std::move(substreams)), globals_(globals)
{
}

std::function<void()> LinkedFormulas::plan(const RowEdit& edit)
{
    std::map<std::size_t, QByteArray> written;
    for (const Substream& s : substreams_) {
        for (std::size_t i = s.first; i < s.end; ++i) {
            const Record r = records_[i];
            if (const std::optional<QString> reason = otherSheetRefusal(r)) throw declined(*reason);
            const std::optional<qsizetype> sizeAt = formulaSizeAt(r.type());
            if (!sizeAt) continue;
            const auto found = written_.find(i);
            QByteArray record = found != written_.end() ? found->second : r.bytes().toByteArray();
            const QByteArrayView body = QByteArrayView(record).sliced(4);
            if (body.size() < *sizeAt + 2)
                throw damaged(QStringLiteral("запись %1 короче своих полей").arg(recordName(r.type())));
            const qsizetype cce = get16(body, *sizeAt);
            if (4 + *sizeAt + 2 + cce > record.size() - r.continueRecords().size())
                throw damaged(QStringLiteral("формула записи %1 длиннее записи").arg(recordName(r.type())));
            FormulaSite site;
            site.kind = FormulaSite::Kind::OtherSheet;
            site.where = r.type() == rt::Formula
                             ? QStringLiteral("ячейка %1 другого листа").arg(cellName(get16(body, 0), get16(body, 2)))
                             : QStringLiteral("запись %1 другого листа").arg(recordName(r.type()));
            QByteArray rgce = record.mid(4 + *sizeAt + 2, cce);
            if (!moveRowReferences(rgce, edit, site, globals_)) continue;
            record.replace(4 + *sizeAt + 2, cce, rgce);
            written[i] = record;
        }
    }
    return [this, written = std::move(written)] {
        for (const auto& [i, record] : written) written_[i] = record;
    };
}

QByteArrayView LinkedFormulas::bytes(std::size_t i) const
{
    const auto found = written_.find(i);
    return found != written_.end() ? QByteArrayView(found->second) : records_[i].bytes();
}

bool LinkedFormulas::changed(const Substream& s) const
{
    const auto at = written_.lower_bound(s.first);
    return at != written_.end() && at->first < s.end;
}

}  // namespace kpi::xls
