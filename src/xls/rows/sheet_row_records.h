#pragma once
// The records of a worksheet besides its cells, COLINFO and MERGEDCELLS, moved with rows
// inserted or deleted as Excel moves them: conditional formats (CONDFMT with its CF records:
// their ranges and formulas; the range of their CFEX extensions), validations (DV, their count in
// DVAL), hyperlinks (HLINK, HLINKTOOLTIP: those of deleted cells go), comments (NOTE; the box goes
// with its cell and stops at the sheet's top), cell features (FEAT: protected ranges, ignored
// errors, smart tags), the anchors of the shapes of the sheet's drawing (a shape that moves and
// sizes with its cells grows with rows inserted inside it; one that keeps its size keeps its
// height, one that keeps its place its place on the page), the formulas that link objects to
// cells (OBJ: a control's cell and list, a picture's source), horizontal page breaks (those
// before deleted rows go), the cells that show phonetic text (PHONETICINFO: ranges of deleted
// rows go), the series of a chart inside the sheet (its AI records). Records that refer to no row
// stay. Each kind of record has its mover (record_movers.h); moveRowRecords hands each record to
// its own.
//
// What the engine cannot carry exactly is declined with the reason (../record_types.h lists what
// it does with each record type): a record it does not know, a pivot table, scenarios, drawings
// that deleted rows cut (a shape's top in them), comments of deleted rows.
#include "xls/rows/formula_rows.h"
#include "xls/record_stream.h"
#include "xls/rows/row_edit.h"

#include <functional>
#include <optional>
#include <vector>

namespace kpi::xls {

struct RecordChange {
    std::size_t index = 0;            // in the records given
    std::optional<QByteArray> bytes;  // the record anew, headers and all; none: it goes
};

// The height of each row of the sheet in twips (0 for a hidden row), before the edit and after
// it: a shape that keeps its size finds its bottom anew from them.
struct RowHeights {
    std::function<std::uint32_t(std::uint32_t row)> before, after;
};

// records: the sheet's, BOF to EOF, its cell table left out. Throws the engine's refusal with
// the reason; an edit of no rows finds whatever the edits decline whatever the rows.
std::vector<RecordChange> moveRowRecords(const std::vector<Record>& records, const RowEdit& edit,
                                         const RowHeights& heights, const SheetReferences& sheets);

// Why a record of another sheet may refer to the edited sheet's rows in a way the edits do not
// carry (a pivot table's source); none when it does not.
std::optional<QString> otherSheetRefusal(const Record& r);

// A record that holds a formula (FORMULA, ARRAY, a chart's series AI, an object's OBJ) with its row
// references moved, at the same size, so that nothing else in its sheet moves; none when the
// record holds no formula or the formula did not change. bytes: the record as it is written now,
// headers and all; kind: what its references without a sheet name; whose: where the record
// stands, for the reason of a refusal ("другого листа").
std::optional<QByteArray> movedFormulaRecord(const Record& r, QByteArrayView bytes, FormulaSite::Kind kind,
                                             const QString& whose, const RowEdit& edit, const SheetReferences& sheets);

}  // namespace kpi::xls
