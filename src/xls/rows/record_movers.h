#pragma once
// The movers of a worksheet's records with rows inserted or deleted, one a kind of record, that
// moveRowRecords (sheet_row_records.h) hands each record to. Each reads the fields of its
// records where the Excel 97-2003 format puts them, moves their rows as the edit moves them and
// says what becomes of the record; what it cannot carry exactly it declines with the reason.
//
//   cell_ranges.cpp          lists of ranges (Ref8U, SqRefU) and the site their formulas count from
//   page_breaks.cpp          HORIZONTALPAGEBREAKS
//   notes.cpp                NOTE, a comment's cell
//   hyperlinks.cpp           HLINK, HLINKTOOLTIP
//   conditional_formats.cpp  CONDFMT with its CF rules, CFEX
//   validations.cpp          DVAL with its DV records
//   phonetic_cells.cpp       PHONETICINFO, the cells that show phonetic text
//   cell_features.cpp        FEAT: protected ranges, ignored errors, smart tags
//   drawing_objects.cpp      OBJ: an object's kind and the formulas that link it to cells
//   drawing_anchors.cpp      the anchors of the shapes in the sheet's drawing
#include "xls/declined.h"
#include "xls/record_stream.h"
#include "xls/record_types.h"
#include "xls/rows/formula_rows.h"
#include "xls/rows/row_edit.h"
#include "xls/rows/sheet_row_records.h"

#include <map>
#include <optional>
#include <vector>

