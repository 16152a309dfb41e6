// Writing a worksheet from its model: the records kept as read, in their places, with the cell
// table, COLINFO, MERGEDCELLS, DIMENSIONS and INDEX made from the model.
#include "xls/sheet_model.h"

#include "xls/bytes.h"
#include "xls/rk_number.h"
#include "xls/sheet_index.h"

#include <algorithm>

namespace kpi::xls {

namespace {

constexpr std::uint32_t RowsPerBlock = 32;
constexpr qsizetype RowRecordSize = 20;
constexpr int MergesPerRecord = 1026;

// A record written straight into out: its header, then the fields the caller appends; the
// length is set when it ends.
class RecordInPlace {
public:
    RecordInPlace(QByteArray& out, std::uint16_t type) : out_(out), start_(out.size())
    {
        append16(out_, type);
        append16(out_, 0);
    }
    ~RecordInPlace() { put16(out_, start_ + 2, std::uint16_t(out_.size() - start_ - 4)); }
    RecordInPlace(const RecordInPlace&) = delete;
    RecordInPlace& operator=(const RecordInPlace&) = delete;

private:
    QByteArray& out_;
    qsizetype start_;
};

// A cell record's row and column.
void cellStart(QByteArray& out, std::uint32_t row, std::uint16_t column)
{
    append16(out, std::uint16_t(row));
    append16(out, column);
}

}  // namespace

QByteArray SheetModel::rowRecord(const Row& row) const
{
    const std::array<char, 16> stored = row.record ? *row.record : defaultRowRecord();
    QByteArray body(stored.data(), 16);
    put16(body, 0, std::uint16_t(row.index));
    if (!row.cells.empty()) {
        put16(body, 2, row.cells.front().column);
        put16(body, 4, std::uint16_t(row.cells.back().column + 1));
    }
    return recordBytes(rt::Row, body);
}

SheetModel::WrittenTable SheetModel::writeCellTable(const StringsPlan& strings) const
{
    WrittenTable table;
    QByteArray& out = table.bytes;
    std::size_t cellCount = 0;
    for (const Row& r : rows_) cellCount += r.cells.size();
    out.reserve(qsizetype(cellCount) * 12 + qsizetype(rows_.size()) * 24);
    for (std::size_t blockStart = 0; blockStart < rows_.size();) {
        std::size_t blockEnd = blockStart;
        while (blockEnd < rows_.size() &&
               rows_[blockEnd].index / RowsPerBlock == rows_[blockStart].index / RowsPerBlock)
            ++blockEnd;
        const qsizetype firstRow = out.size();
        for (std::size_t k = blockStart; k < blockEnd; ++k) out.append(rowRecord(rows_[k]));
        std::vector<qsizetype> firstCells;
        for (std::size_t k = blockStart; k < blockEnd; ++k) {
            firstCells.push_back(out.size());
            const Row& row = rows_[k];
            const std::vector<Cell>& cells = row.cells;
            for (std::size_t i = 0; i < cells.size();) {
                const Cell& c = cells[i];
                // A run of cells in adjacent columns that one MULBLANK or MULRK record holds.
                auto runOf = [&](auto fits) {
                    std::size_t j = i + 1;
                    while (j < cells.size() && cells[j].column == cells[j - 1].column + 1 && fits(cells[j])) ++j;
                    return j - i;
                };
                if (c.kind == CellKind::Blank) {
                    const std::size_t run = runOf([](const Cell& x) { return x.kind == CellKind::Blank; });
                    RecordInPlace record(out, run > 1 ? rt::MulBlank : rt::Blank);
                    cellStart(out, row.index, c.column);
                    for (std::size_t k2 = i; k2 < i + run; ++k2) append16(out, cells[k2].xf);
                    if (run > 1) append16(out, cells[i + run - 1].column);
                    i += run;
                    continue;
                }
                if (c.kind == CellKind::Number && rkFor(c.number)) {
                    const std::size_t run =
                        runOf([](const Cell& x) { return x.kind == CellKind::Number && rkFor(x.number); });
                    RecordInPlace record(out, run > 1 ? rt::MulRk : rt::Rk);
                    cellStart(out, row.index, c.column);
                    for (std::size_t k2 = i; k2 < i + run; ++k2) {
                        append16(out, cells[k2].xf);
                        append32(out, *rkFor(cells[k2].number));
                    }
                    if (run > 1) append16(out, cells[i + run - 1].column);
                    i += run;
                    continue;
                }
                ++i;
                if (c.kind == CellKind::Formula) {
                    out.append(formulas_[c.ref].record);
                    out.append(formulas_[c.ref].following);
                    continue;
                }
                const std::uint16_t type = c.kind == CellKind::Number ? rt::Number
                                           : c.kind == CellKind::Text ? rt::LabelSst
                                                                      : rt::BoolErr;
                RecordInPlace record(out, type);
                cellStart(out, row.index, c.column);
                append16(out, c.xf);
                if (c.kind == CellKind::Number)
                    appendDouble(out, c.number);
                else if (c.kind == CellKind::Text)
                    append32(out, strings.newIndex[c.ref]);
                else
                    out.append(char(c.code)).append(char(c.kind == CellKind::Error ? 1 : 0));
            }
        }
        // DBCELL: back to the block's first ROW, then from one row's first cell to the next's.
        const qsizetype at = out.size();
        QByteArray body;
        append32(body, std::uint32_t(at - firstRow));
        for (std::size_t k = 0; k < firstCells.size(); ++k)
            append16(body, std::uint16_t(firstCells[k] - (k == 0 ? firstRow + RowRecordSize : firstCells[k - 1])));
        out.append(recordBytes(rt::DbCell, body));
        table.dbCells.push_back(at);
        blockStart = blockEnd;
    }
    return table;
}

QByteArray SheetModel::dimensionsRecord() const
{
    std::uint32_t firstRow = 0, pastLastRow = 0;
    std::uint16_t firstColumn = ColumnLimit, pastLastColumn = 0;
    for (const Row& r : rows_) {
        if (r.cells.empty()) continue;
        if (pastLastRow == 0) firstRow = r.index;
        pastLastRow = r.index + 1;
        firstColumn = std::min(firstColumn, r.cells.front().column);
        pastLastColumn = std::max<std::uint16_t>(pastLastColumn, r.cells.back().column + 1);
    }
    if (pastLastRow == 0) firstColumn = 0;
    QByteArray body;
    append32(body, firstRow);
    append32(body, pastLastRow);
    append16(body, firstColumn);
    append16(body, pastLastColumn);
    append16(body, 0);
    return recordBytes(rt::Dimensions, body);
}

QByteArray SheetModel::columnRecords() const
{
    QByteArray out;
    for (const ColumnRange& c : columns_) {
        QByteArray body;
        for (std::uint16_t v : {c.first, c.last, c.width, c.xf, c.flags, c.unused}) append16(body, v);
        out.append(recordBytes(rt::ColInfo, body));
    }
    return out;
}

QByteArray SheetModel::mergeRecords() const
{
    QByteArray out;
    for (std::size_t at = 0; at < merges_.size(); at += MergesPerRecord) {
        const std::size_t count = std::min<std::size_t>(MergesPerRecord, merges_.size() - at);
        QByteArray body;
        append16(body, std::uint16_t(count));
        for (std::size_t k = at; k < at + count; ++k) {
            const CellRange& m = merges_[k];
            for (std::uint16_t v : {std::uint16_t(m.firstRow), std::uint16_t(m.lastRow), m.firstColumn, m.lastColumn})
                append16(body, v);
        }
        out.append(recordBytes(rt::MergeCells, body));
    }
    return out;
}

QByteArray SheetModel::write(qsizetype start, const StringsPlan& strings, bool formulas) const
{
    const bool uncalced = formulas && std::none_of(records_.begin(), records_.end(),
                                                   [](const Record& r) { return r.type() == rt::Uncalced; });
    const QByteArray uncalcedRecord = recordBytes(rt::Uncalced, QByteArray(2, '\0'));
    const WrittenTable table = writeCellTable(strings);
    const QByteArray columns = columnRecords();
    const QByteArray merges = mergeRecords();
    const QByteArray dimensions = dimensionsRecord();
    SheetIndex index;
    index.dbCells.assign(table.dbCells.size(), 0);
    if (!rows_.empty()) {
        index.firstRow = rows_.front().index;
        index.pastLastRow = rows_.back().index + 1;
    }
    bool keepsDefColWidth = false;  // the INDEX as read names DEFCOLWIDTH's position
    qsizetype tableStart = 0;
    qsizetype defColWidth = 0;
    // Walked twice: to lay the sheet out (where the table and DEFCOLWIDTH land), then to write it.
    auto walk = [&](auto sink) {
        qsizetype at = start;
        auto put = [&](QByteArrayView bytes) {
            sink(bytes);
            at += bytes.size();
        };
        int depth = 0;
        for (std::size_t k = 0; k < records_.size(); ++k) {
            if (k == columnsAt_) put(columns);
            if (k == cellTableAt_) {
                tableStart = at;
                put(table.bytes);
            }
            if (k == mergesAt_) put(merges);
            const Record& r = records_[k];
            depth += r.type() == rt::Bof;
            if (depth == 1 && r.type() == rt::Index) {
                keepsDefColWidth = r.data().size() >= 16 && get32(r.data(), 12) != 0;
                put(indexRecord(index));
            } else if (depth == 1 && r.type() == rt::Dimensions) {
                put(dimensions);
            } else {
                if (depth == 1 && r.type() == rt::DefColWidth) defColWidth = at;
                put(r.bytes());
            }
            if (k == 0 && uncalced) put(uncalcedRecord);  // right after the sheet's BOF
            depth -= r.type() == rt::Eof;
        }
        return at;
    };
    const qsizetype end = walk([](QByteArrayView) {});
    for (std::size_t k = 0; k < table.dbCells.size(); ++k)
        index.dbCells[k] = std::uint32_t(tableStart + table.dbCells[k]);
    if (keepsDefColWidth) index.defColWidth = std::uint32_t(defColWidth);
    QByteArray out;
    out.reserve(end - start);
    walk([&](QByteArrayView bytes) { out.append(bytes); });
    return out;
}

}  // namespace kpi::xls
