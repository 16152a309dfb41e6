#include "xls/bytes.h"
#include "xls/rows/record_movers.h"

namespace kpi::xls {

namespace {

// HORIZONTALPAGEBREAKS: the count of breaks (cbrk), then each break (HorzBrk): the row it stands
// before, the first and last column it spans.
constexpr qsizetype CountAt = 0, BreaksAt = 2, BreakSize = 6, RowAt = 0;

}  // namespace

QByteArray movedPageBreaks(const Record& r, const RowEdit& edit)
{
    const QByteArray body = bodyOf(r);
    if (body.size() < BreaksAt || body.size() < BreaksAt + BreakSize * qsizetype(get16(body, CountAt)))
        throw tooShort(r.type());
    QByteArray out(BreaksAt, '\0');
    int kept = 0;
    for (int k = 0; k < get16(body, CountAt); ++k) {
        const QByteArrayView b = QByteArrayView(body).sliced(BreaksAt + BreakSize * k, BreakSize);
        // A break before a row deleted or pushed off the sheet goes, as the row does.
        const std::optional<std::uint32_t> row = edit.row(get16(b, RowAt));
        if (!row || *row > RowEdit::LastRow) continue;
        QByteArray moved = b.toByteArray();
        put16(moved, RowAt, std::uint16_t(*row));
        out += moved;
        ++kept;
    }
    put16(out, CountAt, std::uint16_t(kept));
    return recordBytes(r.type(), out);
}

}  // namespace kpi::xls
