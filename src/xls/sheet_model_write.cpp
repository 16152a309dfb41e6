// Writing a worksheet from its model: the records kept as read, in their places, with the cell
// table, COLINFO, MERGEDCELLS, DIMENSIONS and INDEX made from the model.
#include "xls/sheet_model.h"

#include "xls/bytes.h"
#include "xls/rk_number.h"
#include "xls/sheet_index.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace kpi::xls {

// Records written through a pointer into the bytes of the sheet, which grow as they fill. The
// length of each record is known before its fields are written. What was written since a place
// can give way to the same bytes as read (carry): the substream goes on as parts.
class RecordWriter {
public:
    explicit RecordWriter(SheetModel::Written& out) : out_(out)
    {
        out_.bytes.resize(Start);
        data_ = out_.bytes.data();
    }
    qsizetype size() const { return carried_ + at_; }  // of the substream so far
    // The header of a record whose `length` bytes of fields follow.
    void begin(std::uint16_t type, qsizetype length)
    {
        room(RecordHeaderSize + length);
        put16(type);
        put16(std::uint16_t(length));
    }
    void put8(std::uint8_t v) { data_[at_++] = char(v); }
    void put16(std::uint16_t v)
    {
        qToLittleEndian(v, data_ + at_);
        at_ += 2;
    }
    void put32(std::uint32_t v)
    {
        qToLittleEndian(v, data_ + at_);
        at_ += 4;
    }
    void putDouble(double d)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        qToLittleEndian(bits, data_ + at_);
        at_ += 8;
    }
    // Whole records, as kept.
    void append(QByteArrayView bytes)
    {
        room(bytes.size());
        std::copy_n(bytes.data(), bytes.size(), data_ + at_);  // an empty view may have no data
        at_ += bytes.size();
    }
    // Where in the bytes written anew the next byte goes; overwrite puts bytes written before
    // again in their place there. A carry takes only bytes written after the place given.
    qsizetype written() const { return at_; }
    void overwrite(qsizetype at, QByteArrayView bytes) { std::copy_n(bytes.data(), bytes.size(), data_ + at); }
    // Where what was written since `from` (a size() then) is byte for byte `read`, the
    // substream takes read in its place.
    void carry(qsizetype from, QByteArrayView read)
    {
        const qsizetype own = from - carried_;
        if (read.size() != at_ - own || std::memcmp(data_ + own, read.data(), std::size_t(read.size())) != 0) return;
        at_ = own;
        take(read);
    }
    // The substream goes on with bytes as read.
    void take(QByteArrayView read)
    {
        parts_.push_back({mine_, at_ - mine_, {}});
        parts_.push_back({0, 0, read});
        carried_ += read.size();
        mine_ = at_;
    }
    // The bytes end where the writing did, the parts are made.
    void finish()
    {
        parts_.push_back({mine_, at_ - mine_, {}});
        out_.bytes.resize(at_);
        out_.size = size();
        for (const Part& p : parts_) {
            const QByteArrayView part = p.read.isNull() ? QByteArrayView(out_.bytes).sliced(p.at, p.size) : p.read;
            if (!part.isEmpty()) out_.parts.push_back(part);
        }
    }

private:
    static constexpr qsizetype Start = 1 << 16;
    void room(qsizetype n)
    {
        if (out_.bytes.size() - at_ >= n) return;
        out_.bytes.resize(std::max(2 * out_.bytes.size(), at_ + n));  // the new bytes unset
        data_ = out_.bytes.data();
    }
    struct Part {
        qsizetype at = 0, size = 0;  // of the bytes written anew
        QByteArrayView read;         // or the bytes as read
    };

    SheetModel::Written& out_;
    char* data_ = nullptr;     // out_.bytes's, until they grow
    qsizetype at_ = 0;         // where in them the next byte goes
    qsizetype mine_ = 0;       // where in them the part being written starts
    qsizetype carried_ = 0;    // the bytes as read taken in the substream so far
    std::vector<Part> parts_;  // those before the part being written
};

namespace {

constexpr qsizetype RowRecordSize = 20;
constexpr int MergesPerRecord = 1026;

// The start of a cell record: its header, row and column.
void beginCell(RecordWriter& out, std::uint16_t type, qsizetype length, std::uint32_t row, std::uint16_t column)
{
    out.begin(type, length);
    out.put16(std::uint16_t(row));
    out.put16(column);
}

}  // namespace

