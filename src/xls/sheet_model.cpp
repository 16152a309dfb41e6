// Reading a worksheet into the model, reading its cells, setting them.
#include "xls/sheet_model.h"

#include "xls/bytes.h"
#include "xls/declined.h"
#include "xls/record_dump.h"
#include "xls/record_reader.h"
#include "xls/rk_number.h"

#include <algorithm>
#include <cmath>

namespace kpi::xls {

namespace {

constexpr std::uint16_t NoValue = 0xFFFF;    // a formula result's last two bytes: no number
constexpr qsizetype TextLimit = 32767;       // characters a cell holds
constexpr qsizetype FormulaFieldsSize = 22;  // FORMULA: cell, result, flags, chn and the formula's size

bool cellTableRecord(std::uint16_t type)
{
    switch (type) {
    case rt::Row:
    case rt::Blank:
    case rt::MulBlank:
    case rt::Number:
    case rt::Rk:
    case rt::MulRk:
    case rt::LabelSst:
    case rt::Label:
    case rt::BoolErr:
    case rt::Formula:
    case rt::DbCell: return true;
    default: return false;
    }
}

// Records the model writes anew from what it reads of their own part.
bool rebuiltFromFirstPart(std::uint16_t type)
{
    switch (type) {
    case rt::Row:
    case rt::Blank:
    case rt::MulBlank:
    case rt::Number:
    case rt::Rk:
    case rt::MulRk:
    case rt::LabelSst:
    case rt::BoolErr:
    case rt::DbCell:
    case rt::ColInfo:
    case rt::Dimensions:
    case rt::Index: return true;
    default: return false;
    }
}

bool formulaPart(std::uint16_t type)
{
    return type == rt::Array || type == rt::ShrFmla || type == rt::Table || type == rt::String;
}

RefusedFile tooShort(std::uint16_t type)
{
    return damaged(QStringLiteral("запись %1 короче своих полей").arg(recordName(type)));
}

void needSize(const Record& r, qsizetype size)
{
    if (r.data().size() < size) throw tooShort(r.type());
}

// The cells an ARRAY, TABLE or SHRFMLA record spans (RefU).
CellRange spannedCells(const Record& r)
{
    needSize(r, 6);
    const QByteArrayView d = r.data();
    return {get16(d, 0), get16(d, 2), static_cast<unsigned char>(d[4]), static_cast<unsigned char>(d[5])};
}

}  // namespace

SheetModel SheetModel::read(const RecordList& records, Globals& globals, int sheet)
{
    SheetModel m;
    m.globals_ = &globals;
    m.sheet_ = sheet;
    enum class Table { Before, Inside, After } table = Table::Before;
    std::optional<std::size_t> cellTableAt, columnsAt, mergesAt, dimensions, defColWidth, lastWindow;
    // The list of formulas is made as long as the FORMULA records that can be one at once: grown
    // as they are read, it would be copied over and over, and take up to twice the room.
    m.formulas_.reserve(std::size_t(std::count_if(records.begin(), records.end(), [](const Record& r) {
        return r.type() == rt::Formula && r.data().size() >= FormulaFieldsSize;
    })));
    int depth = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Record r = records[i];
        // A chart inside the cell table: the block around it is modelled, and those after it.
        if (r.type() == rt::Bof && table == Table::Inside && !m.endRawRead(i)) continue;
        if (r.type() == rt::Bof) ++depth;
        const bool nested = depth > 1;  // a chart inside the sheet: kept as it is
        if (r.type() == rt::Eof) --depth;
        if (nested) {
            m.records_.push_back(r);
            continue;
        }
        if (rebuiltFromFirstPart(r.type()) && !r.continueRecords().isEmpty())
            throw declined(QStringLiteral("Запись %1 листа продолжена записью CONTINUE, чего модель листа не переносит")
                               .arg(recordName(r.type())));
        if (cellTableRecord(r.type())) {
            if (table == Table::After)
                throw declined(QStringLiteral("Ячейки листа разделены другими записями (%1)")
                                   .arg(recordName(m.records_.back().type())));
            if (table == Table::Before) {
                cellTableAt = m.records_.size();
                m.tableStart_ = i;
                m.raw_ = records.sub(i, records.size());
            }
            table = Table::Inside;
            m.readCellTable(records, i);
            continue;
        }
        if (table == Table::Inside) {
            if (!m.endRawRead(i)) continue;
            table = Table::After;
        }
        switch (r.type()) {
        case rt::RString:
            throw declined(QStringLiteral(
                "На листе есть ячейки с оформленным текстом в записи RSTRING, которую модель листа не читает"));
        case rt::Array:
        case rt::ShrFmla:
        case rt::Table:
        case rt::String: throw damaged(QStringLiteral("запись %1 стоит не за формулой").arg(recordName(r.type())));
        case rt::ColInfo: {
            // The last two bytes are unused, and writers leave out one or both of them (Excel
            // reads such records): the columns, width, format and flags come first.
            needSize(r, 10);
            const QByteArrayView d = r.data();
            const std::uint16_t unused = d.size() >= 12 ? get16(d, 10) : d.size() == 11 ? std::uint8_t(d[10]) : 0;
            if (!columnsAt) columnsAt = m.records_.size();
            m.columns_.push_back({get16(d, 0), get16(d, 2), get16(d, 4), get16(d, 6), get16(d, 8), unused});
            continue;
        }
        case rt::MergeCells: {
            RecordReader in(r);
            if (!mergesAt) mergesAt = m.records_.size();
            for (int n = in.u16(); n > 0; --n) {
                CellRange range;
                range.firstRow = in.u16();
                range.lastRow = in.u16();
                range.firstColumn = in.u16();
                range.lastColumn = in.u16();
                m.merges_.push_back(range);
            }
            continue;
        }
        case rt::Dimensions:
            if (dimensions) throw damaged(QStringLiteral("на листе две записи DIMENSIONS"));
            dimensions = m.records_.size();
            break;
        case rt::DefColWidth: defColWidth = m.records_.size(); break;
        case rt::DefaultRowHeight:
            needSize(r, 4);
            m.defaultRowsHidden_ = get16(r.data(), 0) & 0x0002;
            if (!m.defaultRowsHidden_) m.defaultRowHeight_ = get16(r.data(), 2);
            break;
        case rt::Window2:
        case rt::Plv:
        case rt::Scl:
        case rt::Pane:
        case rt::Selection: lastWindow = m.records_.size(); break;
        default: break;
        }
        m.records_.push_back(r);
    }
    m.endRowRead();
    if (!dimensions) throw damaged(QStringLiteral("на листе нет записи DIMENSIONS"));
    m.cellTableAt_ = cellTableAt ? *cellTableAt : *dimensions + 1;
    m.columnsAt_ = columnsAt ? *columnsAt : defColWidth ? *defColWidth + 1 : *dimensions;
    m.mergesAt_ = mergesAt ? *mergesAt : lastWindow ? *lastWindow + 1 : m.records_.size() - 1;

