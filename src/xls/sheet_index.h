#pragma once
// The INDEX record at the start of a worksheet: the rows in use and where, in the stream, the
// DBCELL record of each block of rows and the DEFCOLWIDTH record are.
#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <vector>

namespace kpi::xls {

struct SheetIndex {
    std::uint32_t firstRow = 0;
    std::uint32_t pastLastRow = 0;
    std::uint32_t defColWidth = 0;  // its position, or 0 where the writer kept none
    std::vector<std::uint32_t> dbCells;
};

// The size of an INDEX record (header included) listing that many DBCELL records.
inline qsizetype indexRecordSize(std::size_t dbCells)
{
    return 4 + 16 + 4 * qsizetype(dbCells);
}

QByteArray indexRecord(const SheetIndex& index);

}  // namespace kpi::xls
