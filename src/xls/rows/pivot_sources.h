#pragma once
// The ranges pivot caches read their data from, moved with rows inserted into or deleted from
// the sheet they stand on, as Excel moves them. A pivot cache is defined in the globals by an
// SXSTREAMID (the stream of its cached records in the _SX_DB_CUR storage), an SXVS (what kind of
// source it has) and, for a range of a sheet, a DCONREF: the range's rows and columns and the
// sheet, "\x02" and its name for a sheet of this workbook. Its range moves and grows or shrinks
// as a formula's range does (RowEdit::rows); a source given by a defined name (DCONNAME, DCONBIN)
// moves with the name. The cached records stay as they are, as Excel leaves them until the cache
// is refreshed from the moved range.
//
// Declined with the reason: a source whose rows are all deleted or that an insertion would push
// past the sheet's last row, and the ranges of a cache made of several consolidation ranges on the
// edited sheet (a range of all rows is stored there as rows 1 to 16384).
#include "xls/record_stream.h"
#include "xls/rows/row_edit.h"

#include <QString>
#include <map>
#include <vector>

namespace kpi::xls {

// records: the globals substream's; rewritten: the records written anew so far, by index, which
// count instead of those read. sheetName: the edited sheet's. The DCONREF records the edit
// changes, each anew at the same size, by index. Throws the engine's refusal with the reason.
std::vector<std::pair<std::size_t, QByteArray>> movedPivotSources(const std::vector<Record>& records,
                                                                  const std::map<std::size_t, QByteArray>& rewritten,
                                                                  const RowEdit& edit, const QString& sheetName);

}  // namespace kpi::xls
