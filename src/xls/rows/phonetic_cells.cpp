#include "xls/bytes.h"
#include "xls/rows/record_movers.h"

namespace kpi::xls {

namespace {

// PHONETICINFO: the phonetic text's format (Phs: its font, its kind and alignment), then the
// cells that show it (sqref, a SqRef: a count, then ranges laid out as a Ref8U's).
constexpr qsizetype RangesAt = 4, CountSize = 2, RangeSize = 8;

}  // namespace

QByteArray movedPhoneticCells(const Record& r, const RowEdit& edit)
{
    QByteArray body = bodyOf(r);
    const MovedSqRef moved = movedSqRef(body, RangesAt, r.type(), edit);
    body.replace(RangesAt, CountSize + RangeSize * qsizetype(get16(body, RangesAt)), moved.bytes);
    return recordBytes(r.type(), body);
}

}  // namespace kpi::xls
