#pragma once
// The model of a worksheet as the program edits it: its cells (numbers, texts, booleans,
// errors, blanks, formulas with their cached results), each with its XF; its rows (ROW
// records: height, flags, default XF); its column widths (COLINFO); its merged ranges
// (MERGEDCELLS). Every other record of the sheet is kept as read, in its place (row edits move
// the rows it names, sheet_row_records.h). Written anew once changed: the cell table in blocks
// of 32 rows, each with its DBCELL; DIMENSIONS and the INDEX (where the sheet has one)
// computed from what is written.
//
// The blocks of rows at the top of the cell table are kept as the bytes they were read as, and
// modelled only when a row of theirs or below is to change (modelFrom): a run costs what it
// changes, not the rows above. What is looked up in them (cell, rowFormat, forEachCell,
// forEachInColumn, forEachCellIn, the strings they use, the DIMENSIONS) is read from their
// records, and the save writes them as read (with the indexes of the written string table in
// their LABELSST records). Blocks are kept so while they hold values only (no FORMULA, no
// LABEL), each the rows of one block of 32 after those above it, cells in row and column order,
// every record whole: the first block that is not so and all below it are modelled as the sheet
// is read, and a row of a block kept that the table goes on with further down models the
// blocks from that row's on.
//
// A sheet whose structure the model cannot carry exactly is declined when read: cells in a
// form it does not read (RSTRING), cells split by other records, a cell or row stored twice,
// a cell past the sheet's columns or in an XF the workbook lacks, records that belong to a
// formula away from it, a record it writes anew going on in CONTINUE records, COLINFO records
// for one column twice, no DIMENSIONS record. LABEL cells are written as LABELSST ones.
#include "xls/globals.h"
#include "xls/rows/linked_formulas.h"
#include "xls/record_stream.h"
#include "xls/rows/row_edit.h"
#include "xls/sheet_index.h"
#include "xls/rows/sheet_row_records.h"
#include "xls/string_table.h"

#include <QString>
#include <array>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace kpi::xls {

class RecordWriter;  // sheet_model_write.cpp

enum class CellKind : std::uint8_t { Blank, Number, Text, Boolean, Error, Formula };

// What a cell holds. A formula's cached result is of the kind `result`: Number, Text (an empty
// text for a formula whose result is an empty string), Boolean or Error.
struct CellContent {
    CellKind kind = CellKind::Blank;
    CellKind result = CellKind::Blank;
    double number = 0;
    QString text;
    bool boolean = false;
    std::uint8_t error = 0;  // the BIFF error code: 0x07 #DIV/0!, 0x2A #N/A, ...
    std::uint16_t xf = 0;
};

// The 8 bytes of a FORMULA record that hold its cached result (FormulaValue): a number, or the
// kind of a result that is none (a text, whose characters a STRING record holds, an empty text,
// a boolean, an error) and its value.
QByteArray formulaResultField(const CellContent& result);

// What the program puts into a cell: a number, a text or nothing, in the XF given (a cell XF:
// Excel, LibreOffice and Gnumeric give cells of the default format XF 15, xlwt XF 17).
struct CellInput {
    CellKind kind = CellKind::Blank;  // Blank, Number or Text
    double number = 0;
    SharedString text;
    std::uint16_t xf = 0;

    static CellInput blank(std::uint16_t xf) { return {CellKind::Blank, 0, {}, xf}; }
    static CellInput numberIn(double value, std::uint16_t xf) { return {CellKind::Number, value, {}, xf}; }
    static CellInput textIn(const QString& text, std::uint16_t xf) { return {CellKind::Text, 0, {text, {}, {}}, xf}; }
};

// A row's ROW record, as far as the program sets it; its other fields stay as read.
struct RowFormat {
    std::uint16_t height = 255;  // twips
    bool customHeight = false;   // the height was set, not worked out from the row's fonts
    bool hidden = false;
    std::optional<std::uint16_t> xf;  // the row's own format, when it has one
};

// A COLINFO record: columns first to last (inclusive) of one width (1/256 of a character).
struct ColumnRange {
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    std::uint16_t width = 0;
    std::uint16_t xf = 15;
    std::uint16_t flags = 0;  // hidden, user set, outline level ...
    std::uint16_t unused = 0;
    friend bool operator==(const ColumnRange&, const ColumnRange&) = default;
};

