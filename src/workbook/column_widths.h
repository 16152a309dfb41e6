#pragma once
// Column widths between an .xls file's COLINFO records and LibreOffice's columns.
//
// LibreOffice keeps a column's width in twips. Its .xls import turns a COLINFO width w (1/256 of
// the default font's '0') into trunc(w × c / 256 − 0.5) twips, c being the width of that '0' in
// twips (111 for Arial 10, other values for other default fonts); its export writes
// floor((t + 0.5) × 256 / c). A width loaded and saved as it is loses about one unit on each
// run, so the widths of a file are set again, as the twips that export to them, before saving.
#include "xls/record_stream.h"

#include <vector>

namespace kpi::workbook {

// The width of the standard font's '0' in twips (Liberation Sans 10, Arial's metrics).
constexpr int StandardCharTwips = 111;

// The columns firstCol..lastCol (from 1) of a COLINFO record, with its width.
struct ColumnWidth {
    int firstCol;
    int lastCol;
    int units;  // 1/256 of a character
};

// The COLINFO widths of each sheet of the workbook stream, in the workbook's sheet order
// (BOUNDSHEET); a sheet that is no worksheet, or whose records are not where the workbook says,
// gets none.
std::vector<std::vector<ColumnWidth>> columnWidthsOf(const xls::RecordStream& stream);

// The width in twips that the export writes as units, or the nearest one the export can write
// where none gives exactly that (c / 256 twips a unit: not every unit has a twips value).
int twipsForUnits(int units, int charTwips);

// The '0' width c that turned units into twips on import: the c for which the import's formula
// gives that result, the one nearest the standard font's where several do; 0 where none does.
int charTwipsOfImport(int units, int twips);

// The width in 1/100 mm that LibreOffice keeps as exactly the given twips.
int mm100ForTwips(int twips);

// The units Excel stores for a width of N characters of a 7-pixel default font, which Excel shows
// as N: 256 × (7N + 5) / 7, the fraction dropped as Excel drops it (11 → 2998).
int excelUnitsForCharacters(double characters);

}  // namespace kpi::workbook
