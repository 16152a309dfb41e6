#include "xls/rows/linked_formulas.h"

#include "xls/declined.h"
#include "xls/rows/sheet_row_records.h"

namespace kpi::xls {

LinkedFormulas::LinkedFormulas(RecordList records, std::vector<Substream> substreams, const SheetReferences& sheets)
    : records_(records), substreams_(std::move(substreams)), sheets_(sheets)
{
}

std::function<void()> LinkedFormulas::plan(const RowEdit& edit)
{
    std::map<std::size_t, QByteArray> written;
    for (const Substream& s : substreams_) {
        for (std::size_t i = s.first; i < s.end; ++i) {
            const Record r = records_[i];
            if (const std::optional<QString> reason = otherSheetRefusal(r)) throw declined(*reason);
            if (std::optional<QByteArray> moved = movedFormulaRecord(r, bytes(i), FormulaSite::Kind::OtherSheet,
                                                                     QStringLiteral("другого листа"), edit, sheets_))
                written[i] = std::move(*moved);
        }
    }
    // The records written before that the edit did not write again join the new ones: the
    // entries move between the maps, nothing is copied.
    return [this, written = std::move(written)]() mutable {
        written.merge(written_);
        written_ = std::move(written);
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