// Cells from the first row and column to the last ones, inclusive.
struct CellRange {
    std::uint32_t firstRow = 0;
    std::uint32_t lastRow = 0;
    std::uint16_t firstColumn = 0;
    std::uint16_t lastColumn = 0;
    friend bool operator==(const CellRange&, const CellRange&) = default;
};

// How a sheet prints: its orientation, fitted to pages wide and as many pages tall as the rows
// need, its margins, the rows repeated at the top of every page (from 0; none when
// titleRowFirst is negative).
struct PageSettings {
    bool landscape = true;
    int fitToPagesWide = 1;
    double topInches = 0.6, bottomInches = 0.3, leftInches = 0.6, rightInches = 0.3;
    int titleRowFirst = 0, titleRowLast = 0;
};

class SheetModel {
public:
    static constexpr std::uint32_t RowLimit = 65536;
    static constexpr std::uint32_t RowsPerBlock = 32;  // rows of the cell table between two DBCELL records
    static constexpr std::uint16_t ColumnLimit = 256;

    // records: the substream of the workbook's sheet number `sheet` (from 0), BOF to EOF.
    // Throws the engine's refusal with the reason.
    static SheetModel read(const RecordList& records, Globals& globals, int sheet);

    std::optional<CellContent> cell(std::uint32_t row, std::uint16_t column) const;
    void
    forEachCell(const std::function<void(std::uint32_t row, std::uint16_t column, const CellContent&)>& visit) const;
    // The stored cells of one column in rows first to last, in row order: one walk over the rows.
    void forEachInColumn(std::uint16_t column, std::uint32_t first, std::uint32_t last,
                         const std::function<void(std::uint32_t row, const CellContent&)>& visit) const;
    std::uint32_t pastLastRow() const;                            // one past the last row with a cell or a ROW record
    std::optional<RowFormat> rowFormat(std::uint32_t row) const;  // none: the row has no ROW record
    const std::vector<ColumnRange>& columns() const { return columns_; }
    std::optional<std::uint16_t> columnWidth(std::uint16_t column) const;  // none: no COLINFO covers it
    const std::vector<CellRange>& merges() const { return merges_; }

    // Throws the engine's refusal for a cell outside the sheet, an XF the workbook lacks or one
    // of a style (cells take cell XFs), a number that is none (NaN, infinite), a text over
    // 32 767 characters, and a cell that is part of a formula over several cells (an array or
    // data table formula, or the first cell of a shared formula).
    void setCell(std::uint32_t row, std::uint16_t column, const CellInput& value);
    // values[i][j] into the cell i rows below and j columns right of (row, column); all of them
    // or, when one is refused, none.
    void setBlock(std::uint32_t row, std::uint16_t column, const std::vector<std::vector<CellInput>>& values);
    // The cell takes the XF and keeps what it holds: a number, a text with its formatting runs, a
    // boolean, an error, a formula (any formula: only its record's XF changes); a cell that is not
    // there becomes a blank one. Throws the engine's refusal for a cell outside the sheet and an
    // XF the workbook lacks or one of a style.
    void setXf(std::uint32_t row, std::uint16_t column, std::uint16_t xf);
    void setRowFormat(std::uint32_t row, const RowFormat& format);
    void setColumnWidth(std::uint16_t first, std::uint16_t last, std::uint16_t width);
    // Throws for a range that overlaps one merged already or is a single cell.
    void merge(const CellRange& range);

    // The sheet's view (sheet_model_view.cpp). selectCell: the cell becomes the active cell of
    // the pane that holds it, that pane the active one (scrolled to the cell's row and column
    // when they are out of its first 20 rows and 8 columns), the sheet selected and the
    // workbook's active sheet (every other sheet unselected). freezePanes: the rows above `row`
    // and the columns left of `column` frozen (none frozen for 0, 0), (row, column) the active
    // cell of the pane below and right of them. Both throw the engine's refusal for a cell
    // outside the sheet or a sheet without a WINDOW2 record.
    void selectCell(std::uint32_t row, std::uint16_t column);
    void freezePanes(std::uint32_t row, std::uint16_t column);
    // The autofilter over the range's first row, a button on each of its columns
    // (sheet_model_autofilter.cpp). Throws for a range outside the sheet and a sheet that has a
    // filter or drawing objects already.
    void setAutoFilter(const CellRange& range);
    // Orientation, fit, margins and print titles (sheet_model_page_setup.cpp). Throws for pages
    // wide out of 1..32767, margins out of 0..49 inches, title rows outside the sheet.
    void setPageSetup(const PageSettings& settings);

