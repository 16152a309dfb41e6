#include "xls/bytes.h"
#include "xls/rows/record_movers.h"

namespace kpi::xls {

namespace {

constexpr std::uint16_t DVal = record_types::numberOf("DVAL");
constexpr std::uint16_t Dv = record_types::numberOf("DV");

// DVAL: its flags, where the box of the prompt stands (xLeft, yTop), the id of the drop-down's
// object (idObj), then the count of DV records (idvMac).
constexpr qsizetype CountAt = 14, DValSize = 18;
// DV: its flags (dwDvFlags), then four texts (XLUnicodeString: the count of characters, a flag
// byte whose bit 0 says they are of two bytes, the characters), the prompt's and the error's
// title and text; the two formulas (each its size cce, two unused bytes, its tokens), then its
// ranges (sqref, a SqRefU).
constexpr qsizetype TextsAt = 4, TextHeaderSize = 3, TextFlagsAt = 2, FormulaHeaderSize = 4;

// A DV record anew, its formulas and ranges moved; none when none of its ranges is left.
std::optional<QByteArray> movedValidation(const Record& r, const RowEdit& edit, const SheetReferences& sheets)
{
    QByteArray body = bodyOf(r);
    qsizetype at = TextsAt;
    for (int k = 0; k < 4; ++k) {
        if (body.size() < at + TextHeaderSize) throw tooShort(Dv);
        at += TextHeaderSize + get16(body, at) * ((body[at + TextFlagsAt] & 1) ? 2 : 1);
    }
    const qsizetype first = at;
    if (body.size() < first + FormulaHeaderSize) throw tooShort(Dv);
    const qsizetype second = first + FormulaHeaderSize + get16(body, first);
    if (body.size() < second + FormulaHeaderSize) throw tooShort(Dv);
    const qsizetype ranges = second + FormulaHeaderSize + get16(body, second);
    const MovedSqRef moved = movedSqRef(body, ranges, Dv, edit);
    if (moved.kept == 0) return std::nullopt;
    const FormulaSite site = rangeSite(QStringLiteral("проверка данных"), moved.firstBefore, edit);
    moveFormulaAt(body, first, first + FormulaHeaderSize, site, sheets, edit, Dv);
    moveFormulaAt(body, second, second + FormulaHeaderSize, site, sheets, edit, Dv);
    body.replace(ranges, body.size() - ranges, moved.bytes);
    return recordBytes(Dv, body);
}

}  // namespace

void ValidationMoves::move(const std::vector<Record>& records, std::size_t at, const RowEdit& edit,
                           const SheetReferences& sheets, RecordChanges& changes)
{
    if (records[at].type() == DVal) {
        dval_ = at;
        return;
    }
    std::optional<QByteArray> moved = movedValidation(records[at], edit, sheets);
    gone_ += !moved;
    changes[at] = std::move(moved);
}

void ValidationMoves::finish(const std::vector<Record>& records, RecordChanges& changes) const
{
    if (gone_ == 0) return;
    if (!dval_) throw damaged(QStringLiteral("на листе записи DV без записи DVAL"));
    QByteArray body = bodyOf(records[*dval_]);
    if (body.size() < DValSize) throw tooShort(DVal);
    put32(body, CountAt, get32(body, CountAt) - std::uint32_t(gone_));
    changes[*dval_] = recordBytes(DVal, body);
}

}  // namespace kpi::xls
