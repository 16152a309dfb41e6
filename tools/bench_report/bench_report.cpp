// bench_report [rows] [trips]: times a whole report run (start to saved workbook) on a workbook
// of `rows` data rows (60 000 by default) with `trips` trips (40), beside LibreOffice's own
// load and save of the same file, and beside the scans and writes made one call per cell.
#include "common/error.h"
#include "common/messages.h"
#include "common/window_guard.h"
#include "jetwriter/jetwriter.h"
#include "report/report_run.h"
#include "report/run_window.h"
#include "workbook/layout.h"
#include "workbook/new_workbook.h"
#include "workbook/spreadsheet.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

using namespace kpi;
using workbook::Cell;

namespace {

const QDate Day(2026, 12, 21);
const double D = QDate(1899, 12, 30).daysTo(Day);

class QuietMessages : public Messages {
public:
    void information(const QString&, const QString&) override {}
    void warning(const QString&, const QString&) override {}
    bool question(const QString&, const QString&) override { return false; }
    void error(const QString&, int, const QString&) override {}
    void beep() override {}
};

class NoGuard : public WindowGuard {
public:
    void FUCXEL(std::int16_t& warnMode) override { warnMode = 0; }
};

class Window : public report::RunWindow {
public:
    QString t1;
    QString T1Text() const override { return t1; }
    void setT1Text(const QString& text) override { t1 = text; }
    void hideCombo1() override {}
    void lock() override {}
};

jet::Field text(const QString& s) { return s; }

std::vector<jet::TableSpec> planning(int trips)
{
    using jet::ColumnType;
    auto cols = [](QStringList names, ColumnType type) {
        std::vector<jet::Column> out;
        for (const QString& n : names)
            out.push_back({n, type, 255});
        return out;
    };
    jet::TableSpec nast{"NAST", cols({"Param", "Znach"}, ColumnType::Text), {}};
    nast.columns[1].type = ColumnType::DateTime;
    nast.rows.push_back({text("Data"), D});
    jet::TableSpec bdos{"Bdos", cols({"Sokr", "Smena", "ID", "Prim", "AZS", "Vremya", "Sliv"}, ColumnType::Text), {}};
    bdos.columns[1].type = bdos.columns[2].type = bdos.columns[6].type = ColumnType::Long;
    bdos.columns[5].type = ColumnType::DateTime;
    jet::TableSpec bdos1{"Bdos1", cols({"ID", "Prim"}, ColumnType::Text), {}};
    bdos1.columns[0].type = ColumnType::Long;
    for (int c = 1; c <= 15; ++c) {
        bdos.columns.push_back({QStringLiteral("S%1").arg(c), ColumnType::Text, 255});
        bdos1.columns.push_back({QStringLiteral("P%1").arg(c), ColumnType::Text, 255});
    }
    for (int t = 0; t < trips; ++t) {
        const bool several = t % 2 == 1;
        std::vector<jet::Field> row{text(QStringLiteral("T%1").arg(t % 5)), std::int64_t(1 + t % 2), std::int64_t(t + 1),
                                    jet::Field{}, text("AZS1"), D + 0.3 + t / 1440.0, std::int64_t(several ? 3 : 1)};
        std::vector<jet::Field> row1{std::int64_t(t + 1), jet::Field{}};
        for (int c = 1; c <= 15; ++c) {
            row.push_back(c <= 6 ? text(QStringLiteral("AZS%1").arg(several ? 1 + c % 3 : 1)) : jet::Field{});
            row1.push_back(c <= 6 ? text(QStringLiteral("АИ-9%1_%2").arg(2 + c % 4).arg(c)) : jet::Field{});
        }
        bdos.rows.push_back(row);
        bdos1.rows.push_back(row1);
    }
    jet::TableSpec benz{"BENZ", cols({"ID", "Sokr", "Marka", "Bochka"}, ColumnType::Text), {}};
    jet::TableSpec bboch{"BBOCH", cols({"ID", "Bochka", "Opis"}, ColumnType::Text), {}};
    for (int c = 1; c <= 15; ++c)
        bboch.columns.push_back({QStringLiteral("V%1").arg(c), ColumnType::Long, 255});
    for (int k = 0; k < 5; ++k) {
        benz.rows.push_back({text("1"), text(QStringLiteral("T%1").arg(k)), text("МАЗ"), text(QStringLiteral("B%1").arg(k))});
        std::vector<jet::Field> tank{text("1"), text(QStringLiteral("B%1").arg(k)), jet::Field{}};
        for (int c = 1; c <= 15; ++c)
            tank.push_back(c <= 6 ? jet::Field{std::int64_t(3000 + 500 * k)} : jet::Field{});
        bboch.rows.push_back(tank);
    }
    jet::TableSpec azs{"AZS", cols({"ID", "Naim", "Adres", "Tel", "Kod", "Probeg"}, ColumnType::Text), {}};
    azs.columns[5].type = ColumnType::Double;
    for (int k = 1; k <= 3; ++k)
        azs.rows.push_back({text("1"), text(QStringLiteral("AZS%1").arg(k)), jet::Field{}, jet::Field{}, jet::Field{},
                            20.0 * k});
    return {nast, bdos, bdos1, benz, bboch, azs};
}

// A full workbook: `rows` data rows of 57 columns in date order, the last `trips` of the report
// date (a second run for the same day replaces them).
void makeWorkbook(const QString& folder, int rows, int trips)
{
    NoGuard guard;
    workbook::NEWKPI(folder, guard);
    const QString path = folder + u'/' + workbook::layout::newFileName();
    auto app = workbook::startApplication();
    auto book = app->open(path);
    workbook::Sheet& sheet = book->firstSheet();
    constexpr int Chunk = 5000;
    for (int first = 0; first < rows; first += Chunk) {
        std::vector<std::vector<Cell>> block;
        for (int i = first; i < std::min(rows, first + Chunk); ++i) {
            const double date = i >= rows - trips ? D : D - 1 - (rows - trips - 1 - i) / 40;
            std::vector<Cell> row(57);
            row[0] = Cell::date(date);
            row[1] = Cell::str("пн");
            row[2] = Cell::num(52);
            row[3] = Cell::num(12);
            row[4] = Cell::str(QStringLiteral("T%1").arg(i % 5));
            for (int c = 0; c < 6; ++c) {
                row[5 + c] = Cell::num(3000);
                row[21 + c] = Cell::str(QStringLiteral("AZS%1").arg(1 + c % 3));
                row[39 + c] = Cell::str("АИ-92");
            }
            row[20] = Cell::num(18000);
            row[36] = Cell::num(40);
            row[37] = Cell::time(0.3);
            row[38] = Cell::num(3);
            row[54] = Cell::num(1);
            row[55] = Cell::num(500.5);
            row[56] = Cell::num(2.2);
            block.push_back(std::move(row));
        }
        sheet.setBlock(3 + first, 1, block);
    }
    book->save();
    book.reset();
    app->quit();
}

void copyFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList(QDir::Files))
        QFile::copy(from + u'/' + name, to + u'/' + name);
}