    std::sort(m.columns_.begin(), m.columns_.end(),
              [](const ColumnRange& a, const ColumnRange& b) { return a.first < b.first; });
    for (std::size_t k = 0; k < m.columns_.size(); ++k) {
        if (m.columns_[k].first > m.columns_[k].last || (k > 0 && m.columns_[k].first <= m.columns_[k - 1].last))
            throw damaged(QStringLiteral("ширины столбцов (COLINFO) заданы для одних столбцов дважды"));
    }
    for (const CellRange& range : m.merges_)
        if (range.firstRow > range.lastRow || range.firstColumn > range.lastColumn)
            throw damaged(
                QStringLiteral("объединённая область %1 перевёрнута").arg(cellName(range.firstRow, range.firstColumn)));
    return m;
}

template <class Visit>
bool SheetModel::cellsOf(const Record& r, Visit&& visit)
{
    const QByteArrayView d = r.data();
    Cell c;
    switch (r.type()) {
    case rt::Blank: needSize(r, 6); break;
    case rt::MulBlank:
    case rt::MulRk: {
        const qsizetype each = r.type() == rt::MulRk ? 6 : 2;
        needSize(r, 6 + each);
        const qsizetype count = (d.size() - 6) / each;
        if ((d.size() - 6) % each != 0 || get16(d, d.size() - 2) != get16(d, 2) + count - 1)
            throw damaged(
                QStringLiteral("в записи %1 число ячеек не сходится с её столбцами").arg(recordName(r.type())));
        for (qsizetype k = 0; k < count; ++k) {
            c.xf = get16(d, 4 + each * k);
            if (r.type() == rt::MulRk) {
                c.kind = CellKind::Number;
                c.number = rkValue(get32(d, 6 + each * k));
            }
            visit(std::uint32_t(get16(d, 0)), std::uint16_t(get16(d, 2) + k), c);
        }
        return true;
    }
    case rt::Number:
        needSize(r, 14);
        c.kind = CellKind::Number;
        c.number = getDouble(d, 6);
        break;
    case rt::Rk:
        needSize(r, 10);
        c.kind = CellKind::Number;
        c.number = rkValue(get32(d, 6));
        break;
    case rt::LabelSst:
        needSize(r, 10);
        c.kind = CellKind::Text;
        c.ref = get32(d, 6);
        break;
    case rt::BoolErr:
        needSize(r, 8);
        c.kind = d[7] ? CellKind::Error : CellKind::Boolean;
        c.code = static_cast<unsigned char>(d[6]);
        break;
    default: return false;
    }
    c.xf = get16(d, 4);
    visit(std::uint32_t(get16(d, 0)), get16(d, 2), c);
    return true;
}

