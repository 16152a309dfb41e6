#pragma once
// A Workbook stream's records as text, one a line, for looking into a file: offset, type (hex
// and name where known), length, and the fields of a few common records.
#include "xls/record_stream.h"

#include <QTextStream>

namespace kpi::xls {

void dumpRecords(const RecordStream& stream, QTextStream& out);

}  // namespace kpi::xls
