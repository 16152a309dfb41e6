// Times the store on a database of about 100 MB whose Bdos holds 10 000 trips:
//   start-up  opening and the two settings start-up reads (URM, Formul);
//   tables    opening and reading the six tables a report run uses, in the reader's two runs;
//   run       opening and every statement a report run sends (NAST, Bdos, Bdos1, BENZ, BBOCH, AZS).
// Each the best of several rounds. Prints figures; asserts nothing.
//
//   bench_store [database.mdb]   the file is written first when it does not exist
#include "bench_report/figures.h"
#include "jetwriter/jetwriter.h"
#include "store/database.h"

#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

using namespace kpi::jet;
using kpi::store::Database;
using kpi::store::Recordset;
using kpi::store::Statement;
using kpi::store::Value;

namespace {

constexpr int kTrips = 10000;
constexpr int kTankers = 60;
constexpr int kStations = 400;

QString station(int i)
{
    return QStringLiteral("АЗС №%1 «Северная», трасса М-%2").arg(i).arg(i % 11);
}
QString tanker(int i)
{
    return QStringLiteral("МАЗ-%1").arg(i);
}

std::vector<TableSpec> tables()
{
    TableSpec nast{"NAST",
                   {{"Param", ColumnType::Text, 50}, {"Znach", ColumnType::Text, 255}},
                   {{QString("URM"), QString("01")},
                    {QString("Formul"), QString("/home/disp/КПЭ")},
                    {QString("Data"), QString("21.12.2026")}}};

    TableSpec bdos{"Bdos",
                   {{"Sokr", ColumnType::Text, 20},
                    {"Smena", ColumnType::Integer},
                    {"F2", ColumnType::Text, 50},
                    {"ID", ColumnType::Long},
                    {"Azs", ColumnType::Text, 120},
                    {"Vremya", ColumnType::DateTime},
                    {"Sliv", ColumnType::Integer}},
                   {}};
    for (int c = 1; c <= 15; ++c) bdos.columns.push_back({QString("S%1").arg(c), ColumnType::Text, 120});
    TableSpec bdos1{"Bdos1", {{"ID", ColumnType::Long}, {"Sokr", ColumnType::Text, 20}}, {}};
    for (int c = 1; c <= 15; ++c) bdos1.columns.push_back({QString("P%1").arg(c), ColumnType::Text, 40});
    for (int i = 0; i < kTrips; ++i) {
        std::vector<Field> r{tanker(i % kTankers),     std::int64_t(1 + i % 2), QString("водитель %1").arg(i % 97),
                             std::int64_t(kTrips - i), station(i % kStations),  46377 + (i % 1440) / 1440.0,
                             std::int64_t(1 + i % 3)};
        std::vector<Field> r1{std::int64_t(i), tanker(i % kTankers)};
        for (int c = 1; c <= 15; ++c) {
            r.push_back(c <= 1 + i % 6 ? Field(station((i + c) % kStations)) : Field(std::monostate{}));
            r1.push_back(c <= 1 + i % 6 ? Field(QString("АИ-95_%1").arg(c)) : Field(std::monostate{}));
        }
        bdos.rows.push_back(std::move(r));
        bdos1.rows.push_back(std::move(r1));
    }

    TableSpec benz{"BENZ",
                   {{"Sokr", ColumnType::Text, 20},
                    {"Naim", ColumnType::Text, 60},
                    {"Nomer", ColumnType::Text, 20},
                    {"Bochka", ColumnType::Text, 20}},
                   {}};
    for (int i = 0; i < kTankers; ++i)
        benz.rows.push_back(
            {tanker(i), QString("Бензовоз %1").arg(i), QString("А%1ВС").arg(100 + i), QString("Б-%1").arg(i % 12)});
    TableSpec bboch{
        "BBOCH", {{"Id", ColumnType::Long}, {"Naim", ColumnType::Text, 40}, {"Bochka", ColumnType::Text, 20}}, {}};
    for (int c = 1; c <= 15; ++c) bboch.columns.push_back({QString("V%1").arg(c), ColumnType::Single});
    for (int i = 0; i < 12; ++i) {
        std::vector<Field> r{std::int64_t(i), QString("Цистерна %1").arg(i), QString("Б-%1").arg(i)};
        for (int c = 1; c <= 15; ++c) {
            if (c <= 6)
                r.emplace_back(3000.0 + 500 * c);
            else
                r.emplace_back(std::monostate{});
        }
        bboch.rows.push_back(std::move(r));
    }
    TableSpec azs{"AZS",
                  {{"Id", ColumnType::Long},
                   {"Kod", ColumnType::Text, 10},
                   {"Naim", ColumnType::Text, 120},
                   {"Adres", ColumnType::Text, 120},
                   {"Tel", ColumnType::Text, 20},
                   {"Km", ColumnType::Double}},
                  {}};
    for (int i = 0; i < kStations; ++i)
        azs.rows.push_back({std::int64_t(i), QString::number(i), station(i), QString("ул. Ленина, %1").arg(i),
                            QString("8-800-%1").arg(i), 10.0 + i % 90});

    // The rest of a working database: archives the program never reads, about 90 MB.
    std::vector<TableSpec> all{nast, bdos, bdos1, benz, bboch, azs};
    for (int a = 0; a < 3; ++a) {
        TableSpec archive{QString("Arhiv%1").arg(a), {{"ID", ColumnType::Long}}, {}};
        for (int c = 0; c < 4; ++c) archive.columns.push_back({QString("T%1").arg(c), ColumnType::Text, 255});
        const QString filler = QString("Архивная запись рейса, подробности: ").repeated(7).left(250);
        for (int i = 0; i < 15500; ++i) archive.rows.push_back({std::int64_t(i), filler, filler, filler, filler});
        all.push_back(std::move(archive));
    }
    return all;
}

int visitAll(Recordset rs)
{
    int n = 0;
    for (; !rs.atEnd(); rs.moveNext(), ++n) rs.field(0);
    return n;
}

// The reading alone: the opening and the six tables in their two runs of the reader.
void readTables(const QString& path)
{
    Database db = Database::open(path);
    db.preload({"NAST", "Bdos", "Bdos1", "BENZ", "BBOCH", "AZS"});
    db.close();
}

void startUp(const QString& path)
{
    Database db = Database::open(path);
    visitAll(db.openRecordset(Statement::nast("URM")));
    visitAll(db.openRecordset(Statement::nast("Formul")));
    db.close();
}

// What a report run asks, in its order: the date; both trip tables, counted once and walked in
// step; for each trip its tanker's tank type, the type's capacities and the station's mileage,
// and for a trip with several stops each of its stations once more, for the distance.
void reportRun(const QString& path)
{
    Database db = Database::open(path);
    visitAll(db.openRecordset(Statement::nast("Data")));
    Recordset rs = db.openRecordset(Statement::bdosById());
    Recordset rs1 = db.openRecordset(Statement::bdos1ById());
    visitAll(rs);  // the count, on a copy
    for (; !rs.atEnd(); rs.moveNext(), rs1.moveNext()) {
        Recordset benz = db.openRecordset(Statement::benzBySokr(rs.field(0)));
        visitAll(db.openRecordset(Statement::bbochByBochka(benz.field(3))));
        visitAll(db.openRecordset(Statement::azsByNaim(rs.field(4))));
        if (rs.field(6).toNumber() <= 1) continue;
        QStringList stations;
        for (int c = 1; c <= 15; ++c)
            if (const Value& s = rs.field(c + 6); !s.isNull() && !stations.contains(s.toText())) {
                stations << s.toText();
                visitAll(db.openRecordset(Statement::azsByNaim(s)));
            }
    }
    db.close();
}

// The best of several timings, in milliseconds.
double best(const std::function<void()>& f, int runs)
{
    kpi::bench::Best ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        ms.add(kpi::bench::seconds(t) * 1e3);
    }
    return ms.s;
}

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath("baza.mdb");
    try {
        std::printf("machine at the start: %s\n", qPrintable(kpi::bench::machineLoad()));
        if (!QFileInfo::exists(path)) writeDatabase(path, tables());
        std::printf("database: %s, %.1f MB\n", qPrintable(path), double(QFileInfo(path).size()) / 1e6);
        std::printf("start-up read of NAST (open, URM, Formul): %.1f ms (best of 11; target < 50 ms)\n",
                    best([&] { startUp(path); }, 11));
        std::printf("reading the six tables: %.1f ms (best of 5; target < 500 ms)\n",
                    best([&] { readTables(path); }, 5));
        std::printf("report run reads (six tables, %d trips with their lookups): %.1f ms (best of 5)\n", kTrips,
                    best([&] { reportRun(path); }, 5));
        std::printf("machine at the end: %s\n", qPrintable(kpi::bench::machineLoad()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