void SheetModel::readCellTable(const RecordList& records, std::size_t& i)
{
    if (readingRaw_ && readRawRecord(records, i)) return;
    const Record r = records[i];
    const QByteArrayView d = r.data();
    if (!readBlockStart_) {
        readBlockStart_ = r.bytes().data();
        readBlockRow_ = d.size() >= 2 ? get16(d, 0) : 0;
    }
    const auto add = [this](std::uint32_t row, std::uint16_t column, const Cell& cell) {
        if (cell.kind == CellKind::Text && cell.ref >= globals_->strings().size())
            throw damaged(QStringLiteral("ячейка %1 ссылается на строку %2, которой нет в таблице строк")
                              .arg(cellName(row, column))
                              .arg(cell.ref));
        addCell(row, column, cell);
    };
    if (cellsOf(r, add)) return;
    Cell c;
    switch (r.type()) {
    case rt::Row: {
        needSize(r, 16);
        Row& row = rowAt(get16(d, 0));
        if (row.record) throw damaged(QStringLiteral("строка %1 записана дважды").arg(get16(d, 0) + 1));
        row.record.emplace();
        std::copy_n(d.data(), 16, row.record->begin());
        return;
    }
    case rt::DbCell: {  // made anew on writing
        const char* end = r.bytes().data() + r.bytes().size();
        if (readBlocks_.empty() || readBlocks_.back().firstRow < readBlockRow_)
            readBlocks_.push_back({readBlockRow_, QByteArrayView(readBlockStart_, end - readBlockStart_)});
        readBlockStart_ = nullptr;
        return;
    }
    case rt::Label: {
        RecordReader in(r);
        in.skip(6);
        c.kind = CellKind::Text;
        c.ref = globals_->strings().add({in.string16(), {}, {}});
        break;
    }
    case rt::BoolErr:
        needSize(r, 8);
        c.kind = d[7] ? CellKind::Error : CellKind::Boolean;
        c.code = static_cast<unsigned char>(d[6]);
        break;
    case rt::Formula: {
        needSize(r, FormulaFieldsSize);
        Formula f;
        f.record = r.bytes();
        f.result.kind = CellKind::Formula;
        if (get16(d, 12) != NoValue) {
            f.result.result = CellKind::Number;
            f.result.number = getDouble(d, 6);
        } else {
            switch (d[6]) {
            case 0: f.result.result = CellKind::Text; break;
            case 1:
                f.result.result = CellKind::Boolean;
                f.result.boolean = d[8];
                break;
            case 2:
                f.result.result = CellKind::Error;
                f.result.error = static_cast<unsigned char>(d[8]);
                break;
            case 3: f.result.result = CellKind::Text; break;
            default:
                throw damaged(QStringLiteral("у формулы в %1 неизвестный вид результата %2")
                                  .arg(cellName(get16(d, 0), get16(d, 2)))
                                  .arg(int(d[6])));
            }
        }
        // The records that belong to the formula follow it.
        std::size_t last = i;
        bool text = false;
        while (last + 1 < records.size() && formulaPart(records[last + 1].type())) {
            const Record part = records[++last];
            if (part.type() == rt::String) {
                RecordReader in(part);
                f.result.text = in.string16();
                text = true;
            } else {
                f.spansCells = true;
                if (part.type() != rt::ShrFmla) formulaRanges_.push_back(spannedCells(part));
            }
        }
        if (d[6] == 0 && f.result.result == CellKind::Text && !text)
            throw damaged(QStringLiteral("у формулы в %1 нет записи STRING с её текстом")
                              .arg(cellName(get16(d, 0), get16(d, 2))));
        if (last > i) {
            const char* begin = records[i + 1].bytes().data();
            const QByteArrayView end = records[last].bytes();
            f.following = QByteArrayView(begin, end.data() + end.size() - begin);
        }
        i = last;
        c.kind = CellKind::Formula;
        c.ref = std::uint32_t(formulas_.size());
        formulas_.push_back(std::move(f));
        break;
    }
    default: return;
    }
    c.xf = get16(d, 4);
    addCell(get16(d, 0), get16(d, 2), c);
}