namespace kpi::xls {

// What becomes of the sheet's records, by their index in the records given: their bytes anew,
// headers and all; none: the record goes.
using RecordChanges = std::map<std::size_t, std::optional<QByteArray>>;

// A record too short for the fields its type has.
RefusedFile tooShort(std::uint16_t type);

// The record's body; declined when CONTINUE records carry it on, as the movers read one body.
QByteArray bodyOf(const Record& r);

// Whether each record in turn belongs to a chart inside the sheet: a substream of its own, BOF to
// EOF, within the sheet's.
class ChartRecords {
public:
    bool inChart(const Record& r)
    {
        depth_ += r.type() == record_types::numberOf("BOF");
        const bool nested = depth_ > 1;
        depth_ -= r.type() == record_types::numberOf("EOF");
        return nested;
    }

private:
    int depth_ = 0;
};

// cell_ranges.cpp

// A list of `count` ranges (Ref8U: first row, last row, first column, last column) moved; ranges
// whose rows all go are left out. kept: how many are left; firstBefore: the first of those as it
// was.
QByteArray movedRanges(QByteArrayView ranges, int count, const RowEdit& edit, int& kept,
                       std::optional<RowSpan>& firstBefore);

// A SqRefU (a count, then the ranges) moved; count 0 when none are left.
struct MovedSqRef {
    QByteArray bytes;
    int kept = 0;
    std::optional<RowSpan> firstBefore;
};
// The SqRefU at `at` of a record of `type`'s body.
MovedSqRef movedSqRef(QByteArrayView body, qsizetype at, std::uint16_t type, const RowEdit& edit);

// The site of the formulas of a conditional format or validation: counted from the first cell
// of their first range, which goes where the edit puts it (the first of its rows left, after a
// deletion of its top rows).
FormulaSite rangeSite(const QString& where, std::optional<RowSpan> first, const RowEdit& edit);

// A formula stored as its size (cce) at `sizeAt` and its tokens at `tokensAt` of a record of
// `type`'s body, moved in place.
void moveFormulaAt(QByteArray& body, qsizetype sizeAt, qsizetype tokensAt, const FormulaSite& site,
                   const SheetReferences& sheets, const RowEdit& edit, std::uint16_t type);

// page_breaks.cpp: a HORIZONTALPAGEBREAKS record anew, the breaks before deleted rows left out.
QByteArray movedPageBreaks(const Record& r, const RowEdit& edit);

// notes.cpp

// How far the cell of each comment moves, by the id of the comment's object: its box goes with it.
using CommentMoves = std::map<std::uint16_t, std::int64_t>;
// A NOTE record anew, its cell moved; declined for a comment in deleted rows.
QByteArray movedNote(const Record& r, const RowEdit& edit, CommentMoves& moves);

// hyperlinks.cpp: an HLINK or HLINKTOOLTIP record anew, its range moved; none when all its rows go.
std::optional<QByteArray> movedHyperlink(const Record& r, const RowEdit& edit);

// conditional_formats.cpp: the sheet's conditional formats, each CONDFMT record moved with the
// CF records of its rules that follow it (all of them go when none of its ranges is left), then
// each CFEX (a format's Excel 2007 extension) given the range bounding its format's ranges as
// they are now, or gone with its format.
class ConditionalFormatMoves {
public:
    // records[at]: a CONDFMT or a CFEX. Returns the index of the last record it moved (a
    // format's last rule).
    std::size_t move(const std::vector<Record>& records, std::size_t at, const RowEdit& edit,
                     const SheetReferences& sheets, RecordChanges& changes);
    void finish(const std::vector<Record>& records, RecordChanges& changes) const;

private:
    struct Bound {
        QByteArray before;                // the format's refBound as it was
        std::optional<QByteArray> after;  // as it is now; none: the format went
    };
    std::map<std::uint16_t, Bound> bounds_;  // by the format's id
    std::vector<std::size_t> extensions_;    // the CFEX records
};

// validations.cpp: the sheet's validations, each DV record moved as the sheet's records come
// (none left when none of its ranges is), then the count of them in DVAL kept to those left.
class ValidationMoves {
public:
    // records[at]: a DVAL or DV record.
    void move(const std::vector<Record>& records, std::size_t at, const RowEdit& edit, const SheetReferences& sheets,
              RecordChanges& changes);
    void finish(const std::vector<Record>& records, RecordChanges& changes) const;

private:
    std::optional<std::size_t> dval_;
    int gone_ = 0;
};

// phonetic_cells.cpp: a PHONETICINFO record anew, its ranges moved as a conditional format's
// are (those whose rows all go are left out, the count with them).
QByteArray movedPhoneticCells(const Record& r, const RowEdit& edit);

// cell_features.cpp: a FEAT record anew (a protected range, errors ignored in cells, a cell's
// smart tags), its ranges moved; ranges whose rows all go are left out, and the record goes with
// its last one.
std::optional<QByteArray> movedFeature(const Record& r, const RowEdit& edit);

// drawing_objects.cpp

// What an OBJ record's ftCmo, its first field, says of the object: its kind (ot) and id, which
// a comment's NOTE names.
struct ObjectHead {
    std::uint16_t kind = 0;
    std::uint16_t id = 0;
};
// The kinds of object (ot) that row edits tell apart.
constexpr std::uint16_t DropDownObject = 0x14;  // an autofilter's or a validation's button among them
constexpr std::uint16_t CommentObject = 0x19;

// An OBJ's head.
ObjectHead objectHead(const Record& obj);

// Whether an OBJ's own data goes on in the CONTINUE records after it: a list's fields (FtLbsData)
// that the record cuts. Otherwise those carry on the sheet's drawing, as Excel writes a drawing
// past 8224 bytes.
bool dataGoesOn(const Record& obj);

// An OBJ record with the row references of its formulas moved in place, as a cell's (a control's
// cell and a list's items, a picture's source range; a macro's name and an embedded object's
// placeholder hold no rows). bytes: the record as written now, headers and all; site: what its
// references without a sheet name, and where it stands. None when no formula changed.
std::optional<QByteArray> movedObjectFormulas(const Record& obj, QByteArrayView bytes, FormulaSite site,
                                              const RowEdit& edit, const SheetReferences& sheets);

// drawing_anchors.cpp: the anchors of the sheet's shapes moved (a comment's box with its cell, as
// `comments` says; the bottom of a shape that keeps its size found from the rows' heights),
// changing the records that hold them: MSODRAWING, and the OBJ, TXO and chart records whose
// CONTINUE records carry the drawing on.
void moveDrawingAnchors(const std::vector<Record>& records, const RowEdit& edit, const RowHeights& heights,
                        const CommentMoves& comments, RecordChanges& changes);

}  // namespace kpi::xls
