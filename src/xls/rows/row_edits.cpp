// Inserting, deleting and clearing rows of the modelled sheet. The cells, the ROW records and
// the merged ranges move with their rows, DIMENSIONS and INDEX are made anew on writing. The
// references to the rows move with them wherever they are: in the sheet's formulas (a shared
// formula becomes each cell's own formula, an array formula moves whole and is never cut), in
// the names' and in the other sheets' (formula_rows.h, LinkedFormulas), in the sheet's other
// records (sheet_row_records.h), in the pivot caches' sources (pivot_sources.h). What cannot be
// moved exactly refuses the edit with the reason, before anything changes.
#include "xls/sheet_model.h"

#include "xls/bytes.h"
#include "xls/declined.h"
#include "xls/rows/formula_rows.h"
#include "xls/record_dump.h"

#include <algorithm>
#include <map>

namespace kpi::xls {

namespace {

// The records in bytes laid out as in the stream, each as its type and body.
std::vector<std::pair<std::uint16_t, QByteArrayView>> recordsIn(QByteArrayView bytes)
{
    std::vector<std::pair<std::uint16_t, QByteArrayView>> out;
    for (qsizetype at = 0; at + 4 <= bytes.size();) {
        const qsizetype size = get16(bytes, at + 2);
        if (at + 4 + size > bytes.size()) throw damaged(QStringLiteral("запись формулы обрывается"));
        out.emplace_back(get16(bytes, at), bytes.sliced(at + 4, size));
        at += 4 + size;
    }
    return out;
}

// The tokens of a formula whose size (cce) stands at `sizeAt` in the body, and what follows them.
std::pair<QByteArray, QByteArray> formulaIn(QByteArrayView body, qsizetype sizeAt, const QString& where)
{
    if (body.size() < sizeAt + 2) throw damaged(QStringLiteral("формула (%1) короче своих полей").arg(where));
    const qsizetype cce = get16(body, sizeAt);
    if (sizeAt + 2 + cce > body.size()) throw damaged(QStringLiteral("формула (%1) длиннее своей записи").arg(where));
    return {body.sliced(sizeAt + 2, cce).toByteArray(), body.sliced(sizeAt + 2 + cce).toByteArray()};
}

}  // namespace

std::optional<QString> SheetModel::rowEditRefusal() const
{
    // Everything that refers to rows, moved for an edit of no rows: what cannot be moved shows.
    const RowEdit none{sheet_, true, 0, 0};
    try {
        moveRowRecords(records_, none, rowHeights(none), *globals_);
        moveFormulas(none);
        globals_->planNameMoves(none);
        globals_->planPivotSourceMoves(none);
        if (linked_) linked_->plan(none);
    } catch (const RefusedFile&) {
        throw;  // damage that only a look at every row reference finds
    } catch (const Error& e) {
        if (e.number() != err::SpreadsheetFailure) throw;
        return e.text();
    }
    return std::nullopt;
}

SheetModel::MovedFormulas SheetModel::moveFormulas(const RowEdit& edit) const
{
    constexpr std::uint16_t SharedFlag = 0x0008;  // FORMULA: the cell is part of a shared formula
    constexpr qsizetype FormulaSizeAt = 20, ArraySizeAt = 12, SharedSizeAt = 8;
    if (formulas_.empty()) return {};  // nothing to look for in a sheet of values
    std::map<std::pair<std::uint32_t, std::uint16_t>, QByteArrayView> shared;  // SHRFMLA bodies by their first cell
    for (const Row& r : rows_)
        for (const Cell& c : r.cells)
            if (c.kind == CellKind::Formula)
                for (const auto& [type, body] : recordsIn(formulas_[c.ref].following))
                    if (type == rt::ShrFmla) shared[{r.index, c.column}] = body;
    MovedFormulas out;
    for (const Row& r : rows_) {
        if (edit.deletes(r.index)) continue;
        for (const Cell& c : r.cells) {
            if (c.kind != CellKind::Formula) continue;
            const Formula& f = formulas_[c.ref];
            const QString where = QStringLiteral("ячейка %1").arg(cellName(r.index, c.column));
            if (f.record.size() != 4 + get16(f.record, 2))
                throw declined(
                    QStringLiteral("Формула (%1) продолжена записью CONTINUE, её ссылки не переносятся").arg(where));
            QByteArray body = f.record.sliced(RecordHeaderSize).toByteArray();
            auto [rgce, rgcb] = formulaIn(body, FormulaSizeAt, where);
            bool expanded = false;
            if (rgce.size() == 5 && rgce[0] == 0x01) {  // ptgExp: part of a shared or an array formula
                const auto master = shared.find({get16(rgce, 1), get16(rgce, 3)});
                if (master != shared.end()) {
                    const auto [tokens, rest] = formulaIn(master->second, SharedSizeAt, where);
                    rgce = sharedFormulaAt(tokens, r.index, c.column, where);
                    rgcb = rest;
                    expanded = true;
                }
            }
            FormulaSite site;
            site.where = where;
            moveRowReferences(rgce, rgcb, edit, site, *globals_);
            body.truncate(FormulaSizeAt + 2);
            put16(body, 0, std::uint16_t(*edit.row(r.index)));
            if (expanded) put16(body, 14, get16(body, 14) & ~SharedFlag);
            put16(body, FormulaSizeAt, std::uint16_t(rgce.size()));
            body += rgce + rgcb;
            if (body.size() > MaxRecordData)
                throw declined(QStringLiteral("Формула (%1) не помещается в свою запись").arg(where));
            MovedFormulas::Moved moved{c.ref, std::uint32_t(RecordHeaderSize + body.size()), 0, false};
            out.bytes += recordBytes(rt::Formula, body);
            const qsizetype followingAt = out.bytes.size();
            for (const auto& [type, part] : recordsIn(f.following)) {
                if (type == rt::ShrFmla) continue;  // each cell of it now holds its own formula
                if (type == rt::Table)
                    throw declined(
                        QStringLiteral(
                            "На листе есть таблица данных (%1): её ячейки ввода при вставке и удалении строк "
                            "не переносятся")
                            .arg(where));
                QByteArray moves = part.toByteArray();
                if (type == rt::Array) {
                    if (moves.size() < 6) throw damaged(QStringLiteral("запись ARRAY короче своих полей"));
                    const RowSpan cells{get16(moves, 0), get16(moves, 2)};
                    const bool cut = edit.insert ? edit.first > cells.first && edit.first <= cells.last
                                                 : edit.first <= cells.last && edit.end() > cells.first &&
                                                       (edit.first > cells.first || edit.end() <= cells.last);
                    if (cut) throw declined(QStringLiteral("Строки разрезали бы формулу массива (%1)").arg(where));
                    put16(moves, 0, std::uint16_t(*edit.row(cells.first)));
                    put16(moves, 2, std::uint16_t(*edit.row(cells.last)));
                    auto [tokens, rest] = formulaIn(moves, ArraySizeAt, where);
                    moveRowReferences(tokens, rest, edit, site, *globals_);
                    moves.replace(ArraySizeAt + 2, tokens.size() + rest.size(), tokens + rest);
                    moved.spansCells = true;
                }
                out.bytes += recordBytes(type, moves);
            }
            moved.followingSize = std::uint32_t(out.bytes.size() - followingAt);
            out.formulas.push_back(moved);
        }
    }
    return out;
}

RowHeights SheetModel::rowHeights(const RowEdit& edit) const
{
    const std::uint32_t byDefault = defaultRowsHidden_ ? 0 : defaultRowHeight_;
    const auto before = [this, byDefault](std::uint32_t row) -> std::uint32_t {
        const std::optional<RowFormat> f = rowFormat(row);
        return !f ? byDefault : f->hidden ? 0 : f->height;
    };
    const auto after = [edit, before, byDefault](std::uint32_t row) -> std::uint32_t {
        if (row < edit.first) return before(row);
        if (!edit.insert) return before(row + edit.count);
        return row < edit.end() ? byDefault : before(row - edit.count);
    };
    return {before, after};
}

void SheetModel::editRows(const RowEdit& edit)
{
    if (const std::optional<QString> reason = rowEditRefusal()) throw declined(*reason);
    if (edit.first >= RowLimit) throw declined(QStringLiteral("Строка %1 за пределами листа").arg(edit.first + 1));
    if (edit.count == 0) return;
    modelFrom(edit.first);
    // The rows an insertion pushes off the sheet: what they hold of their own goes with them, as
    // Excel lets a row height and formatted blank cells go; cells with content and merged ranges
    // refuse it, as Excel cannot shift nonblank cells off the sheet.
    const auto pushedOff = [&](std::uint32_t row) {
        return edit.insert && row >= edit.first && std::uint64_t(row) + edit.count >= RowLimit;
    };
    for (const Row& r : rows_) {
        if (!pushedOff(r.index)) continue;
        for (const Cell& c : r.cells)
            if (c.kind != CellKind::Blank)
                throw declined(QStringLiteral("После вставки %1 строк непустая ячейка %2 вышла бы за последнюю "
                                              "строку листа %3")
                                   .arg(edit.count)
                                   .arg(cellName(r.index, c.column))
                                   .arg(RowLimit));
    }
    for (const CellRange& m : merges_)
        if (pushedOff(m.lastRow))
            throw declined(QStringLiteral("После вставки %1 строк объединённые ячейки %2:%3 вышли бы за последнюю "
                                          "строку листа %4")
                               .arg(edit.count)
                               .arg(cellName(m.firstRow, m.firstColumn), cellName(m.lastRow, m.lastColumn))
                               .arg(RowLimit));
    std::vector<RecordChange> records = moveRowRecords(records_, edit, rowHeights(edit), *globals_);
    const MovedFormulas moved = moveFormulas(edit);
    const std::function<void()> names = globals_->planNameMoves(edit);
    const std::function<void()> sources = globals_->planPivotSourceMoves(edit);
    const std::function<void()> linked = linked_ ? linked_->plan(edit) : std::function<void()>([] {});
    // Nothing fails from here on.
    names();
    sources();
    linked();
    qsizetype at = 0;
    for (const MovedFormulas::Moved& m : moved.formulas) {
        Formula& f = formulas_[m.index];
        f.bytes = moved.bytes;  // shared, not copied
        f.record = QByteArrayView(f.bytes).sliced(at, m.recordSize);
        f.following = QByteArrayView(f.bytes).sliced(at + m.recordSize, m.followingSize);
        f.spansCells = m.spansCells;
        at += m.recordSize + m.followingSize;
    }
    placeRecords(std::move(records));
    const std::uint32_t first = edit.first, count = edit.count;
    if (edit.insert) {
        std::erase_if(rows_, [&](const Row& r) { return pushedOff(r.index); });
        for (Row& r : rows_)
            if (r.index >= first) r.index += count;
        for (CellRange& m : merges_) {
            if (m.firstRow >= first) m.firstRow += count;
            if (m.lastRow >= first) m.lastRow += count;
        }
    } else {
        const std::uint64_t end = edit.end();
        std::erase_if(rows_, [&](const Row& r) { return r.index >= first && r.index < end; });
        for (Row& r : rows_)
            if (r.index >= end) r.index -= count;
        std::vector<CellRange> kept;
        for (CellRange m : merges_) {
            if (m.firstRow >= end) {
                m.firstRow -= count;
                m.lastRow -= count;
            } else if (m.lastRow >= first) {
                const std::int64_t lastRow =
                    m.lastRow >= end ? std::int64_t(m.lastRow) - count : std::int64_t(first) - 1;
                m.firstRow = std::min(m.firstRow, first);
                if (m.firstRow > lastRow) continue;
                m.lastRow = std::uint32_t(lastRow);
            }
            if (m.firstRow == m.lastRow && m.firstColumn == m.lastColumn) continue;
            kept.push_back(m);
        }
        merges_ = std::move(kept);
    }
    formulaRanges_.clear();
    if (!formulas_.empty())
        for (const Row& r : rows_)
            for (const Cell& c : r.cells)
                if (c.kind == CellKind::Formula)
                    for (const auto& [type, body] : recordsIn(formulas_[c.ref].following))
                        if (type == rt::Array)
                            formulaRanges_.push_back(
                                {get16(body, 0), get16(body, 2), std::uint8_t(body[4]), std::uint8_t(body[5])});
    changedCells_.push_back({first, RowLimit - 1, 0, ColumnLimit - 1});
    changed_ = true;
}

void SheetModel::placeRecords(std::vector<RecordChange> changes)
{
    // In place: a sheet of millions of records is not copied.
    std::size_t kept = 0;
    const std::size_t cellTableAt = cellTableAt_, columnsAt = columnsAt_, mergesAt = mergesAt_;
    auto change = changes.begin();
    for (std::size_t k = 0; k < records_.size(); ++k) {
        if (change == changes.end() || change->index != k) {
            records_[kept++] = records_[k];
            continue;
        }
        if (change->bytes) {
            ownedRecords_.push_back(std::move(*change->bytes));
            records_[kept++] = Record(QByteArrayView(ownedRecords_.back()));
        } else {  // the record goes: what the model places after it comes one nearer
            cellTableAt_ -= k < cellTableAt;
            columnsAt_ -= k < columnsAt;
            mergesAt_ -= k < mergesAt;
        }
        ++change;
    }
    records_.erase(records_.begin() + qsizetype(kept), records_.end());
}

void SheetModel::insertRows(std::uint32_t first, std::uint32_t count)
{
    editRows({sheet_, true, first, count});
}

void SheetModel::deleteRows(std::uint32_t first, std::uint32_t count)
{
    editRows({sheet_, false, first, count});
}

void SheetModel::clearRows(std::uint32_t first, std::uint32_t count)
{
    if (first >= RowLimit) throw declined(QStringLiteral("Строка %1 за пределами листа").arg(first + 1));
    const std::uint64_t end = std::uint64_t(first) + count;
    modelFrom(first);
    for (const Row& r : rows_) {
        if (r.index < first || r.index >= end) continue;
        for (const Cell& c : r.cells) checkCell(r.index, c.column, CellInput::blank(c.xf));
    }
    for (Row& r : rows_)
        if (r.index >= first && r.index < end) r.cells.clear();
    std::erase_if(rows_, [](const Row& r) { return !r.record && r.cells.empty(); });
    if (count > 0)
        changedCells_.push_back({first, std::uint32_t(std::min<std::uint64_t>(end, RowLimit) - 1), 0, ColumnLimit - 1});
    changed_ = true;
}

}  // namespace kpi::xls