bool SheetModel::readRawRecord(const RecordList& records, std::size_t& i)
{
    const Record r = records[i];
    const QByteArrayView d = r.data();
    if (!rawOpen_) {
        rawBlock_ = {};
        rawBlock_.firstRecord = std::uint32_t(i - tableStart_);
        rawOpen_ = true;
    }
    RawBlock& b = rawBlock_;
    // What the model reads otherwise, or would find fault with: modelled from the block's start,
    // which then refuses it as it refuses it today.
    const auto stop = [&] {
        readingRaw_ = rawOpen_ = false;
        i = tableStart_ + b.firstRecord;
        return false;
    };
    if (r.type() == rt::DbCell) {
        if (b.pastLastRow == 0) return stop();
        b.endRecord = std::uint32_t(i + 1 - tableStart_);
        const char* begin = records[tableStart_ + b.firstRecord].bytes().data();
        b.bytes = QByteArrayView(begin, r.bytes().data() + r.bytes().size() - begin);
        rawPastRow_ = (b.firstRow / RowsPerBlock + 1) * RowsPerBlock;
        rawBlocks_.push_back(b);
        rawOpen_ = false;
        return true;
    }
    if (d.size() < 2) return stop();
    const std::uint32_t row = get16(d, 0);
    if (row < rawPastRow_ || (b.pastLastRow != 0 && row / RowsPerBlock != b.firstRow / RowsPerBlock)) return stop();
    if (b.pastLastRow == 0) b.firstRow = row;
    if (r.type() == rt::Row) {
        if (d.size() < 16 || row < b.lastRowRecord) return stop();
        b.lastRowRecord = row + 1;
    } else {
        bool kept = true;
        const bool values = cellsOf(r, [&](std::uint32_t, std::uint16_t column, const Cell& c) {
            const std::uint32_t place = row * ColumnLimit + column;
            if (column >= ColumnLimit || c.xf >= globals_->xfCount() || place < b.lastCell ||
                (c.kind == CellKind::Text && c.ref >= globals_->strings().size())) {
                kept = false;
                return;
            }
            b.lastCell = place + 1;
            if (b.pastLastCellRow == 0) b.firstCellRow = row;
            b.pastLastCellRow = row + 1;
            b.firstColumn = std::min(b.firstColumn, column);
            b.pastLastColumn = std::max<std::uint16_t>(b.pastLastColumn, column + 1);
        });
        if (!values || !kept) return stop();
    }
    b.firstRow = std::min(b.firstRow, row);
    b.pastLastRow = std::max(b.pastLastRow, row + 1);
    return true;
}

bool SheetModel::endRawRead(std::size_t& i)
{
    readingRaw_ = false;
    if (!rawOpen_) return true;
    rawOpen_ = false;
    i = tableStart_ + rawBlock_.firstRecord - 1;  // the next record read is the block's first
    return false;
}

SheetModel SheetModel::rawModel(std::size_t first, std::size_t end) const
{
    SheetModel m;
    m.globals_ = globals_;
    m.sheet_ = sheet_;
    m.readingRaw_ = false;
    for (std::size_t i = rawBlocks_[first].firstRecord; i < rawBlocks_[end - 1].endRecord; ++i)
        m.readCellTable(raw_, i);
    m.endRowRead();
    return m;
}

void SheetModel::modelFrom(std::uint32_t row)
{
    if (rawBlocks_.empty() || rawPastRow_ <= row / RowsPerBlock * RowsPerBlock) return;
    const auto from = std::find_if(rawBlocks_.begin(), rawBlocks_.end(), [row](const RawBlock& b) {
        return b.firstRow / RowsPerBlock >= row / RowsPerBlock;
    });
    SheetModel m = rawModel(std::size_t(from - rawBlocks_.begin()), rawBlocks_.size());
    rows_.insert(rows_.begin(), std::make_move_iterator(m.rows_.begin()), std::make_move_iterator(m.rows_.end()));
    readBlocks_.insert(readBlocks_.begin(), m.readBlocks_.begin(), m.readBlocks_.end());
    lastRowAt_ = 0;
    rawBlocks_.erase(from, rawBlocks_.end());
    rawPastRow_ = rawBlocks_.empty() ? 0 : (rawBlocks_.back().firstRow / RowsPerBlock + 1) * RowsPerBlock;
}

void SheetModel::forEachRawString(const RawBlock& block, const std::function<void(std::uint32_t)>& visit) const
{
    for (std::uint32_t k = block.firstRecord; k < block.endRecord; ++k)
        if (const Record r = raw_[k]; r.type() == rt::LabelSst) visit(get32(r.data(), 6));
}