double seconds(QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication qapp(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 60000;
    const int trips = argc > 2 ? std::atoi(argv[2]) : 40;
    qunsetenv("DISPLAY");  // nothing is opened for a user here
    try {
        QTemporaryDir dir;
        const QString root = dir.path();
        QDir(root).mkpath(QStringLiteral("DATA"));
        QDir(root).mkpath(QStringLiteral("master"));
        jet::writeDatabase(root + QStringLiteral("/DATA/baza.mdb"), planning(trips));
        std::printf("making a workbook of %d rows x 57 columns...\n", rows);
        makeWorkbook(root + QStringLiteral("/master"), rows, trips);
        const QString master = root + QStringLiteral("/master/") + workbook::layout::newFileName();
        std::printf("workbook: %.1f MB\n", QFileInfo(master).size() / 1e6);

        // In each round, LibreOffice's own work on the same file (start, load, save, end), then a
        // whole run on a fresh copy, which deletes the workbook's 40 rows of the date and writes
        // the trips in their place. The machine is shared: the best of the rounds counts.
        constexpr int Rounds = 3;
        QElapsedTimer t;
        double office = 0, run = 0;
        for (int round = 0; round < Rounds; ++round) {
            t.start();
            {
                auto app = workbook::startApplication();
                auto book = app->open(master);
                book->storeCopy(root + QStringLiteral("/master/copy.tmp"));
                book.reset();
                app->quit();
            }
            const double own = seconds(t);
            QFile::remove(root + QStringLiteral("/master/copy.tmp"));
            office = round == 0 ? own : std::min(office, own);

            const QString folder = root + QStringLiteral("/run%1").arg(round);
            copyFolder(root + QStringLiteral("/master"), folder);
            QuietMessages messages;
            NoGuard guard;
            Window window;
            window.t1 = folder;
            report::ReportRun r(root + QStringLiteral("/Tools1"), messages, guard, window);
            // The phases as Command1_Click calls them, timed one by one.
            t.restart();
            r.PrepareRun();
            const double prepare = seconds(t);
            r.WriteTripRows();
            const double write = seconds(t);
            r.FinishRun();
            const double s = seconds(t);
            run = round == 0 ? s : std::min(run, s);
            std::printf("round %d: LibreOffice %.2f s; run %.2f s: prepare %.2f, trip rows %.2f, finish %.2f "
                        "(InsRow %d, RowNo %d)\n",
                        round + 1, own, s, prepare, write - prepare, s - write, r.InsRow, r.RowNo);
        }

        // The scans and writes of a run, in bulk as the run makes them and one call per cell.
        auto app = workbook::startApplication();
        auto book = app->open(master);
        workbook::Sheet& sheet = book->firstSheet();
        std::vector<Cell> row(57, Cell::num(1));
        row[0] = Cell::date(D);
        const std::vector<std::vector<Cell>> block(static_cast<std::size_t>(trips), row);
        t.restart();
        const auto column = sheet.column(1, 3, sheet.lastUsedRow());
        sheet.setBlock(rows + 3, 1, block);
        const double bulk = seconds(t);
        t.restart();
        for (int scan = 0; scan < 2; ++scan)
            for (int r = 3; r <= report::LastScannedRow && !sheet.cell(r, 1).isBlank(); ++r) {
            }
        for (int k = 0; k < trips; ++k)
            for (int c = 1; c <= 57; ++c)
                sheet.setCell(rows + 3 + trips + k, c, row[c - 1]);
        const double perCell = seconds(t);
        book.reset();
        app->quit();

        std::printf("\nLibreOffice start + load + save + end, best of %d: %.2f s\n", Rounds, office);
        std::printf("full run, %d trips, best of %d:                  %.2f s  (%.2f x LibreOffice's; target <= 1.15)\n",
                    trips, Rounds, run, run / office);
        std::printf("scans + writes in bulk:                          %.3f s  (%zu cells read, %d rows written)\n", bulk,
                    column.size(), trips);
        std::printf("scans + writes one call per cell:                %.3f s  (bulk is %.0f x faster; target >= 10)\n", perCell,
                    perCell / bulk);
    } catch (const Error& e) {
        std::fprintf(stderr, "bench_report: %d %s\n", e.number(), e.what());
        return 1;
    }
    return 0;
}
