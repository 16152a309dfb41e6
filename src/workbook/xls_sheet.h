#pragma once
// The first worksheet of a workbook that our Excel 97-2003 engine edits, as a Sheet: the same
// results as the LibreOffice implementation, in the file's own records. Private to the workbook
// module.
//
// A format (border, fill, bold, alignment, wrap, a date's number format) changes a cell's XF:
// the XF with the new format is found among the workbook's or added (xls/cell_format.h), once
// for each XF an operation meets, so that formatting many rows costs a lookup a cell. A cell the
// file does not store takes the format its row or column gives it (else the default XF 15) and
// is stored once it has one of its own.
#include "workbook/spreadsheet.h"
#include "xls/cell_format.h"
#include "xls/sheet_model.h"
#include "xls/workbook.h"

#include <functional>

namespace kpi::workbook {

class XlsSheet : public Sheet {
public:
    explicit XlsSheet(xls::Workbook& book);  // its first sheet; the engine's refusal when it has none

    void setName(const QString& name) override;
    QString name() override;
    Cell cell(int row, int col) override;
    void setCell(int row, int col, const Cell& value) override;
    std::vector<Cell> column(int col, int firstRow, int lastRow) override;
    void setBlock(int row, int firstCol, const std::vector<std::vector<Cell>>& rows) override;
    int lastUsedRow() override;
    void insertRows(int row, int count) override;
    void deleteRows(int row, int count) override;
    void clearRows(int row, int count) override;
    void merge(const Range& r) override;
    void setColumnWidth(int col1, int col2, double characters) override;
    void setFill(const Range& r, int paletteIndex) override;
    void setBold(const Range& r) override;
    void setBorder(const Range& r, Edge edge) override;
    void centerHorizontally(const Range& r) override;
    void centerVertically(const Range& r) override;
    void wrapText(const Range& r) override;
    void autoFilter(const Range& r) override;
    void freezePanes(int row, int col) override;
    void selectCell(int row, int col) override;
    void pageSetup(const PageSetup& setup) override;

private:
    // The XF that formats a cell of the sheet (from 0), stored or not: the cell's own, its row's,
    // its column's or the default one. A row or column may name a style XF (xlwt's do).
    std::uint16_t formatAt(std::uint32_t row, std::uint16_t col) const;
    // The same as a cell XF, which a cell written there takes: a style XF's cell XF is found or added.
    std::uint16_t xfAt(std::uint32_t row, std::uint16_t col);
    // What the cell gets for a value: its XF kept, a date's or time's number format added.
    class Inputs;
    // Every cell of the range takes the format change gives it; kind(row, col) tells cells
    // apart that get different changes (from 0 in the range), change(format, kind) makes it.
    void reformat(const Range& r, const QString& what, const std::function<int(int row, int col)>& kind,
                  const std::function<void(xls::CellFormat&, int kind)>& change);
    void reformat(const Range& r, const QString& what, const std::function<void(xls::CellFormat&)>& change);

    xls::Workbook& book_;
    xls::SheetModel& model_;
};

}  // namespace kpi::workbook
