// Our Excel 97-2003 engine on arbitrary bytes: a file is read or declined with an Error, never
// crashed on. What it reads, its record dump covers, and what it writes back reads again into
// the same file; the workbook written unchanged is written so again; the first sheet's model
// reads every cell, its formats are found again as the XFs they came from, its formulas are
// evaluated, and after a cell is set and (where the sheet allows) rows are inserted and deleted,
// the workbook written (with the results of the formulas that depend on them worked out anew)
// reads back into the same cells.
#include "common/error.h"
#include "xls/cell_format.h"
#include "xls/formulas/recalculation.h"
#include "xls/record_dump.h"
#include "xls/sheet_model.h"
#include "xls/workbook_file.h"

#include <QByteArray>
#include <QString>
#include <QTextStream>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <tuple>
#include <vector>

namespace {

[[noreturn]] void fault(const char* what)
{
    std::fprintf(stderr, "xls reader: %s\n", what);
    std::abort();
}

// A cell as compared after a write: its number by its bits, so that a NaN a file holds reads
// back as itself rather than as unequal to everything.
using CellRow = std::tuple<std::uint32_t, std::uint16_t, int, int, std::uint64_t, QString, int, std::uint16_t>;

std::vector<CellRow> cellsOf(const kpi::xls::SheetModel& sheet)
{
    std::vector<CellRow> cells;
    sheet.forEachCell([&](std::uint32_t row, std::uint16_t column, const kpi::xls::CellContent& c) {
        cells.emplace_back(row, column, int(c.kind), int(c.result), std::bit_cast<std::uint64_t>(c.number), c.text,
                           c.boolean * 256 + c.error, c.xf);
    });
    return cells;
}

// The records layer: dumped, written, read again into the same file.
void records(const QByteArray& bytes)
{
    QByteArray written;
    try {
        kpi::xls::WorkbookFile book = kpi::xls::WorkbookFile::read(bytes);
        QString text;
        QTextStream out(&text);
        kpi::xls::dumpRecords(book.workbook, out);
        written = book.write();
    } catch (const kpi::Error&) {
        return;
    }
    try {
        if (kpi::xls::WorkbookFile::read(written).write() != written) fault("what we wrote reads back as another file");
    } catch (const kpi::Error& e) {
        std::fprintf(stderr, "xls reader: what we wrote is declined: %s\n", e.what());
        std::abort();
    }
}

// The workbook layer and the first sheet's model.
void model(const QByteArray& bytes)
{
    QByteArray written;
    std::vector<CellRow> expected;
    try {
        kpi::xls::EditableWorkbookFile book = kpi::xls::EditableWorkbookFile::read(bytes);
        // Offsets a file gets wrong (an INDEX listing other DBCELL records) are written right:
        // what is written once is written the same way again.
        const QByteArray unchanged = book.workbook.write();
        if (kpi::xls::Workbook::read(kpi::xls::RecordStream::read(unchanged)).write() != unchanged)
            fault("an unchanged workbook is written otherwise the second time");
        kpi::xls::SheetModel& sheet = book.workbook.firstSheet();
        // Every formula the evaluator knows worked out from the file's cells (nesting, areas,
        // cycles as the file has them), writing nothing.
        kpi::xls::formulas::checkStoredResults(book.workbook.formulaParts());
        kpi::xls::Globals& globals = book.workbook.globals();
        sheet.forEachCell([&](std::uint32_t, std::uint16_t, const kpi::xls::CellContent& c) {
            try {
                if (kpi::xls::xfFor(globals, kpi::xls::cellFormat(globals, c.xf)) != c.xf)
                    fault("a cell's format is found as another XF");
            } catch (const kpi::Error&) {
            }
        });
        for (std::uint32_t r = 0; r < sheet.pastLastRow() && r < 100; ++r) sheet.rowFormat(r);
        const std::optional<kpi::xls::CellContent> a1 = sheet.cell(0, 0);
        sheet.setCell(0, 0, kpi::xls::CellInput::textIn(QStringLiteral("Формуляр"), a1 ? a1->xf : 15));
        if (!sheet.rowEditRefusal()) {
            sheet.insertRows(1, 2);
            sheet.deleteRows(4, 1);
        }
        // The save works out the formulas that depend on what changed: the cells read back are
        // the model's once it is written.
        written = book.write();
        expected = cellsOf(sheet);
    } catch (const kpi::Error&) {
        return;
    }
    try {
        kpi::xls::EditableWorkbookFile again = kpi::xls::EditableWorkbookFile::read(written);
        if (cellsOf(again.workbook.firstSheet()) != expected) fault("what we wrote reads back into other cells");
    } catch (const kpi::Error& e) {
        std::fprintf(stderr, "xls reader: the workbook we wrote is declined: %s\n", e.what());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    records(bytes);
    model(bytes);
    return 0;
}
