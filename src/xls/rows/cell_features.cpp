#include "xls/bytes.h"
#include "xls/rows/record_movers.h"

namespace kpi::xls {

namespace {

// FEAT: FrtHeader (12 bytes), the kind of feature (isf), 5 reserved bytes, the count of its
// ranges (cref), the size of its data (cbFeatData), 2 reserved bytes, its ranges (refs: Ref8U),
// then its data (rgbFeat), which holds no rows for the kinds below.
constexpr qsizetype KindAt = 12, CountAt = 19, RangesAt = 27, RangeSize = 8;
// The kinds: a protected range (its password and title), errors ignored in its cells, the smart
// tags of a cell (one range).
constexpr std::uint16_t Protection = 2, IgnoredErrors = 3, SmartTags = 4;

}  // namespace

std::optional<QByteArray> movedFeature(const Record& r, const RowEdit& edit)
{
    QByteArray body = bodyOf(r);
    if (body.size() < RangesAt) throw tooShort(r.type());
    const std::uint16_t kind = get16(body, KindAt);
    const int count = get16(body, CountAt);
    if (kind != Protection && kind != IgnoredErrors && !(kind == SmartTags && count == 1))
        throw declined(notCarriedReason(NotCarried::CellFeatures));
    if (body.size() < RangesAt + RangeSize * qsizetype(count)) throw tooShort(r.type());
    int kept = 0;
    std::optional<RowSpan> first;
    const QByteArray ranges =
        movedRanges(QByteArrayView(body).sliced(RangesAt, RangeSize * count), count, edit, kept, first);
    if (kept == 0) return std::nullopt;
    put16(body, CountAt, std::uint16_t(kept));
    body.replace(RangesAt, RangeSize * count, ranges);
    return recordBytes(r.type(), body);
}

}  // namespace kpi::xls
