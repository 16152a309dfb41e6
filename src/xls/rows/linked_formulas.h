#pragma once
// The formulas of the sheets a workbook writes record for record that may refer to the rows of
// its first sheet through EXTERNSHEET: cells' formulas (FORMULA), array formulas (ARRAY), the
// series of charts (AI) and the formulas that link objects to cells (OBJ), on other sheets and in
// chart sheets. Row edits of the first sheet move their references (formula_rows.h); a record
// whose formula changed is written with it, of the same size, so that nothing else in its sheet
// moves. Pivot tables' sources are declined (sheet_row_records.h).
#include "xls/record_stream.h"
#include "xls/rows/formula_rows.h"

#include <functional>
#include <map>
#include <vector>

namespace kpi::xls {

class LinkedFormulas {
public:
    struct Substream {
        std::size_t first = 0;  // its BOF in the stream's records
        std::size_t end = 0;    // past its EOF
    };
    // records: the Workbook stream's; substreams: those written record for record.
    LinkedFormulas(RecordList records, std::vector<Substream> substreams, const SheetReferences& sheets);

    // What the edit makes of the formulas, done when the function returned is called. Throws
    // the engine's refusal with the reason; nothing changes then.
    std::function<void()> plan(const RowEdit& edit);

    // Record i of the stream (a FORMULA record whose result was worked out anew) is written as
    // `bytes`, of the record's size.
    void setRecord(std::size_t i, QByteArray bytes) { written_[i] = std::move(bytes); }
    // Record i of the stream as it is written.
    QByteArrayView bytes(std::size_t i) const;
    // Whether a formula of the substream changed, so that its cached results may be out of date.
    bool changed(const Substream& s) const;

private:
    RecordList records_;  // the stream's records (a view that stays valid when the workbook moves)
    std::vector<Substream> substreams_;
    const SheetReferences& sheets_;
    std::map<std::size_t, QByteArray> written_;  // the records whose formulas moved, by index
};

}  // namespace kpi::xls
