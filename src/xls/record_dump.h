#pragma once
// A Workbook stream's records as text, one a line, for looking into a file: offset, type (hex
// and name where known), length, and the fields of a few common records.
#include "xls/record_stream.h"

#include <QTextStream>

namespace kpi::xls {

void dumpRecords(const RecordStream& stream, QTextStream& out);

// A record type's name ("LABELSST"), or its number in hexadecimal when the dump knows no name.
QString recordName(std::uint16_t type);
// A cell's name as the spreadsheet shows it: "A1", "BC60000".
QString cellName(std::uint32_t row, std::uint32_t column);

}  // namespace kpi::xls
