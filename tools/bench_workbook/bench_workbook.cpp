// bench_workbook [rows] [trips] [rounds]: what a report run's work on the workbook costs, call by
// call through our Application/Workbook/Sheet interface, on a workbook of `rows` data rows
// (60 000 by default) whose last `trips` rows (40) are of the report date, in `rounds` rounds (3).
// Beside it, spans timed from the start of LibreOffice to its end: our UNO path's start, load,
// save and end of the same file without the run's edits, and LibreOffice converting the file by
// itself. Prints figures; asserts nothing.
#include "bench_report/bench_main.h"
#include "bench_report/figures.h"
#include "bench_workbook/timed_spreadsheet.h"

#include <QStringList>
#include <cstdio>

using namespace kpi::bench;

namespace {

// The calls that start the office, load the workbook, write it and end the office: the span
// that LibreOffice's own conversion also makes. Every other call is an edit of the run.
const QStringList LoadAndSave{"startApplication", "open", "storeCopy", "~Workbook", "quit", "~Application"};

}  // namespace

int main(int argc, char** argv)
{
    return benchMain(argc, argv, [](const Sizes& sizes, const Installation& installation, OfficeConvert& convert) {
        // Each round: a whole run on a fresh copy, its workbook calls timed; our UNO path's
        // start, load, save and end of the workbook; LibreOffice's own conversion of it.
        std::vector<CallTimes> perRound;
        Best loadSave, edits, calls, run, own, office;
        for (int round = 1; round <= sizes.rounds; ++round) {
            CallTimes& times = perRound.emplace_back();
            const double r = runReport(installation, installation.freshCopy(QStringLiteral("run")),
                                       [&times] { return startTimedApplication(times); });
            const double o =
                ownStartLoadSaveEnd(installation.workbook(), installation.root() + QStringLiteral("/copy.xls"));
            const double c = convert.run(installation.workbook()).seconds;
            double ls = 0, e = 0;
            for (const CallTimes::Calls& k : times.calls()) (LoadAndSave.contains(k.name) ? ls : e) += k.seconds;
            loadSave.add(ls);
            edits.add(e);
            calls.add(ls + e);
            run.add(r);
            own.add(o);
            office.add(c);
            std::printf("round %d: the run's workbook calls %.2f s (start, load, save, end %.2f, edits %.2f); "
                        "run %.2f s; ours without edits %.2f s; soffice --convert-to %.2f s\n",
                        round, ls + e, ls, e, r, o, c);
        }

        std::printf("\nthe run's calls through Application/Workbook/Sheet, best of %d rounds for each, in the "
                    "order of their first call:\n",
                    sizes.rounds);
        std::printf("  %-20s %6s %9s\n", "call", "calls", "seconds");
        for (const CallTimes::Calls& k : perRound.front().calls()) {
            Best best;
            for (const CallTimes& times : perRound)
                for (const CallTimes::Calls& same : times.calls())
                    if (same.name == k.name) best.add(same.seconds);
            std::printf("  %-20s %6d %9.3f\n", qPrintable(k.name), k.count, best.s);
        }

        std::printf("\nbest of %d rounds:\n", sizes.rounds);
        std::printf("the run's start, load, save and end calls:             %6.2f s\n", loadSave.s);
        std::printf("the run's edits (every other call above):              %6.2f s\n", edits.s);
        std::printf("all the run's workbook calls:                          %6.2f s\n", calls.s);
        std::printf("the whole run, start to saved and ended:               %6.2f s  (also the database, the "
                    "save's sync and renames)\n",
                    run.s);
        std::printf("our UNO path, start + load + save + end, no edits:     %6.2f s\n", own.s);
        std::printf("soffice --headless --convert-to xls, start to end:     %6.2f s  (private profile, warmed once)\n",
                    office.s);
        std::printf("the run's start, load, save and end against soffice's: %6.2f x  (equal spans)\n",
                    loadSave.s / office.s);
        std::printf("all the run's workbook calls against soffice's:        %6.2f x\n", calls.s / office.s);
    });
}
