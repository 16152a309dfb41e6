#pragma once
// An Excel 97-2003 workbook file: its compound file and the records of its Workbook stream.
// Everything else in the container (summary information, a VBA project, embedded objects)
// stays as it was read.
#include "xls/compound_file.h"
#include "xls/record_stream.h"

namespace kpi::xls {

struct WorkbookFile {
    // Throws Error with the reason when the engine declines the file.
    static WorkbookFile read(const QByteArray& file);
    // The container with the Workbook stream made anew from the records.
    QByteArray write();

    CompoundFile container;  // its Workbook stream is empty: the records below hold it
    RecordStream workbook;
};

}  // namespace kpi::xls
