/*
 * Turns the command line into sizes, builds the installation and the converter from them, and
 * hands all three to the benchmark callback between two readings of the machine's load. An Error
 * or std::exception thrown on the way ends as one line on stderr, led by the program's file name.
 */
#include "bench_report/bench_main.h"

#include "bench_report/figures.h"
#include "common/error.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

namespace kpi::bench {

int benchMain(int argc, char** argv, const Benchmark& benchmark)
{
    QCoreApplication app(argc, argv);
    const auto sizes = sizesFrom(argc, argv);
    if (!sizes) return 2;
    const QByteArray name = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toLocal8Bit();
    try {
        std::printf("machine at the start: %s\n", qPrintable(machineLoad()));
        std::printf("making a workbook of %d rows x 57 columns...\n", sizes->rows);
        // Declared before convert, so it is destroyed after it, also when the benchmark throws.
        const Installation installation(sizes->rows, sizes->trips);
        std::printf("workbook: %.1f MB, its last %d rows of the report date; database: %d trips\n",
                    double(QFileInfo(installation.workbook()).size()) / 1e6, sizes->trips, sizes->trips);
        OfficeConvert convert(installation.workbook());
        benchmark(*sizes, installation, convert);
        std::printf("\nmachine at the end: %s\n", qPrintable(machineLoad()));
    } catch (const Error& e) {
        // An Error also carries a number, which the handler below could not print.
        std::fprintf(stderr, "%s: %d %s\n", name.constData(), e.number(), e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name.constData(), e.what());
        return 1;
    }
    return 0;
}

}  // namespace kpi::bench