    // The formulas of the workbook's other sheets, which row edits of this sheet move along.
    void setLinkedFormulas(LinkedFormulas* linked) { linked_ = linked; }
    // Why rows cannot be inserted or deleted on this sheet: it holds a record that refers to
    // rows and that the row edits do not carry along, or a formula (of the sheet, of another
    // sheet, of a name) whose references they cannot move exactly. None when they can. Throws
    // RefusedFile for a record found damaged on the way.
    std::optional<QString> rowEditRefusal() const;
    // Rows from `first` on move down by `count`: cells, ROW records, merged ranges (a range
    // across `first` grows), and every reference to the rows in the sheet's formulas, the
    // other sheets' and the names' (formula_rows.h). Rows pushed off the sheet go with their ROW
    // records and blank cells. Throws when the sheet refuses row edits, a cell with content or a
    // merged range would leave it or the rows would cut an array formula; nothing changes then.
    void insertRows(std::uint32_t first, std::uint32_t count);
    // Rows first to first + count - 1 go, the rows below move up; merged ranges inside go,
    // ranges across shrink (and go when one cell is left); references move as for insertRows,
    // those to deleted rows only become #REF!.
    void deleteRows(std::uint32_t first, std::uint32_t count);
    // The cells of rows first to first + count - 1 go; the rows' ROW records and merged
    // ranges stay. Nothing moves, so nothing that refers to the rows has to follow; the cells of
    // formulas over several cells are refused as setCell refuses them.
    void clearRows(std::uint32_t first, std::uint32_t count);

    bool changed() const { return changed_; }
    // What the formula evaluator reads and writes (sheet_model_results.cpp). The cells whose
    // values were written, moved or cleared since reading: each cell set, and for a row edit or
    // clearing every row from its first on, so that a formula that refers to any of them may
    // have another result now.
    const std::vector<CellRange>& changedCells() const { return changedCells_; }
    // The cells of the area that are there, row by row.
    void
    forEachCellIn(const CellRange& area,
                  const std::function<void(std::uint32_t row, std::uint16_t column, const CellContent&)>& visit) const;
    // A formula cell's FORMULA record and the records that follow it (ARRAY, SHRFMLA, TABLE,
    // STRING), as they are written; none for a cell that holds no formula.
    std::optional<std::pair<QByteArrayView, QByteArrayView>> formulaRecords(std::uint32_t row,
                                                                            std::uint16_t column) const;
    // The formula's cached result becomes `result` (its kind and value: Number, Text, Boolean or
    // Error), in its FORMULA record and, for a text that is not empty, a STRING record after it.
    // False, and nothing changes, for a cell without a formula or a text that needs more than one
    // STRING record.
    bool setFormulaResult(std::uint32_t row, std::uint16_t column, const CellContent& result);
    // Adds the LABELSST cells that refer to each string of the table to uses (by index).
    void countStrings(std::vector<std::uint32_t>& uses) const;
    // The sheet's substream as written at stream position start: the bytes written anew, and
    // the parts of the substream in order, each of those bytes or, for a block of rows whose
    // bytes came out as they were read, of the stream as read (the bytes written for it then go
    // again: the save holds only what changed). formulas: whether the workbook holds formulas,
    // whose cached results may then be out of date: the sheet gets an UNCALCED record, which
    // tells the spreadsheet application to calculate them again.
    struct Written {
        QByteArray bytes;
        std::vector<QByteArrayView> parts;
        qsizetype size = 0;
    };
    Written write(qsizetype start, const StringsPlan& strings, bool formulas) const;
    // The blocks of rows kept as read, not modelled yet.
    std::size_t blocksAsRead() const { return rawBlocks_.size(); }

private:
    // 12 bytes, aligned to 4: a big sheet holds millions.
#pragma pack(push, 4)
    struct Cell {
        union {
            double number = 0;  // Number
            std::uint32_t ref;  // Text: the string's index in the table; Formula: in formulas_
            std::uint8_t code;  // Boolean: 0 or 1; Error: the error code
        };
        std::uint16_t xf = 0;
        std::uint8_t column = 0;  // below ColumnLimit
        CellKind kind = CellKind::Blank;
    };
#pragma pack(pop)
    static_assert(sizeof(Cell) == 12 && ColumnLimit == 256);
    struct Row {
        std::uint32_t index = 0;
        std::optional<std::array<char, 16>> record;  // the ROW record's body
        std::vector<Cell> cells;                     // by column
    };
    struct Formula {
        // The FORMULA record with its CONTINUE records, and the ARRAY, SHRFMLA, TABLE and STRING
        // records after it: views of the stream as read, or of `bytes` once written anew.
        QByteArrayView record;
        QByteArrayView following;
        // What holds them when they were written anew: the formulas one row edit moved share
        // one buffer, freed when the last of them moves again.
        QByteArray bytes;
        CellContent result;       // its cached result (kind Formula)
        bool spansCells = false;  // it carries an ARRAY, SHRFMLA or TABLE record
    };

