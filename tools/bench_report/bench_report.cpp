// bench_report [rows] [trips] [rounds]: times a whole report run (start to saved workbook and
// end) on a workbook of `rows` data rows (60 000 by default) with `trips` trips (40), in `rounds`
// rounds (3), on our Excel 97-2003 engine and with LibreOffice forced, each in a process of its
// own for its peak memory, beside LibreOffice converting the file by itself and our UNO path's
// own start, load, save and end of the same file without the run's edits; then the run's scans
// and writes beside the same work done one call per cell. Prints figures; asserts nothing.
//
// Beside them, the whole program as a user sees it, from its start to its end, and the least a
// save of the same file can cost (bench_save_floor), with the ratio; then whole runs on the
// engine with 30, 3 000 and 30 000 stations in the database.
//
// bench_report --run ROOT FOLDER: the child that makes one of those runs, on the installation at
// ROOT and the workbook in FOLDER; the run's seconds on stdout.
#include "bench_report/bench_main.h"
#include "bench_report/child_span.h"
#include "bench_report/figures.h"
#include "report/report_run.h"
#include "report/sheet_layout.h"
#include "office/office_process.h"
#include "office/start_application.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <stdexcept>

using namespace kpi;
using namespace kpi::bench;
using workbook::Cell;

namespace {

// The scans and writes of a run as it makes them (the used area, column 1 in one call, the
// block in one call), then the same one call per cell as two scans down column 1 and the block
// written cell by cell, through LibreOffice, where every call crosses the bridge (on our engine
// a call is a lookup). Seconds of each; the figures go to stdout.
void bulkAgainstPerCell(const QString& file, int rows, int trips)
{
    auto app = workbook::startOffice(workbook::OfficeProcess::defaultExecutable(), {});
    auto book = app->open(file);
    workbook::Sheet& sheet = book->firstSheet();
    std::vector<Cell> row(report::layout::ColumnCount, Cell::num(1));
    const std::vector<std::vector<Cell>> block(static_cast<std::size_t>(trips), row);
    const int below = report::layout::FirstDataRow + rows;
    QElapsedTimer t;
    t.start();
    const auto column = sheet.column(1, report::layout::FirstDataRow, sheet.lastUsedRow());
    sheet.setBlock(below, 1, block);
    const double bulk = seconds(t);
    t.restart();
    for (int scan = 0; scan < 2; ++scan)
        for (int r = report::layout::FirstDataRow; r <= report::LastScannedRow && !sheet.cell(r, 1).isBlank(); ++r) {}
    for (int k = 0; k < trips; ++k)
        for (int c = 1; c <= report::layout::ColumnCount; ++c)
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

// The best time and the least peak memory of the rounds of one kind of run.
struct BestSpan {
    Best seconds, peakMiB;
    void add(double s, const ChildSpan& span)
    {
        seconds.add(s);
        peakMiB.add(span.peakMiB);
    }
};

// One report run in a child process on a fresh copy of the workbook, with the environment given.
// Its own seconds; span: the child's, for its peak memory. A workbook the engine declines is
// told on the child's stderr: it is passed on.
double childRun(const Installation& installation, const QString& name, const QStringList& environment, ChildSpan& span)
{
    span = runChild(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--run"), installation.root(), installation.freshCopy(name)}, environment);
    if (span.err.contains("LibreOffice")) std::printf("  (%s: %s)\n", qPrintable(name), span.err.trimmed().constData());
    return span.out.trimmed().toDouble();
}

// The whole program on a fresh copy of the workbook in the folder its folder list names: the
// driver started, its window shown, "Сформировать" pressed, the run, the end of the process.
ChildSpan wholeProgram(const Installation& installation, const QString& driver)
{
    installation.freshCopy(QStringLiteral("program"));
    ChildSpan span = runChild(driver, {});
    // A run that saved ends with the beep; anything else ended it before (a box says what).
    if (!span.out.endsWith("beep\n")) throw std::runtime_error("the program made no report: " + span.out.toStdString());
    return span;
}

// bench_save_floor on a fresh copy of the workbook: read, written to a temporary file, synced and
// renamed to the dated name, the folder synced.
ChildSpan saveFloor(const Installation& installation)
{
    const QString folder = installation.freshCopy(QStringLiteral("floor"));
    return runChild(QCoreApplication::applicationDirPath() + QStringLiteral("/bench_save_floor"),
                    {folder + u'/' + report::layout::newFileName(), folder + QStringLiteral("/saved.xls")});
}

// Whole runs on the engine with the stations table of each size: the lookups' share of a run.
void stationLookups(const Installation& installation, int rounds)
{
    std::printf("\nstation lookups: report run on our engine, the database's AZS of\n");
    for (const int stations : {30, 3000, 30000}) {
        installation.writeDatabase(stations);
        Best best;
        for (int round = 1; round <= rounds; ++round) {
            ChildSpan span;
            best.add(childRun(installation, QStringLiteral("stations"), {}, span));
        }
        std::printf("  %6d stations:                                    %7.3f s\n", stations, best.s);
    }
    installation.writeDatabase(3);
}

int oneRun(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        std::printf("%.3f\n", runReport(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3])));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the run failed: %s\n", e.what());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--run") == 0) return oneRun(argc, argv);
    return benchMain(argc, argv, [](const Sizes& sizes, const Installation& installation, OfficeConvert& convert) {
        // Each round: a whole run on the engine and one with LibreOffice forced, each on a fresh
        // copy; LibreOffice's own conversion of the workbook; our UNO path's start, load, save
        // and end of it. The best of the rounds counts.
        BestSpan engine, forced, office, program, floor;
        Best own;
        const QString driver = installation.installProgram();
        for (int round = 1; round <= sizes.rounds; ++round) {
            const ChildSpan p = wholeProgram(installation, driver);
            const ChildSpan s = saveFloor(installation);
            program.add(p.seconds, p);
            floor.add(s.seconds, s);
            ChildSpan e, f;
            const double es = childRun(installation, QStringLiteral("engine"), {}, e);
            const double fs = childRun(installation, QStringLiteral("libreoffice"),
                                       {QStringLiteral("KPI_SPREADSHEET=libreoffice")}, f);
            const ChildSpan c = convert.run(installation.workbook());
            const double o =
                ownStartLoadSaveEnd(installation.workbook(), installation.root() + QStringLiteral("/copy.xls"));
            engine.add(es, e);
            forced.add(fs, f);
            office.add(c.seconds, c);
            own.add(o);
            std::printf("round %d: whole program %.3f s, %.0f MiB; floor %.3f s; run on the engine %.3f s, %.0f MiB; "
                        "run with LibreOffice %.2f s, %.0f MiB; soffice --convert-to %.2f s, %.0f MiB; ours without "
                        "edits %.2f s\n",
                        round, p.seconds, p.peakMiB, s.seconds, es, e.peakMiB, fs, f.peakMiB, c.seconds, c.peakMiB, o);
        }

        std::printf("\nbest of %d rounds (time; peak memory of the process and the processes it waited for):\n",
                    sizes.rounds);
        std::printf("whole program, start to end, on our engine:          %7.3f s  %6.0f MiB\n", program.seconds.s,
                    program.peakMiB.s);
        std::printf("the save's floor (read, write, fsync, rename, fsync):  %7.3f s  %6.0f MiB\n", floor.seconds.s,
                    floor.peakMiB.s);
        std::printf("the whole program against the floor:                  %7.2f x  (target <= 3)\n",
                    program.seconds.s / floor.seconds.s);
        std::printf("report run, %3d trips, on our engine:                 %7.3f s  %6.0f MiB  (%.2f x the floor)\n",
                    sizes.trips, engine.seconds.s, engine.peakMiB.s, engine.seconds.s / floor.seconds.s);
        std::printf("report run, %3d trips, LibreOffice forced:            %7.2f s  %6.0f MiB\n", sizes.trips,
                    forced.seconds.s, forced.peakMiB.s);
        std::printf("soffice --headless --convert-to xls, start to end:    %7.2f s  %6.0f MiB  (private profile, "
                    "warmed once)\n",
                    office.seconds.s, office.peakMiB.s);
        std::printf("our UNO path, start + load + save + end, no edits:    %7.2f s\n", own.s);
        std::printf("the run with LibreOffice forced against our UNO path:  %7.2f x  (target <= 1.15)\n",
                    forced.seconds.s / own.s);
        std::printf("the run on the engine against LibreOffice forced:      %7.2f x\n",
                    engine.seconds.s / forced.seconds.s);
        std::printf("soffice --convert-to against the run on the engine:    %7.1f x  (target >= 10)\n",
                    office.seconds.s / engine.seconds.s);
        std::printf("the engine's peak memory against soffice --convert-to: %7.0f %%  (target < 20 %%)\n\n",
                    100 * engine.peakMiB.s / office.peakMiB.s);
        bulkAgainstPerCell(installation.workbook(), sizes.rows, sizes.trips);
        stationLookups(installation, sizes.rounds);
    });
}
