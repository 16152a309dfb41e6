// Our Excel 97-2003 engine's reader on arbitrary bytes: a file is read or declined with an
// Error, never crashed on; what it reads, its record dump covers, and what it writes back reads
// again into the same file.
#include "common/error.h"
#include "xls/record_dump.h"
#include "xls/workbook_file.h"

#include <QByteArray>
#include <QString>
#include <QTextStream>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray written;
    try {
        kpi::xls::WorkbookFile book = kpi::xls::WorkbookFile::read(bytes);
        QString text;
        QTextStream out(&text);
        kpi::xls::dumpRecords(book.workbook, out);
        written = book.write();
    } catch (const kpi::Error&) {
        return 0;
    }
    try {
        if (kpi::xls::WorkbookFile::read(written).write() == written) return 0;
        std::fprintf(stderr, "xls reader: what we wrote reads back as another file\n");
    } catch (const kpi::Error& e) {
        std::fprintf(stderr, "xls reader: what we wrote is declined: %s\n", e.what());
    }
    std::abort();
}
