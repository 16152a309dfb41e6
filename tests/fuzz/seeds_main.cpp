// kpi-fuzz-seeds <jet folder> <output folder> <kpi-jetread>: the starting inputs of the Jet
// fuzzers. Writes small databases with our Jet writer (Jet 4 and Jet 3, every column type, a
// memo kept in the row, on one long-value page and on a chain of them, Cyrillic text plain and
// compressed) and damaged copies that once broke the reader into the first folder; copies that
// crash libmdb itself into "<jet folder>-known-crashes"; and what kpi-jetread writes for each
// sound database, plus a failure it reports, into the second. No database is kept in the
// repository: they are made here.
#include "jetwriter/jetwriter.h"
#include "store/jetread_format.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <cstdio>
#include <exception>

using namespace kpi::jet;

namespace {

// The tables a report run reads, a few rows each, with every kind of value.
std::vector<TableSpec> runTables(bool longMemos)
{
    TableSpec nast{"NAST", {{"Param", ColumnType::Text, 50}, {"Znach", ColumnType::Text, 255}},
                   {{QString("URM"), QString("01")},
                    {QString("Data"), QString("21.12.2026")},
                    {QString("Formul"), std::monostate{}}}};
    TableSpec bdos{"Bdos",
                   {{"ID", ColumnType::Long},
                    {"Sokr", ColumnType::Text, 20, true},
                    {"Azs", ColumnType::Text, 80},
                    {"Data", ColumnType::DateTime},
                    {"Km", ColumnType::Single},
                    {"Prim", ColumnType::Memo, 255, true}},
                   {}};
    TableSpec bdos1{"Bdos1",
                    {{"ID", ColumnType::Long},
                     {"N", ColumnType::Byte},
                     {"K", ColumnType::Integer},
                     {"Sum", ColumnType::Currency},
                     {"V", ColumnType::Double},
                     {"Ok", ColumnType::Boolean}},
                    {}};
    const QString memo = longMemos ? QString("Рейс с заездом на склад. ").repeated(400) : QString("Рейс");
    for (int i = 0; i < 6; ++i) {
        bdos.rows.push_back({std::int64_t(i), QString("МАЗ-%1").arg(i), QString("АЗС №%1, Северная").arg(i),
                             46012.25 + i, 12.5 * i, i == 2 ? Field{} : Field{memo}});
        bdos1.rows.push_back({std::int64_t(i), std::int64_t(200 + i), std::int64_t(-300 * i), 1234.5678 * i, 0.1 * i,
                              i % 2 == 0});
    }
    TableSpec benz{"BENZ", {{"Sokr", ColumnType::Text, 20}, {"B", ColumnType::Text, 20}}, {{QString("МАЗ-1"), QString("Б-10")}}};
    TableSpec bboch{"BBOCH", {{"Bochka", ColumnType::Text, 20}, {"V1", ColumnType::Single}}, {{QString("Б-10"), 5000.0}}};
    TableSpec azs{"AZS", {{"Naim", ColumnType::Text, 80}, {"Km", ColumnType::Double}}, {{QString("АЗС №1, Северная"), 42.0}}};
    return {nast, bdos, bdos1, benz, bboch, azs};
}

// A memo long enough for a chain of long-value pages.
std::vector<TableSpec> memoChain()
{
    TableSpec notes{"Bdos", {{"ID", ColumnType::Long}, {"Prim", ColumnType::Memo}},
                    {{std::int64_t(1), QString("Длинное примечание ").repeated(600)}}};
    return {notes};
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Inputs that once broke the reader, made from a sound file so that every run replays them.
// A field offset 1024 bytes too far: kpi-jetread took the field's bytes from beyond the page.
// In a Jet 4 file of runTables() page 4 is NAST's data page (its TDEF is page 3), and the row
// stored last in the page ends with the first variable field's offset, then the count of
// variable fields and the null mask: the byte 4 before the page's end is that offset's high byte.
bool writeFieldBeyondPage(const QString& sound, const QString& path)
{
    QByteArray bytes = readFile(sound);
    const qsizetype page = 4 * 4096;
    if (bytes.size() < page + 4096 || bytes[page] != 0x01 || bytes[page + 4] != 3 || bytes[page + 4096 - 4] != 0)
        return false;
    bytes[page + 4096 - 4] = 0x04;
    return writeFile(path, bytes);
}

}  // namespace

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
        {"no-rows-jet4.mdb", {TableSpec{"NAST", {{"Param", ColumnType::Text, 50}, {"Znach", ColumnType::Text}}, {}}},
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
    if (!writeFieldBeyondPage(jetDir.filePath("run-jet4.mdb"), jetDir.filePath("regression-field-beyond-page.mdb"))) {
        std::fputs("kpi-fuzz-seeds: run-jet4.mdb is no longer laid out as the regression inputs expect\n", stderr);
        return 1;
    }
    // Damage that libmdb 1.0 itself crashes on: the row byte of the usage-map pointer in the
    // catalog's definition (page 2). The fuzzers must tell such crashes from ours.
    const QDir knownDir(args[1] + "-known-crashes");
    if (!QDir().mkpath(knownDir.path())) {
        std::fputs("kpi-fuzz-seeds: cannot make the folder of known crashes\n", stderr);
        return 1;
    }
    for (const auto& [name, pointerAt] : {std::pair{"run-jet4", 2 * 4096 + 55}, std::pair{"run-jet3", 2 * 2048 + 35}}) {
        QByteArray bytes = readFile(jetDir.filePath(QString(name) + ".mdb"));
        if (bytes.size() <= pointerAt) {
            std::fprintf(stderr, "kpi-fuzz-seeds: %s.mdb is too short\n", name);
            return 1;
        }
        bytes[pointerAt] = char(0xff);
        if (!writeFile(knownDir.filePath(QString("catalog-map-pointer-") + name + ".mdb"), bytes)) {
            std::fprintf(stderr, "kpi-fuzz-seeds: cannot write the known crash of %s\n", name);
            return 1;
        }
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