const SheetModel::RawBlock* SheetModel::rawBlockOf(std::uint32_t row) const
{
    if (row >= rawPastRow_) return nullptr;
    const auto at =
        std::lower_bound(rawBlocks_.begin(), rawBlocks_.end(), row / RowsPerBlock,
                         [](const RawBlock& b, std::uint32_t block) { return b.firstRow / RowsPerBlock < block; });
    return at != rawBlocks_.end() && at->firstRow / RowsPerBlock == row / RowsPerBlock ? &*at : nullptr;
}

void SheetModel::forEachRawCell(const RawBlock& block, const CellRange& area,
                                const std::function<void(std::uint32_t row, const Cell&)>& visit) const
{
    if (block.pastLastRow <= area.firstRow || block.firstRow > area.lastRow) return;
    for (std::uint32_t k = block.firstRecord; k < block.endRecord; ++k) {
        const Record r = raw_[k];
        const std::uint16_t type = r.type();
        if (type == rt::Row || type == rt::DbCell) continue;
        const QByteArrayView d = r.data();
        const std::uint32_t row = get16(d, 0);
        const std::uint16_t first = get16(d, 2);
        const std::uint16_t last = type == rt::MulRk || type == rt::MulBlank ? get16(d, d.size() - 2) : first;
        if (row < area.firstRow || row > area.lastRow || last < area.firstColumn || first > area.lastColumn) continue;
        cellsOf(r, [&](std::uint32_t, std::uint16_t column, Cell c) {
            if (column < area.firstColumn || column > area.lastColumn) return;
            c.column = std::uint8_t(column);
            visit(row, c);
        });
    }
}

void SheetModel::addCell(std::uint32_t row, std::uint16_t column, Cell cell)
{
    if (column >= ColumnLimit) throw damaged(QStringLiteral("ячейка в столбце %1 за пределами листа").arg(column + 1));
    cell.column = std::uint8_t(column);
    if (cell.xf >= globals_->xfCount())
        throw damaged(
            QStringLiteral("у ячейки %1 формат %2, которого нет в книге").arg(cellName(row, cell.column)).arg(cell.xf));
    if (row != readingRow_) {
        endRowRead();
        readingRow_ = row;
    }
    if (readCells_.empty() || readCells_.back().column < cell.column) {
        readCells_.push_back(cell);
        return;
    }
    const auto at = std::lower_bound(readCells_.begin(), readCells_.end(), cell.column,
                                     [](const Cell& c, std::uint16_t col) { return c.column < col; });
    if (at->column == cell.column)
        throw damaged(QStringLiteral("ячейка %1 записана дважды").arg(cellName(row, cell.column)));
    readCells_.insert(at, cell);
}

void SheetModel::endRowRead()
{
    if (readCells_.empty()) return;
    std::vector<Cell>& cells = rowAt(readingRow_).cells;
    if (cells.empty()) {
        cells.assign(readCells_.begin(), readCells_.end());  // just the room they need
    } else {
        // The row's cells were split by another row's: the two parts are merged.
        for (const Cell& cell : readCells_) {
            const auto at = std::lower_bound(cells.begin(), cells.end(), cell.column,
                                             [](const Cell& c, std::uint16_t col) { return c.column < col; });
            if (at != cells.end() && at->column == cell.column)
                throw damaged(QStringLiteral("ячейка %1 записана дважды").arg(cellName(readingRow_, cell.column)));
            cells.insert(at, cell);
        }
    }
    readCells_.clear();
}

SheetModel::Row& SheetModel::rowAt(std::uint32_t row)
{
    modelFrom(row);
    // Rows are asked for in order, mostly: the one after the last found is tried first.
    for (std::size_t k = lastRowAt_; k < rows_.size() && k <= lastRowAt_ + 1; ++k)
        if (rows_[k].index == row) return rows_[lastRowAt_ = k];
    if (rows_.empty() || rows_.back().index < row) {
        rows_.push_back({row, {}, {}});
        lastRowAt_ = rows_.size() - 1;
        return rows_.back();
    }
    const auto at =
        std::lower_bound(rows_.begin(), rows_.end(), row, [](const Row& r, std::uint32_t i) { return r.index < i; });
    lastRowAt_ = std::size_t(at - rows_.begin());
    if (at->index == row) return *at;
    return *rows_.insert(at, Row{row, {}, {}});
}

const SheetModel::Row* SheetModel::findRow(std::uint32_t row) const
{
    const auto at =
        std::lower_bound(rows_.begin(), rows_.end(), row, [](const Row& r, std::uint32_t i) { return r.index < i; });
    return at != rows_.end() && at->index == row ? &*at : nullptr;
}