    SheetModel() = default;
    void readCellTable(const RecordList& records, std::size_t& i);
    // A record of a block kept as read, checked as readCellTable checks it; false when the block
    // cannot be kept so: i is then back at the block's first record, which is modelled from on.
    bool readRawRecord(const RecordList& records, std::size_t& i);
    // The end of the cell table, or a chart inside it: false where the block being read was not
    // closed by its DBCELL, i then just before the block's first record, which is modelled from on.
    bool endRawRead(std::size_t& i);
    // The rows from `row`'s block of 32 on are modelled: the blocks kept as read there are read
    // into the model. Nothing the sheet holds changes.
    void modelFrom(std::uint32_t row);
    // The rows of the blocks kept as read, first to end - 1, as the model reads them.
    SheetModel rawModel(std::size_t first, std::size_t end) const;
    // The cells of a record of values (BLANK, MULBLANK, NUMBER, RK, MULRK, LABELSST, BOOLERR):
    // visit(row, column, cell) for each, the column as the record gives it; false for a record
    // of another type. Throws for a record shorter than its fields, a MULBLANK or MULRK whose
    // cells and columns disagree.
    template <class Visit>
    static bool cellsOf(const Record& r, Visit&& visit);
    struct RawBlock;
    // The cells of a block kept as read in the area, in row and column order.
    void forEachRawCell(const RawBlock& block, const CellRange& area,
                        const std::function<void(std::uint32_t row, const Cell&)>& visit) const;
    // The string indexes its LABELSST cells give, in order.
    void forEachRawString(const RawBlock& block, const std::function<void(std::uint32_t ref)>& visit) const;
    const RawBlock* rawBlockOf(std::uint32_t row) const;  // the block kept as read that holds the row
    // Cells are read into the row being read and go into the model when the next row starts
    // (endRowRead), each row's cells then taking only the room they need.
    void addCell(std::uint32_t row, std::uint16_t column, Cell cell);
    void endRowRead();
    Row& rowAt(std::uint32_t row);
    const Row* findRow(std::uint32_t row) const;
    CellContent contentOf(const Cell& c) const;
    void checkXf(std::uint16_t xf) const;
    static void checkPlace(std::uint32_t row, std::uint16_t column);
    void checkCell(std::uint32_t row, std::uint16_t column, const CellInput& value) const;
    void placeCell(std::uint32_t row, std::uint16_t column, const CellInput& value);
    std::array<char, 16> defaultRowRecord() const;
    // The formulas a row edit moves: each one's records written anew one after another into
    // `bytes`, the FORMULA record and then the records that follow it.
    struct MovedFormulas {
        QByteArray bytes;
        struct Moved {
            std::uint32_t index = 0;  // in formulas_
            std::uint32_t recordSize = 0;
            std::uint32_t followingSize = 0;
            bool spansCells = false;
        };
        std::vector<Moved> formulas;
    };
    MovedFormulas moveFormulas(const RowEdit& edit) const;
    // The rows' heights before the edit and after it: a ROW record's, the default height for a
    // row without one (as the rows the edit inserts are), 0 for a hidden row.
    RowHeights rowHeights(const RowEdit& edit) const;
    void editRows(const RowEdit& edit);
    void placeRecords(std::vector<RecordChange> changes);
    // The cell table into out; the positions in out of its DBCELL records.
    std::vector<qsizetype> writeCellTable(RecordWriter& out, const StringsPlan& strings) const;
    void writeRows(RecordWriter& out, const std::vector<Row>& rows, const StringsPlan& strings,
                   std::vector<qsizetype>& dbCells) const;
    QByteArray dimensionsRecord() const;
    QByteArray columnRecords() const;
    QByteArray mergeRecords() const;
    // Records first to last - 1 of records_ give way to `made` (each a record's bytes); the places
    // of the cell table, COLINFO and MERGEDCELLS move with the records after them.
    void spliceRecords(std::size_t first, std::size_t last, const std::vector<QByteArray>& made);
    std::vector<std::size_t> sheetRecords(std::uint16_t type) const;  // of the sheet itself, not of a chart in it

