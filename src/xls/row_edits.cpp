// Inserting, deleting and clearing rows of the modelled sheet. The cells, the ROW records and
// the merged ranges move with their rows, DIMENSIONS and INDEX are made anew on writing. The
// references to the rows move with them (formula_rows.h) wherever they are: in the sheet's
// formulas (a shared formula becomes each cell's own formula, an array formula moves whole and
// is never cut), in the names' and in the other sheets' (LinkedFormulas). A sheet that holds
// anything else that refers to rows (conditional formats, comments, drawings anchored to cells,
// page breaks) refuses the edit with the reason, since those would point at the wrong rows after it.
#include "xls/sheet_model.h"

#include "xls/bytes.h"
#include "xls/declined.h"
#include "xls/formula_rows.h"
#include "xls/record_dump.h"

#include <algorithm>
#include <map>
#include <set>

namespace kpi::xls {

namespace {

constexpr std::uint16_t MsoDrawing = 0x00EC;
constexpr std::uint16_t HorizontalPageBreaks = 0x001B;
constexpr std::uint16_t OfficeArtClientAnchor = 0xF010;

// Records of a worksheet that refer to no row, or that the model itself keeps in step with
// the rows (INDEX, DIMENSIONS): the sheet's settings, page setup, protection, its window. The
// window's SELECTION and PANE say where the view stands, as the spreadsheet applications
// leave it when rows are inserted or deleted.
bool rowFree(std::uint16_t type)
{
    static const std::set<std::uint16_t> types = {
        0x0809,  // BOF
        0x000A,  // EOF
        0x020B,  // INDEX
        0x0200,  // DIMENSIONS
        0x000C,  // CALCCOUNT
        0x000D,  // CALCMODE
        0x000E,  // PRECISION
        0x000F,  // REFMODE
        0x0010,  // DELTA
        0x0011,  // ITERATION
        0x005E,  // UNCALCED
        0x005F,  // SAVERECALC
        0x002A,  // PRINTHEADERS
        0x002B,  // PRINTGRIDLINES
        0x0082,  // GRIDSET
        0x0080,  // GUTS
        0x0225,  // DEFAULTROWHEIGHT
        0x0081,  // WSBOOL
        0x001A,  // VERTICALPAGEBREAKS (columns)
        0x0014,  // HEADER
        0x0015,  // FOOTER
        0x0083,  // HCENTER
        0x0084,  // VCENTER
        0x0026, 0x0027, 0x0028, 0x0029,  // margins
        0x00A1,  // SETUP
        0x0033,  // PRINTSIZE
        0x0012,  // PROTECT
        0x00DD,  // SCENPROTECT
        0x0063,  // OBJPROTECT
        0x0013,  // PASSWORD
        0x0019,  // WINDOWPROTECT
        0x0055,  // DEFCOLWIDTH
        0x0099,  // STANDARDWIDTH
        0x00AB,  // GCW
        0x023E,  // WINDOW2
        0x00A0,  // SCL
        0x088B,  // PLV
        0x0041,  // PANE
        0x001D,  // SELECTION
        0x01BA,  // CODENAME
        0x0862,  // SHEETEXT
        0x0867,  // FEATHEADR
        0x089A,  // MTRSETTINGS
        0x088C,  // COMPAT12
        // The autofilter: its range is the sheet's name _FilterDatabase, which moves with the
        // names; these hold which columns filter on what.
        0x009B,  // FILTERMODE
        0x009D,  // AUTOFILTERINFO
        0x009E,  // AUTOFILTER
    };
    return types.count(type) > 0;
}

// Whether an OfficeArt record tree holds a shape anchored to cells; none when the bytes are no
// sound tree.
std::optional<bool> anchored(QByteArrayView art)
{
    constexpr qsizetype HeaderSize = 8;
    for (qsizetype at = 0; at < art.size();) {
        if (art.size() - at < HeaderSize) return std::nullopt;
        const bool container = (get16(art, at) & 0x000F) == 0x000F;
        const std::uint16_t type = get16(art, at + 2);
        const std::uint32_t length = get32(art, at + 4);
        if (type == OfficeArtClientAnchor) return true;
        if (length > std::uint32_t(art.size() - at - HeaderSize)) return std::nullopt;
        if (container) {
            const std::optional<bool> inside = anchored(art.sliced(at + HeaderSize, length));
            if (inside != false) return inside;
        }
        at += HeaderSize + qsizetype(length);
    }
    return false;
}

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
    QByteArray drawing;
    int depth = 0;
    for (const Record& r : records_) {
        depth += r.type() == rt::Bof;
        const bool nested = depth > 1;
        depth -= r.type() == rt::Eof;
        if (nested) continue;
        if (r.type() == MsoDrawing) {
            drawing.append(r.data());
            for (QByteArrayView part : r.continues()) drawing.append(part);
            continue;
        }
        if (r.type() == HorizontalPageBreaks && r.data().size() >= 2 && get16(r.data(), 0) == 0) continue;
        if (!rowFree(r.type()))
            return QStringLiteral("На листе есть запись %1, ссылки которой на строки при вставке и удалении строк "
                                  "не переносятся").arg(recordName(r.type()));
    }
    if (anchored(drawing) != false)
        return QStringLiteral("На листе есть рисунки или другие объекты, привязанные к ячейкам");
    // The formulas' references, moved for an edit of no rows: what cannot be moved shows.
    const RowEdit none{sheet_, true, 0, 0};
    try {
        moveFormulas(none);
        globals_->planNameMoves(none);
        if (linked_) linked_->plan(none);
    } catch (const Error& e) {
        if (e.number() != err::SpreadsheetFailure) throw;
        return e.text();
    }
    return std::nullopt;
}

std::vector<SheetModel::MovedFormula> SheetModel::moveFormulas(const RowEdit& edit) const
{
    constexpr std::uint16_t SharedFlag = 0x0008;  // FORMULA: the cell is part of a shared formula
    constexpr qsizetype FormulaSizeAt = 20, ArraySizeAt = 12, SharedSizeAt = 8;
    std::map<std::pair<std::uint32_t, std::uint16_t>, QByteArrayView> shared;  // SHRFMLA bodies by their first cell
    for (const Row& r : rows_)
        for (const Cell& c : r.cells)
            if (c.kind == CellKind::Formula)
                for (const auto& [type, body] : recordsIn(formulas_[c.ref].following))
                    if (type == rt::ShrFmla) shared[{r.index, c.column}] = body;
    std::vector<MovedFormula> out;
    for (const Row& r : rows_) {
        if (edit.deletes(r.index)) continue;
        for (const Cell& c : r.cells) {
            if (c.kind != CellKind::Formula) continue;
            const Formula& f = formulas_[c.ref];
            const QString where = QStringLiteral("ячейка %1").arg(cellName(r.index, c.column));
            if (f.record.size() != 4 + get16(f.record, 2))
                throw declined(QStringLiteral("Формула (%1) продолжена записью CONTINUE, её ссылки не переносятся").arg(where));
            QByteArray body = f.record.mid(4);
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
            moveRowReferences(rgce, edit, site, *globals_);
            body.truncate(FormulaSizeAt + 2);
            put16(body, 0, std::uint16_t(*edit.row(r.index)));
            if (expanded) put16(body, 14, get16(body, 14) & ~SharedFlag);
            put16(body, FormulaSizeAt, std::uint16_t(rgce.size()));
            body += rgce + rgcb;
            if (body.size() > MaxRecordData) throw declined(QStringLiteral("Формула (%1) не помещается в свою запись").arg(where));
            MovedFormula moved{c.ref, f};
            moved.formula.record = recordBytes(rt::Formula, body);
            moved.formula.following.clear();
            moved.formula.spansCells = false;
            for (const auto& [type, part] : recordsIn(f.following)) {
                if (type == rt::ShrFmla) continue;  // each cell of it now holds its own formula
                if (type == rt::Table)
                    throw declined(QStringLiteral("На листе есть таблица данных (%1): её ячейки ввода при вставке и удалении строк "
                                                  "не переносятся").arg(where));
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
                    moveRowReferences(tokens, edit, site, *globals_);
                    moves.replace(ArraySizeAt + 2, tokens.size(), tokens);
                    moved.formula.spansCells = true;
                }
                moved.formula.following += recordBytes(type, moves);
            }
            out.push_back(std::move(moved));
        }
    }
    return out;
}