CellContent SheetModel::contentOf(const Cell& c) const
{
    CellContent content;
    switch (c.kind) {
    case CellKind::Formula: content = formulas_[c.ref].result; break;
    case CellKind::Number: content.number = c.number; break;
    case CellKind::Text: content.text = globals_->strings().text(c.ref); break;
    case CellKind::Boolean: content.boolean = c.code; break;
    case CellKind::Error: content.error = c.code; break;
    case CellKind::Blank: break;
    }
    content.kind = c.kind;
    content.xf = c.xf;
    return content;
}

std::optional<CellContent> SheetModel::cell(std::uint32_t row, std::uint16_t column) const
{
    if (const RawBlock* b = rawBlockOf(row)) {
        std::optional<CellContent> found;
        forEachRawCell(*b, {row, row, column, column}, [&](std::uint32_t, const Cell& c) { found = contentOf(c); });
        return found;
    }
    const Row* r = findRow(row);
    if (!r) return std::nullopt;
    const auto at = std::lower_bound(r->cells.begin(), r->cells.end(), column,
                                     [](const Cell& c, std::uint16_t col) { return c.column < col; });
    if (at == r->cells.end() || at->column != column) return std::nullopt;
    return contentOf(*at);
}

void SheetModel::forEachCell(const std::function<void(std::uint32_t, std::uint16_t, const CellContent&)>& visit) const
{
    for (const RawBlock& b : rawBlocks_)
        forEachRawCell(b, {0, RowLimit - 1, 0, ColumnLimit - 1},
                       [&](std::uint32_t row, const Cell& c) { visit(row, c.column, contentOf(c)); });
    for (const Row& r : rows_)
        for (const Cell& c : r.cells) visit(r.index, c.column, contentOf(c));
}

void SheetModel::forEachInColumn(std::uint16_t column, std::uint32_t first, std::uint32_t last,
                                 const std::function<void(std::uint32_t, const CellContent&)>& visit) const
{
    for (const RawBlock& b : rawBlocks_)
        forEachRawCell(b, {first, last, column, column},
                       [&](std::uint32_t row, const Cell& c) { visit(row, contentOf(c)); });
    auto r = std::lower_bound(rows_.begin(), rows_.end(), first,
                              [](const Row& row, std::uint32_t i) { return row.index < i; });
    for (; r != rows_.end() && r->index <= last; ++r) {
        const auto at = std::lower_bound(r->cells.begin(), r->cells.end(), column,
                                         [](const Cell& c, std::uint16_t col) { return c.column < col; });
        if (at != r->cells.end() && at->column == column) visit(r->index, contentOf(*at));
    }
}

std::uint32_t SheetModel::pastLastRow() const
{
    return !rows_.empty() ? rows_.back().index + 1 : rawBlocks_.empty() ? 0 : rawBlocks_.back().pastLastRow;
}

std::optional<RowFormat> SheetModel::rowFormat(std::uint32_t row) const
{
    QByteArrayView d;
    if (const RawBlock* b = rawBlockOf(row)) {
        for (std::uint32_t k = b->firstRecord; k < b->endRecord; ++k)
            if (const Record r = raw_[k]; r.type() == rt::Row && get16(r.data(), 0) == row) d = r.data();
    } else if (const Row* r = findRow(row); r && r->record) {
        d = QByteArrayView(r->record->data(), 16);
    }
    if (d.isEmpty()) return std::nullopt;
    RowFormat f;
    f.height = get16(d, 6) & 0x7FFF;
    const std::uint16_t flags = get16(d, 12);
    f.hidden = flags & 0x0020;
    f.customHeight = flags & 0x0040;
    if (flags & 0x0080) f.xf = get16(d, 14) & 0x0FFF;
    return f;
}

std::optional<std::uint16_t> SheetModel::columnWidth(std::uint16_t column) const
{
    for (const ColumnRange& c : columns_)
        if (c.first <= column && column <= c.last) return c.width;
    return std::nullopt;
}

void SheetModel::checkXf(std::uint16_t xf) const
{
    constexpr std::uint16_t StyleXf = 0x0004;
    if (xf >= globals_->xfCount()) throw declined(QStringLiteral("Формата ячеек %1 нет в книге").arg(xf));
    if (get16(globals_->xf(xf), 4) & StyleXf)
        throw declined(QStringLiteral("Формат %1 — формат стиля, а не ячейки").arg(xf));
}

void SheetModel::checkPlace(std::uint32_t row, std::uint16_t column)
{
    if (row >= RowLimit || column >= ColumnLimit)
        throw declined(
            QStringLiteral("Ячейка в строке %1, столбце %2 за пределами листа").arg(row + 1).arg(column + 1));
}

