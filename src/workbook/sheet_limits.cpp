/*
 * Turns a sheet's size into yes-or-throw checks on 1-based cells, ranges, row runs and blocks. The
 * range check builds on the cell check and the block check on the range check, while runs of rows
 * are tested on their own. Nothing is changed or clipped.
 */
#include "workbook/sheet_limits.h"

#include "common/error.h"

#include <algorithm>

namespace kpi::workbook {

QString cellName(int row, int col)
{
    return QStringLiteral("(%1, %2)").arg(row).arg(col);
}

QString rangeName(const Range& r)
{
    return QStringLiteral("%1–%2").arg(cellName(r.row1, r.col1), cellName(r.row2, r.col2));
}

void SheetLimits::checkCell(int row, int col) const
{
    if (row < 1 || row > rows || col < 1 || col > columns)
        throw kpi::Error(kpi::err::SpreadsheetFailure,
                         QStringLiteral("Недопустимый адрес ячейки %1.").arg(cellName(row, col)));
}

void SheetLimits::checkRange(int row1, int col1, int row2, int col2) const
{
    checkCell(row1, col1);
    checkCell(row2, col2);
    // Both corners are already inside the sheet here, so only their order is left; equal corners
    // pass as a one-cell range.
    if (row2 < row1 || col2 < col1)
        throw kpi::Error(
            kpi::err::SpreadsheetFailure,
            QStringLiteral("Недопустимый диапазон %1–%2.").arg(cellName(row1, col1), cellName(row2, col2)));
}

QString SheetLimits::checkRows(int row, int count) const
{
    // Subtracting keeps a huge count from overflowing row + count: with 65536 rows, row 65530
    // allows at most 7.
    if (row < 1 || row > rows || count < 1 || count > rows - row + 1)
        throw kpi::Error(kpi::err::SpreadsheetFailure,
                         QStringLiteral("Недопустимые строки: %1 от строки %2.").arg(count).arg(row));
    return count == 1 ? QStringLiteral("строку %1").arg(row)
                      : QStringLiteral("строки %1–%2").arg(row).arg(row + count - 1);
}

std::size_t SheetLimits::checkBlock(int row, int firstCol, const std::vector<std::vector<Cell>>& block) const
{
    std::size_t width = 0;
    for (const auto& r : block) width = std::max(width, r.size());
    // Three rows of 2, 4 and 0 cells at (5, 3) check (5, 3)–(7, 6). A block without cells skips
    // the check, whatever its position.
    if (width > 0) checkRange(row, firstCol, row + int(block.size()) - 1, firstCol + int(width) - 1);
    return width;
}

}  // namespace kpi::workbook
