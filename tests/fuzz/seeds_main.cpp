// kpi-fuzz-seeds <jet folder> <output folder> <kpi-jetread>: the starting inputs of the Jet
// fuzzers. Writes small databases with our Jet writer (Jet 4 and Jet 3, every column type, a
// memo kept in the row, on one long-value page and on a chain of them, Cyrillic text plain and
// compressed) and damaged copies that once broke the reader into the first folder; copies that
// crash libmdb itself into "<jet folder>-known-crashes"; and what kpi-jetread writes for each
// sound database, plus a failure it reports, into the second. No database is kept in the
// repository: they are made here.
#include "seed_databases.h"
#include "store/jetread_format.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <cstdio>
#include <exception>

using namespace kpi::jet;
using namespace fuzz;

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fputs("usage: kpi-fuzz-seeds <jet folder> <output folder> <kpi-jetread>\n", stderr);
        return 2;
    }
    const QDir jetDir(args[1]), outputDir(args[2]);
    if (!QDir().mkpath(jetDir.path()) || !QDir().mkpath(outputDir.path())) {
        std::fputs("kpi-fuzz-seeds: cannot make the seed folders\n", stderr);
        return 1;
    }
    const struct {
        const char* name;
        std::vector<TableSpec> tables;
        Format format;
    } seeds[] = {
        {"run-jet4.mdb", runTables(false), Format::Jet4},
        {"run-jet3.mdb", runTables(false), Format::Jet3},
        {"long-memos-jet4.mdb", runTables(true), Format::Jet4},
        {"memo-chain-jet4.mdb", memoChain(), Format::Jet4},
        {"memo-chain-jet3.mdb", memoChain(), Format::Jet3},
        {"no-rows-jet4.mdb",
         {TableSpec{"NAST", {{"Param", ColumnType::Text, 50}, {"Znach", ColumnType::Text}}, {}}},
         Format::Jet4},
    };
    const QStringList tables{"NAST", "Bdos", "Bdos1", "BENZ", "BBOCH", "AZS"};
    for (const auto& seed : seeds) {
        const QString path = jetDir.filePath(seed.name);
        try {
            writeDatabase(path, seed.tables, seed.format);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "kpi-fuzz-seeds: %s: %s\n", seed.name, e.what());
            return 1;
        }
        QProcess reader;
        reader.setStandardErrorFile(QProcess::nullDevice());
        reader.start(args[3], QStringList{path} + tables);
        if (!reader.waitForFinished(60'000) || reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0) {
            std::fprintf(stderr, "kpi-fuzz-seeds: %s does not read %s\n", qPrintable(args[3]), seed.name);
            return 1;
        }
        if (!writeFile(outputDir.filePath(QString(seed.name) + ".out"), reader.readAllStandardOutput())) {
            std::fprintf(stderr, "kpi-fuzz-seeds: cannot write the output of %s\n", seed.name);
            return 1;
        }
    }
    // Damaged copies: those that once broke the reader and those with column types our writer
    // never makes are seeds, replayed by every run; those that libmdb 1.0 itself crashes on go
    // apart, for telling such crashes from ours.
    const QDir knownDir(args[1] + "-known-crashes");
    const bool damaged =
        damageFieldBeyondPage(jetDir.filePath("run-jet4.mdb"), jetDir.filePath("regression-field-beyond-page.mdb")) &&
        damageCatalogColumnType(jetDir.filePath("memo-chain-jet4.mdb"),
                                jetDir.filePath("regression-libmdb-prints-on-stdout.mdb")) &&
        retypeFixedColumn(jetDir.filePath("run-jet4.mdb"), jetDir.filePath("numeric-column-jet4.mdb"), 0x10) &&
        retypeFixedColumn(jetDir.filePath("run-jet4.mdb"), jetDir.filePath("replication-id-column-jet4.mdb"), 0x0f) &&
        QDir().mkpath(knownDir.path()) &&
        damageCatalogMapPointer(jetDir.filePath("run-jet4.mdb"), knownDir.filePath("catalog-map-pointer-run-jet4.mdb"),
                                Format::Jet4) &&
        damageCatalogMapPointer(jetDir.filePath("run-jet3.mdb"), knownDir.filePath("catalog-map-pointer-run-jet3.mdb"),
                                Format::Jet3);
    if (!damaged) {
        std::fputs("kpi-fuzz-seeds: the damaged copies cannot be made (has the writer's layout changed?)\n", stderr);
        return 1;
    }
    // A failure as the reader reports it: 'X', the number, the text.
    QByteArray failure(kpi::store::jetread::kMagic, sizeof kpi::store::jetread::kMagic);
    failure += char(kpi::store::jetread::kFailure);
    failure += QByteArray("\x04\0\0\0\x0b\0\0\0bad catalog", 19);
    if (!writeFile(outputDir.filePath("failure.out"), failure)) {
        std::fputs("kpi-fuzz-seeds: cannot write failure.out\n", stderr);
        return 1;
    }
    return 0;
}
