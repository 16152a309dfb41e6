#pragma once
// The row references of a parsed formula (its tokens, rgce) moved with rows inserted into or
// deleted from one sheet, as Excel moves them. References to cells (ptgRef, ptgArea, relative or
// absolute alike: a cell's formula stores rows as rows), to the cell a formula over several
// cells starts at (ptgExp, ptgTbl), relative ones counted from the cell the formula is worked
// out at (ptgRefN, ptgAreaN) and those through EXTERNSHEET to a sheet (ptgRef3d, ptgArea3d) move
// when they name the edited sheet; a reference whose rows are all deleted or pushed off the
// sheet by an insertion becomes #REF! (ptgRefErr, ptgAreaErr and their 3-D forms), keeping its
// size; a range whose end only is pushed off ends at the last row. A defined name's relative
// row is an offset from the cell the name is used in and stays. The reference expressions of
// ptgMemArea, ptgMemErr, ptgMemNoMem and ptgMemFunc follow them in the tokens and move as any
// others; the areas a ptgMemArea remembers (its PtgExtraMem, after the tokens) move with them.
// Nothing else of the formula changes.
//
// Declined with the reason, never guessed: a token the engine does not know, a 3-D reference
// over several sheets among them the edited one, a name's area from an absolute row that goes to
// a relative one, a remembered area of the edited sheet whose data is not given, that mixes sheets
// or counts from its cell, or whose rows go whole.
#include "xls/rows/row_edit.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace kpi::xls {

// What resolving a reference to a sheet needs of the workbook: the sheets that an EXTERNSHEET
// entry names (Globals reads them).
class SheetReferences {
public:
    // The sheets (0-based, first to last) that EXTERNSHEET entry `index` names; none for another
    // workbook's sheets or no sheet. Throws for an entry the workbook lacks.
    virtual std::optional<std::pair<int, int>> sheetsOf(std::uint16_t index) const = 0;

protected:
    ~SheetReferences() = default;
};

// Where a formula stands, which tells what its references name.
struct FormulaSite {
    enum class Kind : std::uint8_t {
        EditedSheet,  // a formula of the edited sheet: its references without a sheet name it
        OtherSheet,   // a formula of another sheet
        Name,         // a defined name's formula: it refers to sheets through EXTERNSHEET only
    };
    Kind kind = Kind::EditedSheet;
    QString where;  // for the reason of a refusal: "ячейка C5", "имя «Итог»"
    // The row relative references (ptgRefN, ptgAreaN) count from, and where that row goes; none
    // where the formula has no such references.
    std::optional<std::uint32_t> anchor;
    std::uint32_t anchorAfter = 0;
};

// rgce: the formula's tokens, cce bytes; rgcb: what follows them in the record, which starts
// with their ancillary data (RgbExtra: array constants, remembered areas) and changes only where
// it holds remembered areas of the edited sheet. Without rgcb (a formula that has none, a
// conditional format's, a validation's, a chart's), a remembered area of the edited sheet is
// declined. Returns whether a token or rgcb changed; throws the engine's refusal with the reason.
bool moveRowReferences(QByteArray& rgce, const RowEdit& edit, const FormulaSite& site, const SheetReferences& sheets);
bool moveRowReferences(QByteArray& rgce, QByteArray& rgcb, const RowEdit& edit, const FormulaSite& site,
                       const SheetReferences& sheets);

// The size of the token at `at` of a formula's tokens, its type byte included. Throws the engine's
// refusal for one it does not know and for one cut off by the formula's end (`where` names the
// formula in the reason).
qsizetype tokenSize(QByteArrayView rgce, qsizetype at, const QString& where);

// A shared formula's tokens as the formula of cell (row, column): its relative references
// (ptgRefN, ptgAreaN) become references to the cells they name (ptgRef, ptgArea) with the same
// relative flags, as a cell's own formula holds them.
QByteArray sharedFormulaAt(QByteArrayView rgce, std::uint32_t row, std::uint16_t column, const QString& where);

}  // namespace kpi::xls
