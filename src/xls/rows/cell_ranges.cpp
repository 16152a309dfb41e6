#include "xls/bytes.h"
#include "xls/rows/record_movers.h"

namespace kpi::xls {

namespace {

// A Ref8U: the rows and columns of a range, first and last.
constexpr qsizetype RangeSize = 8, FirstRowAt = 0, LastRowAt = 2;
// A SqRefU: the count of ranges, then the ranges.
constexpr qsizetype RangesAt = 2;

}  // namespace

QByteArray movedRanges(QByteArrayView ranges, int count, const RowEdit& edit, int& kept,
                       std::optional<RowSpan>& firstBefore)
{
    QByteArray out;
    kept = 0;
    for (int k = 0; k < count; ++k) {
        const QByteArrayView range = ranges.sliced(RangeSize * k, RangeSize);
        const RowSpan span{get16(range, FirstRowAt), get16(range, LastRowAt)};
        const std::optional<RowSpan> moved = edit.rows(span);
        if (!moved) continue;
        if (moved->first > moved->last)
            throw declined(QStringLiteral("Диапазон листа, первая строка которого ниже последней, при вставке и "
                                          "удалении строк не переносится"));
        if (kept == 0) firstBefore = span;
        QByteArray r = range.toByteArray();
        put16(r, FirstRowAt, std::uint16_t(moved->first));
        put16(r, LastRowAt, std::uint16_t(moved->last));
        out += r;
        ++kept;
    }
    return out;
}

MovedSqRef movedSqRef(QByteArrayView body, qsizetype at, std::uint16_t type, const RowEdit& edit)
{
    if (body.size() < at + RangesAt) throw tooShort(type);
    const int count = get16(body, at);
    if (body.size() < at + RangesAt + RangeSize * qsizetype(count)) throw tooShort(type);
    MovedSqRef m;
    const QByteArray ranges =
        movedRanges(body.sliced(at + RangesAt, RangeSize * count), count, edit, m.kept, m.firstBefore);
    QByteArray out;
    append16(out, std::uint16_t(m.kept));
    m.bytes = out + ranges;
    return m;
}

FormulaSite rangeSite(const QString& where, std::optional<RowSpan> first, const RowEdit& edit)
{
    FormulaSite site;
    site.where = where;
    if (!first) return site;
    const std::uint32_t anchor = edit.deletes(first->first) ? edit.end() : first->first;
    site.anchor = anchor;
    site.anchorAfter = *edit.row(anchor);
    return site;
}

void moveFormulaAt(QByteArray& body, qsizetype sizeAt, qsizetype tokensAt, const FormulaSite& site,
                   const SheetReferences& sheets, const RowEdit& edit, std::uint16_t type)
{
    if (body.size() < sizeAt + 2) throw tooShort(type);
    const qsizetype cce = get16(body, sizeAt);
    if (body.size() < tokensAt + cce) throw tooShort(type);
    QByteArray rgce = body.mid(tokensAt, cce);
    moveRowReferences(rgce, edit, site, sheets);
    body.replace(tokensAt, cce, rgce);
}

}  // namespace kpi::xls