std::vector<qsizetype> SheetModel::writeCellTable(RecordWriter& out, const StringsPlan& strings) const
{
    std::vector<qsizetype> dbCells;
    // A block kept as read is taken as read where the strings its cells refer to keep their
    // indexes, and written as read with its LABELSST records' indexes as written where they do not.
    bool sameStrings = true;
    for (std::size_t k = 0; k < strings.newIndex.size() && sameStrings; ++k) sameStrings = strings.newIndex[k] == k;
    for (const RawBlock& b : rawBlocks_) {
        bool kept = sameStrings;
        if (!kept) {
            kept = true;
            forEachRawString(b, [&](std::uint32_t ref) { kept = kept && strings.newIndex[ref] == ref; });
        }
        if (kept) {
            out.take(b.bytes);
        } else {
            const qsizetype at = out.written();
            out.append(b.bytes);
            for (std::uint32_t k = b.firstRecord; k < b.endRecord; ++k) {
                const Record r = raw_[k];
                if (r.type() != rt::LabelSst) continue;
                char index[4];
                qToLittleEndian(strings.newIndex[get32(r.data(), 6)], index);
                out.overwrite(at + (r.bytes().data() - b.bytes.data()) + RecordHeaderSize + 6,
                              QByteArrayView(index, 4));
            }
        }
        dbCells.push_back(out.size() - raw_[b.endRecord - 1].bytes().size());
    }
    writeRows(out, rows_, strings, dbCells);
    return dbCells;
}

void SheetModel::writeRows(RecordWriter& out, const std::vector<Row>& rows, const StringsPlan& strings,
                           std::vector<qsizetype>& dbCells) const
{
    const std::array<char, 16> defaultRow = defaultRowRecord();
    std::array<std::uint32_t, ColumnLimit> rks;
    for (std::size_t blockStart = 0; blockStart < rows.size();) {
        std::size_t blockEnd = blockStart;
        while (blockEnd < rows.size() && rows[blockEnd].index / RowsPerBlock == rows[blockStart].index / RowsPerBlock)
            ++blockEnd;
        const qsizetype firstRow = out.size();
        // The ROW records: the stored body with the row's number and its first and past-the-last
        // columns.
        for (std::size_t k = blockStart; k < blockEnd; ++k) {
            const Row& row = rows[k];
            const QByteArrayView stored((row.record ? *row.record : defaultRow).data(), 16);
            out.begin(rt::Row, 16);
            out.put16(std::uint16_t(row.index));
            if (row.cells.empty()) {
                out.put16(get16(stored, 2));
                out.put16(get16(stored, 4));
            } else {
                out.put16(row.cells.front().column);
                out.put16(std::uint16_t(row.cells.back().column + 1));
            }
            out.append(stored.sliced(6));
        }
        std::array<qsizetype, RowsPerBlock> firstCells;  // block rows have distinct indexes: at most 32
        for (std::size_t k = blockStart; k < blockEnd; ++k) {
            firstCells[k - blockStart] = out.size();
            const Row& row = rows[k];
            const std::vector<Cell>& cells = row.cells;
            for (std::size_t i = 0; i < cells.size();) {
                const Cell& c = cells[i];
                // A run of cells in adjacent columns that one MULBLANK or MULRK record holds.
                auto adjacent = [&](std::size_t j) { return cells[j].column == cells[j - 1].column + 1; };
                if (c.kind == CellKind::Blank) {
                    std::size_t run = 1;
                    while (i + run < cells.size() && adjacent(i + run) && cells[i + run].kind == CellKind::Blank) ++run;
                    if (run > 1)
                        beginCell(out, rt::MulBlank, 6 + 2 * qsizetype(run), row.index, c.column);
                    else
                        beginCell(out, rt::Blank, 6, row.index, c.column);
                    for (std::size_t k2 = i; k2 < i + run; ++k2) out.put16(cells[k2].xf);
                    if (run > 1) out.put16(cells[i + run - 1].column);
                    i += run;
                    continue;
                }
                std::size_t run = 0;  // numbers in their RK form, in rks
                while (i + run < cells.size() && cells[i + run].kind == CellKind::Number &&
                       (run == 0 || adjacent(i + run))) {
                    const std::optional<std::uint32_t> rk = rkFor(cells[i + run].number);
                    if (!rk) break;
                    rks[run++] = *rk;
                }
                if (run > 0) {
                    if (run > 1)
                        beginCell(out, rt::MulRk, 6 + 6 * qsizetype(run), row.index, c.column);
                    else
                        beginCell(out, rt::Rk, 10, row.index, c.column);
                    for (std::size_t k2 = 0; k2 < run; ++k2) {
                        out.put16(cells[i + k2].xf);
                        out.put32(rks[k2]);
                    }
                    if (run > 1) out.put16(cells[i + run - 1].column);
                    i += run;
                    continue;
                }
                ++i;
                switch (c.kind) {
                case CellKind::Formula:
                    out.append(formulas_[c.ref].record);
                    out.append(formulas_[c.ref].following);
                    break;
                case CellKind::Number:
                    beginCell(out, rt::Number, 14, row.index, c.column);
                    out.put16(c.xf);
                    out.putDouble(c.number);
                    break;
                case CellKind::Text:
                    beginCell(out, rt::LabelSst, 10, row.index, c.column);
                    out.put16(c.xf);
                    out.put32(strings.newIndex[c.ref]);
                    break;
                default:  // Boolean, Error
                    beginCell(out, rt::BoolErr, 8, row.index, c.column);
                    out.put16(c.xf);
                    out.put8(c.code);
                    out.put8(c.kind == CellKind::Error ? 1 : 0);
                }
            }
        }
        // DBCELL: back to the block's first ROW, then from one row's first cell to the next's.
        const qsizetype at = out.size();
        const std::size_t rowCount = blockEnd - blockStart;
        out.begin(rt::DbCell, 4 + 2 * qsizetype(rowCount));
        out.put32(std::uint32_t(at - firstRow));
        for (std::size_t k = 0; k < rowCount; ++k)
            out.put16(std::uint16_t(firstCells[k] - (k == 0 ? firstRow + RowRecordSize : firstCells[k - 1])));
        dbCells.push_back(at);
        // A block that comes out as it was read is taken from the stream as read.
        const auto read = std::lower_bound(readBlocks_.begin(), readBlocks_.end(), rows[blockStart].index,
                                           [](const ReadBlock& b, std::uint32_t row) { return b.firstRow < row; });
        if (read != readBlocks_.end() && read->firstRow == rows[blockStart].index) out.carry(firstRow, read->bytes);
        blockStart = blockEnd;
    }
}

