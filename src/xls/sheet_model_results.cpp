// What the formula evaluator (formulas/) reads of the modelled sheet and the results it writes.
#include "xls/bytes.h"
#include "xls/sheet_model.h"
#include "xls/unicode_string.h"

#include <algorithm>
#include <bit>

namespace kpi::xls {

namespace {

constexpr qsizetype ResultAt = RecordHeaderSize + 6;  // FORMULA: after the row, column and XF
// The longest text one STRING record holds at two bytes a character, after three bytes for its
// length and flags, so no CONTINUE is needed.
constexpr qsizetype MaxStringChars = (MaxRecordData - 3) / 2;

}  // namespace

// Builds the 8-byte result of a FORMULA record. A number fills all eight bytes, overwriting the
// 0xFFFF mark; other results keep the mark, with their kind in byte 0 and a boolean or error code
// in byte 2. TRUE gives 01 00 01 00 00 00 FF FF. Kind 0 promises a STRING record after the
// formula, kind 3 is an empty text without one.
QByteArray formulaResultField(const CellContent& result)
{
    QByteArray field(8, '\0');
    put16(field, 6, 0xFFFF);  // no number
    switch (result.result) {
    case CellKind::Number: put64(field, 0, std::bit_cast<std::uint64_t>(result.number)); break;
    case CellKind::Text: field[0] = char(result.text.isEmpty() ? 3 : 0); break;
    case CellKind::Boolean:
        field[0] = 1;
        field[2] = char(result.boolean ? 1 : 0);
        break;
    default: field[0] = 2; field[2] = char(result.error);
    }
    return field;
}

// Visits the cells of the raw blocks first and those of rows_ after them, so rows need not arrive
// in ascending order overall. Both ends of the area are included.
void SheetModel::forEachCellIn(
    const CellRange& area,
    const std::function<void(std::uint32_t row, std::uint16_t column, const CellContent&)>& visit) const
{
    for (const RawBlock& b : rawBlocks_)
        forEachRawCell(b, area, [&](std::uint32_t row, const Cell& c) { visit(row, c.column, contentOf(c)); });
    // The binary searches rely on rows_ being sorted by index and each row's cells by column.
    auto row = std::lower_bound(rows_.begin(), rows_.end(), area.firstRow,
                                [](const Row& r, std::uint32_t i) { return r.index < i; });
    for (; row != rows_.end() && row->index <= area.lastRow; ++row) {
        auto c = std::lower_bound(row->cells.begin(), row->cells.end(), area.firstColumn,
                                  [](const Cell& x, std::uint16_t col) { return x.column < col; });
        for (; c != row->cells.end() && c->column <= area.lastColumn; ++c) visit(row->index, c->column, contentOf(*c));
    }
}

// The views point at bytes the formula refers to, and setFormulaResult replaces these, so fetch
// them again after storing a result in the same cell.
std::optional<std::pair<QByteArrayView, QByteArrayView>> SheetModel::formulaRecords(std::uint32_t row,
                                                                                    std::uint16_t column) const
{
    const Row* r = findRow(row);
    if (!r) return std::nullopt;
    const auto at = std::lower_bound(r->cells.begin(), r->cells.end(), column,
                                     [](const Cell& c, std::uint16_t col) { return c.column < col; });
    // The search stops at the first cell at or after the column: with cells in columns 2 and 5,
    // asking for 3 lands on 5, hence the equality test.
    if (at == r->cells.end() || at->column != column || at->kind != CellKind::Formula) return std::nullopt;
    const Formula& f = formulas_[at->ref];
    return std::pair{f.record, f.following};
}

// Returns false, with nothing changed, if the cell is not a formula, the text is too long, the
// record is too short or the result is blank or itself a formula.
bool SheetModel::setFormulaResult(std::uint32_t row, std::uint16_t column, const CellContent& result)
{
    const Row* r = findRow(row);
    if (!r) return false;
    const auto at = std::lower_bound(r->cells.begin(), r->cells.end(), column,
                                     [](const Cell& c, std::uint16_t col) { return c.column < col; });
    if (at == r->cells.end() || at->column != column || at->kind != CellKind::Formula) return false;
    if (result.result == CellKind::Text && result.text.size() > MaxStringChars) return false;
    Formula& f = formulas_[at->ref];
    // Works on a copy, because f.record may be a view into f.bytes, which is reassigned below.
    QByteArray record = f.record.toByteArray();
    if (record.size() < ResultAt + 8 || result.result == CellKind::Blank || result.result == CellKind::Formula)
        return false;
    record.replace(ResultAt, 8, formulaResultField(result));
    // The records after it keep their order; the STRING record, last of them, goes or is made anew.
    QByteArray following;
    const QByteArrayView rest = f.following;
    // Walks record by record, each step being the header plus the size it states. The copy is
    // clamped to the bytes left, and a tail shorter than a header is not carried over.
    for (qsizetype k = 0; k + RecordHeaderSize <= rest.size();) {
        const qsizetype size = RecordHeaderSize + get16(rest, k + 2);
        if (get16(rest, k) != rt::String) following += rest.sliced(k, std::min(size, rest.size() - k));
        k += size;
    }
    // An empty text gets no STRING record, matching kind 3 in the result field.
    if (result.result == CellKind::Text && !result.text.isEmpty()) {
        QByteArray body;
        appendString16(body, result.text);
        following += recordBytes(rt::String, body);
    }
    // The joined bytes must be stored first, since both views are then cut from f.bytes: the
    // formula's record up to its size, the following records from there on.
    f.bytes = record + following;
    f.record = QByteArrayView(f.bytes).first(record.size());
    f.following = QByteArrayView(f.bytes).sliced(record.size());
    f.result = result;
    // The assignment above also copied the result's own kind; the cell stays a formula, with the
    // value's kind left in f.result.result.
    f.result.kind = CellKind::Formula;
    changed_ = true;
    return true;
}

}  // namespace kpi::xls