void SheetModel::checkCell(std::uint32_t row, std::uint16_t column, const CellInput& value) const
{
    checkPlace(row, column);
    checkXf(value.xf);
    if (value.kind == CellKind::Number && !std::isfinite(value.number))
        throw declined(
            QStringLiteral("В ячейку %1 не записать %2: это не число").arg(cellName(row, column)).arg(value.number));
    if (value.kind == CellKind::Text && value.text.text.size() > TextLimit)
        throw declined(
            QStringLiteral("Текст для ячейки %1 длиннее %2 символов").arg(cellName(row, column)).arg(TextLimit));
    if (value.kind != CellKind::Blank && value.kind != CellKind::Number && value.kind != CellKind::Text)
        throw Error(
            err::Internal,
            QStringLiteral("В ячейку %1 записывается число, текст или пустое значение").arg(cellName(row, column)));
    for (const CellRange& range : formulaRanges_)
        if (range.firstRow <= row && row <= range.lastRow && range.firstColumn <= column && column <= range.lastColumn)
            throw declined(
                QStringLiteral("Ячейка %1 входит в формулу массива или таблицу данных").arg(cellName(row, column)));
    if (const auto c = cell(row, column); c && c->kind == CellKind::Formula) {
        const Row* r = findRow(row);
        for (const Cell& f : r->cells)
            if (f.column == column && formulas_[f.ref].spansCells)
                throw declined(
                    QStringLiteral("Формула в ячейке %1 общая для нескольких ячеек").arg(cellName(row, column)));
    }
}

void SheetModel::placeCell(std::uint32_t row, std::uint16_t column, const CellInput& value)
{
    Cell c;
    c.column = std::uint8_t(column);
    c.xf = value.xf;
    c.kind = value.kind;
    if (value.kind == CellKind::Number) c.number = value.number;
    if (value.kind == CellKind::Text) c.ref = globals_->strings().add(value.text);
    std::vector<Cell>& cells = rowAt(row).cells;
    const auto at = std::lower_bound(cells.begin(), cells.end(), column,
                                     [](const Cell& x, std::uint16_t col) { return x.column < col; });
    if (at != cells.end() && at->column == column)
        *at = c;
    else
        cells.insert(at, c);
    // Cells set one after another along a row make one range.
    if (!changedCells_.empty() && changedCells_.back().firstRow == row && changedCells_.back().lastRow == row &&
        changedCells_.back().lastColumn + 1 == column)
        changedCells_.back().lastColumn = column;
    else
        changedCells_.push_back({row, row, column, column});
    changed_ = true;
}

void SheetModel::setCell(std::uint32_t row, std::uint16_t column, const CellInput& value)
{
    checkCell(row, column, value);
    placeCell(row, column, value);
}

void SheetModel::setBlock(std::uint32_t row, std::uint16_t column, const std::vector<std::vector<CellInput>>& values)
{
    for (std::size_t i = 0; i < values.size(); ++i)
        for (std::size_t j = 0; j < values[i].size(); ++j)
            checkCell(row + std::uint32_t(i), std::uint16_t(column + j), values[i][j]);
    for (std::size_t i = 0; i < values.size(); ++i)
        for (std::size_t j = 0; j < values[i].size(); ++j)
            placeCell(row + std::uint32_t(i), std::uint16_t(column + j), values[i][j]);
}

void SheetModel::setXf(std::uint32_t row, std::uint16_t column, std::uint16_t xf)
{
    checkPlace(row, column);
    checkXf(xf);
    std::vector<Cell>& cells = rowAt(row).cells;
    const auto at = std::lower_bound(cells.begin(), cells.end(), column,
                                     [](const Cell& x, std::uint16_t col) { return x.column < col; });
    if (at == cells.end() || at->column != column) {
        Cell blank;
        blank.column = std::uint8_t(column);
        blank.xf = xf;
        cells.insert(at, blank);
    } else {
        at->xf = xf;
        constexpr qsizetype FormulaXfAt = RecordHeaderSize + 4;  // after the row and column
        if (at->kind == CellKind::Formula) {
            Formula& f = formulas_[at->ref];
            QByteArray bytes = f.record.toByteArray() + f.following.toByteArray();
            put16(bytes, FormulaXfAt, xf);
            f.bytes = bytes;
            f.record = QByteArrayView(f.bytes).first(f.record.size());
            f.following = QByteArrayView(f.bytes).sliced(f.record.size());
        }
    }
    changed_ = true;
}

