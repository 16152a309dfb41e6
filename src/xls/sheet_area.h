#pragma once
// The parsed formula of a built-in name over an area of a sheet: one absolute 3-D reference
// (ptgArea3d, [MS-XLS] 2.5.198.28), as Excel writes Print_Titles and _FilterDatabase.
#include "xls/bytes.h"
#include "xls/sheet_model.h"

namespace kpi::xls {

// sheetReference: the EXTERNSHEET entry of the area's sheet (Globals::sheetReference).
inline QByteArray area3d(std::uint16_t sheetReference, const CellRange& cells)
{
    QByteArray formula(1, char(0x3B));
    append16(formula, sheetReference);
    append16(formula, std::uint16_t(cells.firstRow));
    append16(formula, std::uint16_t(cells.lastRow));
    append16(formula, cells.firstColumn);
    append16(formula, cells.lastColumn);
    return formula;
}

}  // namespace kpi::xls