QByteArray SheetModel::dimensionsRecord() const
{
    std::uint32_t firstRow = 0, pastLastRow = 0;
    std::uint16_t firstColumn = ColumnLimit, pastLastColumn = 0;
    for (const RawBlock& b : rawBlocks_) {
        if (b.pastLastCellRow == 0) continue;
        if (pastLastRow == 0) firstRow = b.firstCellRow;
        pastLastRow = b.pastLastCellRow;
        firstColumn = std::min(firstColumn, b.firstColumn);
        pastLastColumn = std::max(pastLastColumn, b.pastLastColumn);
    }
    for (const Row& r : rows_) {
        if (r.cells.empty()) continue;
        if (pastLastRow == 0) firstRow = r.index;
        pastLastRow = r.index + 1;
        firstColumn = std::min<std::uint16_t>(firstColumn, r.cells.front().column);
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

SheetModel::Written SheetModel::write(qsizetype start, const StringsPlan& strings, bool formulas) const
{
    const bool uncalced = formulas && std::none_of(records_.begin(), records_.end(),
                                                   [](const Record& r) { return r.type() == rt::Uncalced; });
    const QByteArray uncalcedRecord = recordBytes(rt::Uncalced, QByteArray(2, '\0'));
    Written written;
    RecordWriter out(written);
    // The INDEX records come before the cell table: written with as many DBCELL positions as
    // there are blocks of rows, then written again in their places with those the cell table
    // found.
    SheetIndex index;
    index.dbCells.assign(rawBlocks_.size(), 0);
    for (std::size_t k = 0; k < rows_.size(); ++k)
        if (k == 0 || rows_[k].index / RowsPerBlock != rows_[k - 1].index / RowsPerBlock) index.dbCells.push_back(0);
    if (!rawBlocks_.empty() || !rows_.empty()) {
        index.firstRow = !rawBlocks_.empty() ? rawBlocks_.front().firstRow : rows_.front().index;
        index.pastLastRow = pastLastRow();
    }
    std::vector<qsizetype> indexesAt;
    bool keepsDefColWidth = false;  // the INDEX as read names DEFCOLWIDTH's position
    qsizetype defColWidth = 0;
    std::vector<qsizetype> dbCells;
    int depth = 0;
    for (std::size_t k = 0; k < records_.size(); ++k) {
        if (k == columnsAt_) out.append(columnRecords());
        if (k == cellTableAt_) dbCells = writeCellTable(out, strings);
        if (k == mergesAt_) out.append(mergeRecords());
        const Record& r = records_[k];
        depth += r.type() == rt::Bof;
        if (depth == 1 && r.type() == rt::Index) {
            keepsDefColWidth = r.data().size() >= 16 && get32(r.data(), 12) != 0;
            indexesAt.push_back(out.written());
            out.append(indexRecord(index));
        } else if (depth == 1 && r.type() == rt::Dimensions) {
            out.append(dimensionsRecord());
        } else {
            if (depth == 1 && r.type() == rt::DefColWidth) defColWidth = start + out.size();
            out.append(r.bytes());
        }
        if (k == 0 && uncalced) out.append(uncalcedRecord);  // right after the sheet's BOF
        depth -= r.type() == rt::Eof;
    }
    for (std::size_t k = 0; k < dbCells.size(); ++k) index.dbCells[k] = std::uint32_t(start + dbCells[k]);
    if (keepsDefColWidth) index.defColWidth = std::uint32_t(defColWidth);
    const QByteArray laidOut = indexRecord(index);  // as long as the one written before
    for (const qsizetype at : indexesAt) out.overwrite(at, laidOut);
    out.finish();
    return written;
}

}  // namespace kpi::xls