void SheetModel::setRowFormat(std::uint32_t row, const RowFormat& format)
{
    if (row >= RowLimit) throw declined(QStringLiteral("Строка %1 за пределами листа").arg(row + 1));
    if (format.xf) checkXf(*format.xf);
    if (format.xf && *format.xf > 0x0FFF)
        throw declined(QStringLiteral("Формат ячеек %1 не может быть форматом строки").arg(*format.xf));
    Row& r = rowAt(row);
    if (!r.record) r.record = defaultRowRecord();
    QByteArray d(r.record->data(), 16);
    put16(d, 6, std::uint16_t((get16(d, 6) & 0x8000) | (format.height & 0x7FFF)));
    std::uint16_t flags = get16(d, 12) & ~0x00E0;
    if (format.hidden) flags |= 0x0020;
    if (format.customHeight) flags |= 0x0040;
    if (format.xf) {
        flags |= 0x0080;
        put16(d, 14, std::uint16_t((get16(d, 14) & 0xF000) | *format.xf));
    }
    put16(d, 12, flags);
    std::copy_n(d.constData(), 16, r.record->begin());
    changed_ = true;
}

std::array<char, 16> SheetModel::defaultRowRecord() const
{
    QByteArray d(16, '\0');
    put16(d, 6, defaultRowHeight_);
    put16(d, 12, 0x0100);  // the byte that is always 1
    put16(d, 14, 15);      // the default cell XF, unused while the row has no format of its own
    std::array<char, 16> body;
    std::copy_n(d.constData(), 16, body.begin());
    return body;
}

void SheetModel::setColumnWidth(std::uint16_t first, std::uint16_t last, std::uint16_t width)
{
    if (first > last || last >= ColumnLimit)
        throw declined(QStringLiteral("Столбцы %1–%2 за пределами листа").arg(first + 1).arg(last + 1));
    constexpr std::uint16_t UserSet = 0x0002;
    std::vector<ColumnRange> out;
    std::uint32_t next = first;  // the first column of first..last not covered yet
    auto fresh = [&](std::uint32_t from, std::uint32_t to) {
        ColumnRange c;
        c.first = std::uint16_t(from);
        c.last = std::uint16_t(to);
        c.width = width;
        c.xf = globals_->xfCount() > 15 ? 15 : 0;
        c.flags = UserSet;
        out.push_back(c);
    };
    for (const ColumnRange& c : columns_) {
        if (c.last < first || c.first > last) {
            out.push_back(c);
            continue;
        }
        if (c.first < first) {
            ColumnRange left = c;
            left.last = first - 1;
            out.push_back(left);
        }
        if (c.first > next) fresh(next, c.first - 1);
        ColumnRange middle = c;
        middle.first = std::max(c.first, first);
        middle.last = std::min(c.last, last);
        middle.width = width;
        middle.flags |= UserSet;
        out.push_back(middle);
        next = middle.last + 1u;
        if (c.last > last) {
            ColumnRange right = c;
            right.first = last + 1;
            out.push_back(right);
        }
    }
    if (next <= last) fresh(next, last);
    std::sort(out.begin(), out.end(), [](const ColumnRange& a, const ColumnRange& b) { return a.first < b.first; });
    columns_.clear();
    for (const ColumnRange& c : out) {
        if (!columns_.empty()) {
            ColumnRange& previous = columns_.back();
            ColumnRange joined = previous;
            joined.last = c.last;
            ColumnRange same = c;
            same.first = previous.first;
            if (previous.last + 1 == c.first && joined == same) {
                previous.last = c.last;
                continue;
            }
        }
        columns_.push_back(c);
    }
    changed_ = true;
}

void SheetModel::merge(const CellRange& range)
{
    if (range.lastRow >= RowLimit || range.lastColumn >= ColumnLimit || range.firstRow > range.lastRow ||
        range.firstColumn > range.lastColumn)
        throw declined(QStringLiteral("Объединяемые ячейки за пределами листа"));
    if (range.firstRow == range.lastRow && range.firstColumn == range.lastColumn)
        throw declined(QStringLiteral("Объединяется одна ячейка %1").arg(cellName(range.firstRow, range.firstColumn)));
    for (const CellRange& m : merges_)
        if (m.firstRow <= range.lastRow && range.firstRow <= m.lastRow && m.firstColumn <= range.lastColumn &&
            range.firstColumn <= m.lastColumn)
            throw declined(QStringLiteral("Ячейки %1 уже входят в объединённые %2")
                               .arg(cellName(range.firstRow, range.firstColumn), cellName(m.firstRow, m.firstColumn)));
    merges_.push_back(range);
    changed_ = true;
}

void SheetModel::countStrings(std::vector<std::uint32_t>& uses) const
{
    for (const RawBlock& b : rawBlocks_) forEachRawString(b, [&](std::uint32_t ref) { ++uses[ref]; });
    for (const Row& r : rows_)
        for (const Cell& c : r.cells)
            if (c.kind == CellKind::Text) ++uses[c.ref];
}

}  // namespace kpi::xls
