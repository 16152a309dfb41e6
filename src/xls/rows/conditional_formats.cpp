#include "xls/bytes.h"
#include "xls/rows/record_movers.h"

namespace kpi::xls {

namespace {

// CONDFMT: the count of its rules (ccf, the CF records that follow it), its flags and id (the
// lowest bit, then the id), the range bounding its ranges (refBound, a Ref8U whose rows come
// first), then its ranges (sqref, a SqRefU).
constexpr qsizetype RuleCountAt = 0, IdAt = 2, BoundAt = 4, BoundFirstRowAt = 4, BoundLastRowAt = 6, RangesAt = 12;
constexpr qsizetype BoundSize = 8;
// CFEX, a format's Excel 2007 extension: FrtRefHeaderU (its type, flags, then the range it
// extends: its format's refBound), whether it extends a CF12 rule (fIsCF12, 4 bytes), its
// format's id (nID), then what it adds to a rule, which holds no rows.
constexpr qsizetype ExtensionRangeAt = 4, ExtensionIdAt = 16;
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

std::size_t ConditionalFormatMoves::move(const std::vector<Record>& records, std::size_t at, const RowEdit& edit,
                                         const SheetReferences& sheets, RecordChanges& changes)
{
    const Record& r = records[at];
    if (r.type() == record_types::numberOf("CFEX")) {
        extensions_.push_back(at);
        return at;
    }
    QByteArray body = bodyOf(r);
    if (body.size() < RangesAt + 2) throw tooShort(r.type());
    const MovedSqRef moved = movedSqRef(body, RangesAt, r.type(), edit);
    const int rules = get16(body, RuleCountAt);
    if (at + rules >= records.size()) throw noRules();
    Bound& bound = bounds_[get16(body, IdAt) >> 1];
    bound.before = body.mid(BoundAt, BoundSize);
    if (moved.kept == 0) {
        for (int k = 0; k <= rules; ++k) changes[at + k] = std::nullopt;
        return at + rules;
    }
    // The bounding range of the ranges left.
    RowSpan rows{RowEdit::LastRow, 0};
    for (int k = 0; k < moved.kept; ++k) {
        rows.first = std::min<std::uint32_t>(rows.first, get16(moved.bytes, SqRefFirstRowAt + RangeSize * k));
        rows.last = std::max<std::uint32_t>(rows.last, get16(moved.bytes, SqRefLastRowAt + RangeSize * k));
    }
    put16(body, BoundFirstRowAt, std::uint16_t(rows.first));
    put16(body, BoundLastRowAt, std::uint16_t(rows.last));
    bound.after = body.mid(BoundAt, BoundSize);
    body.replace(RangesAt, body.size() - RangesAt, moved.bytes);
    changes[at] = recordBytes(r.type(), body);
    const FormulaSite site = rangeSite(QStringLiteral("условный формат"), moved.firstBefore, edit);
    for (int k = 1; k <= rules; ++k) changes[at + k] = movedRule(records[at + k], site, edit, sheets);
    return at + rules;
}

void ConditionalFormatMoves::finish(const std::vector<Record>& records, RecordChanges& changes) const
{
    for (std::size_t at : extensions_) {
        const Record& r = records[at];
        QByteArray body = bodyOf(r);
        if (body.size() < ExtensionIdAt + 2) throw tooShort(r.type());
        const auto bound = bounds_.find(get16(body, ExtensionIdAt));
        if (bound == bounds_.end() || body.mid(ExtensionRangeAt, BoundSize) != bound->second.before)
            throw declined(QStringLiteral("Запись CFEX листа не совпадает со своим условным форматом: её диапазон при "
                                          "вставке и удалении строк не переносится"));
        if (!bound->second.after) {
            changes[at] = std::nullopt;  // its format went
            continue;
        }
        body.replace(ExtensionRangeAt, BoundSize, *bound->second.after);
        changes[at] = recordBytes(r.type(), body);
    }
}

}  // namespace kpi::xls
