/*
 * Puts one LibreOffice worksheet behind the Sheet interface, so that callers work with rows,
 * columns and cells counted from 1 and need no UNO types. The private helpers turn positions into
 * UNO ranges and look up what the document holds for the sheet.
 */
#pragma once
// A worksheet of a LibreOffice document. Private to the workbook module.
#include "office/office_calls.h"
#include "workbook/spreadsheet.h"
#include "office/uno_support.h"

#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/table/XCellRange.hpp>

#include <array>

namespace kpi::workbook::uno {

class UnoSheet : public Sheet {
public:
    // The sheet must belong to the document given, because number formats, page styles, filter
    // ranges and the view are all reached through the document.
    UnoSheet(std::shared_ptr<OfficeCalls> calls, Reference<css::uno::XInterface> document,
             Reference<css::sheet::XSpreadsheet> sheet);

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
    Reference<css::table::XCellRange> range(const Range& r);
    Reference<css::table::XCellRange> range(int row1, int col1, int row2, int col2);
    // Changes which sheet is active in the document's view as a side effect.
    Reference<css::frame::XController> viewShowingSheet();
    void setRangeProperty(const Range& r, const char* name, const Any& value, const QString& what);
    sal_Int32 formatKey(Cell::Kind kind);
    sal_Int16 sheetIndex();

    // Shared with the workbook that creates the sheet.
    std::shared_ptr<OfficeCalls> calls_;
    Reference<css::uno::XInterface> document_;
    Reference<css::sheet::XSpreadsheet> sheet_;
    // -1 marks a key not looked up yet. Keys are valid only within document_, and the order must
    // match the table in formatKey.
    std::array<sal_Int32, 3> formatKeys_{-1, -1, -1};  // date, time, date with time
};

}  // namespace kpi::workbook::uno
