#pragma once
// The rows and columns a sheet can address, and the checks of the cells, ranges and rows an
// operation names against them, with the Russian texts of kpi::Error 1004.
#include "workbook/spreadsheet.h"

#include <QString>
#include <vector>

namespace kpi::workbook {

QString cellName(int row, int col);  // "(row, col)"
QString rangeName(const Range& r);   // "(row1, col1)–(row2, col2)"

struct SheetLimits {
    int rows;
    int columns;

    // kpi::Error 1004 for a cell, or a range of cells, outside the sheet.
    void checkCell(int row, int col) const;
    void checkRange(int row1, int col1, int row2, int col2) const;
    // Rows row..row + count - 1 as the messages name them; kpi::Error 1004 when they are not all
    // rows of the sheet.
    QString checkRows(int row, int count) const;
    // The width of a block of rows written from (row, firstCol): its longest row's, 0 when it
    // has no cell; kpi::Error 1004 when it does not fit the sheet.
    std::size_t checkBlock(int row, int firstCol, const std::vector<std::vector<Cell>>& block) const;
};

}  // namespace kpi::workbook
