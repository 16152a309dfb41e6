#include "xls/sheet_index.h"

#include "xls/bytes.h"
#include "xls/record_stream.h"

namespace kpi::xls {

QByteArray indexRecord(const SheetIndex& index)
{
    QByteArray body;
    append32(body, 0);
    append32(body, index.firstRow);
    append32(body, index.pastLastRow);
    append32(body, index.defColWidth);
    for (std::uint32_t at : index.dbCells) append32(body, at);
    return recordBytes(rt::Index, body);
}

}  // namespace kpi::xls
