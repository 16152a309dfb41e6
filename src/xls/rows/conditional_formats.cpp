#include "xls/bytes.h"
#include "xls/rows/record_movers.h"

namespace kpi::xls {

namespace {

// CONDFMT: the count of its rules (ccf, the CF records that follow it), its flags and id, the
// range bounding its ranges (refBound, a Ref8U whose rows come first), then its ranges (sqref, a
// SqRefU).
constexpr qsizetype RuleCountAt = 0, BoundFirstRowAt = 4, BoundLastRowAt = 6, RangesAt = 12;
// In a SqRefU: the count, then each Ref8U of 8 bytes, its first and last row first.
constexpr qsizetype SqRefFirstRowAt = 2, SqRefLastRowAt = 4, RangeSize = 8;
// CF: its kind and operator (ct, cp), the sizes of its two formulas (cce1, cce2), then the format
// it applies (rgbdxf), the formulas' tokens last (rgce1, rgce2).
constexpr qsizetype FirstSizeAt = 2, SecondSizeAt = 4, RuleFieldsSize = 6;

RefusedFile noRules()
{
    return damaged(QStringLiteral("за записью CONDFMT нет её записей CF"));
}

// A CF record anew, its formulas moved.
QByteArray movedRule(const Record& rule, const FormulaSite& site, const RowEdit& edit, const SheetReferences& sheets)
{
    const std::uint16_t Cf = record_types::numberOf("CF");
    if (rule.type() != Cf) throw noRules();
    QByteArray cf = bodyOf(rule);
    if (cf.size() < RuleFieldsSize) throw tooShort(Cf);
    const qsizetype first = get16(cf, FirstSizeAt), second = get16(cf, SecondSizeAt);
    if (cf.size() < RuleFieldsSize + first + second) throw tooShort(Cf);
    const qsizetype at = cf.size() - first - second;
    for (const auto& [start, size] : {std::pair(at, first), std::pair(at + first, second)}) {
        QByteArray rgce = cf.mid(start, size);
        moveRowReferences(rgce, edit, site, sheets);
        cf.replace(start, size, rgce);
    }
    return recordBytes(Cf, cf);
}

}  // namespace

std::size_t moveConditionalFormat(const std::vector<Record>& records, std::size_t at, const RowEdit& edit,
                                  const SheetReferences& sheets, RecordChanges& changes)
{
    const Record& r = records[at];
    QByteArray body = bodyOf(r);
    if (body.size() < RangesAt + 2) throw tooShort(r.type());
    const MovedSqRef moved = movedSqRef(body, RangesAt, r.type(), edit);
    const int rules = get16(body, RuleCountAt);
    if (at + rules >= records.size()) throw noRules();
    if (moved.kept == 0) {
        for (int k = 0; k <= rules; ++k) changes[at + k] = std::nullopt;
        return at + rules;
    }
    // The bounding range of the ranges left.
    RowSpan bound{RowEdit::LastRow, 0};
    for (int k = 0; k < moved.kept; ++k) {
        bound.first = std::min<std::uint32_t>(bound.first, get16(moved.bytes, SqRefFirstRowAt + RangeSize * k));
        bound.last = std::max<std::uint32_t>(bound.last, get16(moved.bytes, SqRefLastRowAt + RangeSize * k));
    }
    put16(body, BoundFirstRowAt, std::uint16_t(bound.first));
    put16(body, BoundLastRowAt, std::uint16_t(bound.last));
    body.replace(RangesAt, body.size() - RangesAt, moved.bytes);
    changes[at] = recordBytes(r.type(), body);
    const FormulaSite site = rangeSite(QStringLiteral("условный формат"), moved.firstBefore, edit);
    for (int k = 1; k <= rules; ++k) changes[at + k] = movedRule(records[at + k], site, edit, sheets);
    return at + rules;
}

}  // namespace kpi::xls