void SheetModel::editRows(const RowEdit& edit)
{
    if (const std::optional<QString> reason = rowEditRefusal()) throw declined(*reason);
    if (edit.first >= RowLimit) throw declined(QStringLiteral("Строка %1 за пределами листа").arg(edit.first + 1));
    if (edit.count == 0) return;
    if (edit.insert) {
        std::uint32_t last = 0;  // the last row that moves
        bool moves = false;
        for (const Row& r : rows_)
            if (r.index >= edit.first) moves = true, last = std::max(last, r.index);
        for (const CellRange& m : merges_)
            if (m.lastRow >= edit.first) moves = true, last = std::max(last, m.lastRow);
        if (moves && std::uint64_t(last) + edit.count >= RowLimit)
            throw declined(QStringLiteral("После вставки %1 строк данные листа вышли бы за его последнюю строку %2")
                               .arg(edit.count).arg(RowLimit));
    }
    std::vector<MovedFormula> formulas = moveFormulas(edit);
    const std::function<void()> names = globals_->planNameMoves(edit);
    const std::function<void()> linked = linked_ ? linked_->plan(edit) : std::function<void()>([] {});
    // Nothing fails from here on.
    names();
    linked();
    for (MovedFormula& m : formulas) formulas_[m.index] = std::move(m.formula);
    const std::uint32_t first = edit.first, count = edit.count;
    if (edit.insert) {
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
                const std::int64_t lastRow = m.lastRow >= end ? std::int64_t(m.lastRow) - count : std::int64_t(first) - 1;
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
    for (const Row& r : rows_)
        for (const Cell& c : r.cells)
            if (c.kind == CellKind::Formula)
                for (const auto& [type, body] : recordsIn(formulas_[c.ref].following))
                    if (type == rt::Array) formulaRanges_.push_back({get16(body, 0), get16(body, 2), std::uint8_t(body[4]), std::uint8_t(body[5])});
    changed_ = true;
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
    for (const Row& r : rows_) {
        if (r.index < first || r.index >= end) continue;
        for (const Cell& c : r.cells)
            checkCell(r.index, c.column, CellInput::blank(c.xf));
    }
    for (Row& r : rows_)
        if (r.index >= first && r.index < end) r.cells.clear();
    std::erase_if(rows_, [](const Row& r) { return !r.record && r.cells.empty(); });
    changed_ = true;
}

}  // namespace kpi::xls
