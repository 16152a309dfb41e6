// bench_report [rows] [trips] [rounds]: times a whole report run (start to saved workbook and
// end) on a workbook of `rows` data rows (60 000 by default) with `trips` trips (40), in `rounds`
// rounds (3), beside our UNO path's own start, load, save and end of the same file without the
// run's edits, and beside LibreOffice converting the file by itself; then the run's scans and
// writes beside the same work done one call per cell. Prints figures; asserts nothing.
#include "bench_report/bench_main.h"
#include "bench_report/figures.h"
#include "report/report_run.h"
#include "workbook/layout.h"

#include <cstdio>

using namespace kpi;
using namespace kpi::bench;
using workbook::Cell;

namespace {

// The scans and writes of a run as it makes them (the used area, column 1 in one call, the
// block in one call), then the same one call per cell as two scans down column 1 and the block
// written cell by cell. Seconds of each; the figures go to stdout.
void bulkAgainstPerCell(const QString& file, int rows, int trips)
{
    auto app = workbook::startApplication();
    auto book = app->open(file);
    workbook::Sheet& sheet = book->firstSheet();
    std::vector<Cell> row(workbook::layout::ColumnCount, Cell::num(1));
    const std::vector<std::vector<Cell>> block(static_cast<std::size_t>(trips), row);
    const int below = workbook::layout::FirstDataRow + rows;
    QElapsedTimer t;
    t.start();
    const auto column = sheet.column(1, workbook::layout::FirstDataRow, sheet.lastUsedRow());
    sheet.setBlock(below, 1, block);
    const double bulk = seconds(t);
    t.restart();
    for (int scan = 0; scan < 2; ++scan)
        for (int r = workbook::layout::FirstDataRow; r <= report::LastScannedRow && !sheet.cell(r, 1).isBlank(); ++r) {
        }
    for (int k = 0; k < trips; ++k)
        for (int c = 1; c <= workbook::layout::ColumnCount; ++c)
            sheet.setCell(below + trips + k, c, row[static_cast<std::size_t>(c - 1)]);
    const double perCell = seconds(t);
    book.reset();
    app->quit();
    std::printf("the run's scan and block write, 3 calls:          %7.3f s  (%zu cells read, %d rows of 57 written)\n",
                bulk, column.size(), trips);
    std::printf("the same, one call per cell (two scans):          %7.3f s  (the calls in bulk are %.0f x faster; "
                "target >= 10)\n",
                perCell, perCell / bulk);
}

}  // namespace

int main(int argc, char** argv)
{
    return benchMain(argc, argv, [](const Sizes& sizes, const Installation& installation, OfficeConvert& convert) {
        // Each round: our UNO path's start, load, save and end of the workbook; LibreOffice's own
        // conversion of it; a whole run on a fresh copy. The best of the rounds counts.
        Best own, office, run;
        for (int round = 1; round <= sizes.rounds; ++round) {
            const double o = ownStartLoadSaveEnd(installation.workbook(), installation.root() + QStringLiteral("/copy.xls"));
            const double c = convert.seconds(installation.workbook());
            const double r = runReport(installation, installation.freshCopy(QStringLiteral("run")));
            own.add(o);
            office.add(c);
            run.add(r);
            std::printf("round %d: ours without edits %.2f s; soffice --convert-to %.2f s; run %.2f s\n", round, o, c, r);
        }

        std::printf("\nbest of %d rounds:\n", sizes.rounds);
        std::printf("our UNO path, start + load + save + end, no edits: %7.2f s\n", own.s);
        std::printf("soffice --headless --convert-to xls, start to end: %7.2f s  (private profile, warmed once)\n",
                    office.s);
        std::printf("report run, %3d trips, start to saved and ended:   %7.2f s  (%.2f x our path without edits; "
                    "target <= 1.15)\n",
                    sizes.trips, run.s, run.s / own.s);
        std::printf("our path without edits against soffice's own:      %7.2f x\n\n", own.s / office.s);
        bulkAgainstPerCell(installation.workbook(), sizes.rows, sizes.trips);
    });
}
