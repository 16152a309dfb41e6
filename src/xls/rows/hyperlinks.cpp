#include "xls/rows/record_movers.h"

namespace kpi::xls {

namespace {

// The cells of a hyperlink: a Ref8U, first in HLINK, after the record's type (frtRefHeaderNoGrbit's
// rt) in HLINKTOOLTIP.
constexpr qsizetype RangeSize = 8, LinkRangeAt = 0, TooltipRangeAt = 2;

}  // namespace

std::optional<QByteArray> movedHyperlink(const Record& r, const RowEdit& edit)
{
    QByteArray body = bodyOf(r);
    const qsizetype at = r.type() == record_types::numberOf("HLINK") ? LinkRangeAt : TooltipRangeAt;
    if (body.size() < at + RangeSize) throw tooShort(r.type());
    int kept = 0;
    std::optional<RowSpan> first;
    const QByteArray range = movedRanges(QByteArrayView(body).sliced(at, RangeSize), 1, edit, kept, first);
    if (kept == 0) return std::nullopt;
    body.replace(at, RangeSize, range);
    return recordBytes(r.type(), body);
}

}  // namespace kpi::xls