    Globals* globals_ = nullptr;
    LinkedFormulas* linked_ = nullptr;
    int sheet_ = 0;
    std::vector<Record> records_;          // every record but those of the cell table, COLINFO and MERGEDCELLS
    std::deque<QByteArray> ownedRecords_;  // the bytes of those that row edits wrote anew
    std::vector<QByteArray> madeRecords_;  // the bytes of records the model made, which records_ views
    std::size_t cellTableAt_ = 0;          // where in records_ these go
    std::size_t columnsAt_ = 0;
    std::size_t mergesAt_ = 0;
    std::vector<Row> rows_;      // by index; each has a ROW record or cells
    std::size_t lastRowAt_ = 0;  // where in rows_ the row found last is: cells come row by row
    // The blocks at the top of the cell table kept as read, each to its DBCELL, in row order:
    // its records in raw_, the rows of its ROW records and cells, those of its cells.
    struct RawBlock {
        std::uint32_t firstRecord = 0, endRecord = 0;
        std::uint32_t firstRow = 0, pastLastRow = 0;
        std::uint32_t firstCellRow = 0, pastLastCellRow = 0;
        std::uint16_t firstColumn = ColumnLimit, pastLastColumn = 0;
        std::uint32_t lastRowRecord = 0;  // while it is read: the row of its last ROW record, + 1
        std::uint32_t lastCell = 0;       // and its last cell's row * ColumnLimit + column, + 1
        QByteArrayView bytes;
    };
    RecordList raw_;  // the cell table's records, from its first
    std::vector<RawBlock> rawBlocks_;
    bool readingRaw_ = true;  // the blocks being read are kept as read
    bool rawOpen_ = false;    // a block kept as read is being read, into rawBlock_
    RawBlock rawBlock_;
    std::size_t tableStart_ = 0;    // the cell table's first record among those read
    std::uint32_t rawPastRow_ = 0;  // past the last block of 32 rows kept as read
    // The cell table's blocks of rows as read, each to its DBCELL, by the row of its first
    // record, in row order: the writer compares what it writes for a block with them.
    struct ReadBlock {
        std::uint32_t firstRow = 0;
        QByteArrayView bytes;
    };
    std::vector<ReadBlock> readBlocks_;
    const char* readBlockStart_ = nullptr;  // of the block being read
    std::uint32_t readBlockRow_ = 0;
    std::uint32_t readingRow_ = 0;  // the row whose cells are being read, into readCells_
    std::vector<Cell> readCells_;
    std::vector<Formula> formulas_;
    std::vector<CellRange> formulaRanges_;  // the cells of array and data table formulas
    std::vector<ColumnRange> columns_;
    std::vector<CellRange> merges_;
    std::uint16_t defaultRowHeight_ = 255;
    bool defaultRowsHidden_ = false;  // DEFAULTROWHEIGHT: rows without a ROW record are hidden
    bool changed_ = false;
    std::vector<CellRange> changedCells_;
};

}  // namespace kpi::xls
