/*
 * Builds a throwaway installation on disk and times report runs on it. The database is described
 * in memory as table specs and written in one call, while the workbook is created and filled
 * through the spreadsheet interface. Both take their day from ReportDate, so the trips in the
 * database and the last rows of the workbook fall on the same date. Runs work on copies of the
 * master workbook, which keeps their starting rows equal. runReport gives the run silent versions
 * of its messages, guard and window, so nothing waits for a user.
 */
#include "bench_report/report_fixture.h"

#include "office/start_application.h"
#include "bench_report/figures.h"
#include "common/messages.h"
#include "common/window_guard.h"
#include "jetwriter/jetwriter.h"
#include "report/run_window.h"
#include "report/sheet_layout.h"
#include "report/new_workbook.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <stdexcept>

namespace kpi::bench {

using workbook::Cell;

namespace {

// Days since 30 December 1899, the day zero of Jet dates: 46377 here. It is a double so that a
// time of day can be added as a fraction; 0.3 is 07:12.
const double ReportDate = QDate(1899, 12, 30).daysTo(QDate(2026, 12, 21));

class QuietMessages : public Messages {
public:
    void information(const QString&, const QString&) override {}
    void warning(const QString&, const QString&) override {}
    bool question(const QString&, const QString&) override { return false; }
    void error(const QString&, int, const QString&) override {}
    void beep() override {}
};

// Reports the windows as dealt with and closes none, so the run goes on at once.
class NoGuard : public WindowGuard {
public:
    Guarded closeSpreadsheetWindows(Warn, const QString&) override { return Guarded::Done; }
};

// Holds the folder as a plain string: runReport sets it before the run, which reads it through
// folderText.
class Window : public report::RunWindow {
public:
    QString folder;
    QString folderText() const override { return folder; }
    void setFolderText(const QString& text) override { folder = text; }
    void hideFolderList() override {}
    void lock() override {}
};

jet::Field text(const QString& s)
{
    return s;
}

// The tables are tied by value: trip t has ID t + 1 in both Bdos and Bdos1, its Sokr T0 to T4 is
// found in BENZ, and the Bochka there, B0 to B4, in BBOCH. A change to one of these patterns must
// be made in its partner too.
std::vector<jet::TableSpec> planning(int trips, int stations)
{
    using jet::ColumnType;
    // Gives all the columns one type; those that differ are retyped by position afterwards, so
    // reordering the names means changing those indexes as well.
    auto cols = [](QStringList names, ColumnType type) {
        std::vector<jet::Column> out;
        for (const QString& n : names) out.push_back({n, type, 255});
        return out;
    };
    jet::TableSpec nast{"NAST", cols({"Param", "Znach"}, ColumnType::Text), {}};
    nast.columns[1].type = ColumnType::DateTime;
    nast.rows.push_back({text("Data"), ReportDate});
    jet::TableSpec bdos{"Bdos", cols({"Sokr", "Smena", "ID", "Prim", "AZS", "Vremya", "Sliv"}, ColumnType::Text), {}};
    bdos.columns[1].type = bdos.columns[2].type = bdos.columns[6].type = ColumnType::Long;
    bdos.columns[5].type = ColumnType::DateTime;
    jet::TableSpec bdos1{"Bdos1", cols({"ID", "Prim"}, ColumnType::Text), {}};
    bdos1.columns[0].type = ColumnType::Long;
    // Appended after the fixed columns, so a Bdos row needs 7 + 15 = 22 fields and a Bdos1 row 2 +
    // 15 = 17, in column order.
    for (int c = 1; c <= 15; ++c) {
        bdos.columns.push_back({QStringLiteral("S%1").arg(c), ColumnType::Text, 255});
        bdos1.columns.push_back({QStringLiteral("P%1").arg(c), ColumnType::Text, 255});
    }
    for (int t = 0; t < trips; ++t) {
        // Odd trips stop at three stations and even ones at AZS1 alone; Sliv below carries the
        // matching 3 or 1.
        const bool several = t % 2 == 1;
        std::vector<jet::Field> row{text(QStringLiteral("T%1").arg(t % 5)),
                                    std::int64_t(1 + t % 2),
                                    std::int64_t(t + 1),
                                    jet::Field{},
                                    text("AZS1"),
                                    ReportDate + 0.3 + t / 1440.0,
                                    std::int64_t(several ? 3 : 1)};
        std::vector<jet::Field> row1{std::int64_t(t + 1), jet::Field{}};
        for (int c = 1; c <= 15; ++c) {
            // Only the first six of the fifteen are filled. For a trip with several stops, c = 1
            // to 6 gives AZS2, AZS3, AZS1 and the same three again.
            row.push_back(c <= 6 ? text(QStringLiteral("AZS%1").arg(several ? 1 + c % 3 : 1)) : jet::Field{});
            row1.push_back(c <= 6 ? text(QStringLiteral("АИ-9%1_%2").arg(2 + c % 4).arg(c)) : jet::Field{});
        }
        bdos.rows.push_back(row);
        bdos1.rows.push_back(row1);
    }
    jet::TableSpec benz{"BENZ", cols({"ID", "Sokr", "Marka", "Bochka"}, ColumnType::Text), {}};
    jet::TableSpec bboch{"BBOCH", cols({"ID", "Bochka", "Opis"}, ColumnType::Text), {}};
    for (int c = 1; c <= 15; ++c) bboch.columns.push_back({QStringLiteral("V%1").arg(c), ColumnType::Long, 255});
    for (int k = 0; k < 5; ++k) {
        benz.rows.push_back(
            {text("1"), text(QStringLiteral("T%1").arg(k)), text("МАЗ"), text(QStringLiteral("B%1").arg(k))});
        std::vector<jet::Field> tank{text("1"), text(QStringLiteral("B%1").arg(k)), jet::Field{}};
        // Six values again, matching the six filled fields of a trip: tank B2 holds 3000 + 500 * 2
        // = 4000 in each, and V7 to V15 stay empty.
        for (int c = 1; c <= 15; ++c) {
            if (c <= 6)
                tank.push_back(jet::Field{std::int64_t(3000 + 500 * k)});
            else
                tank.emplace_back();
        }
        bboch.rows.push_back(tank);
    }
    jet::TableSpec azs{"AZS", cols({"ID", "Naim", "Adres", "Tel", "Kod", "Probeg"}, ColumnType::Text), {}};
    azs.columns[5].type = ColumnType::Double;
    // The stations no trip stops at come first: a lookup that walks the table walks them all.
    for (int k = 4; k <= stations; ++k)
        azs.rows.push_back(
            {text("1"), text(QStringLiteral("Станция %1").arg(k)), jet::Field{}, jet::Field{}, jet::Field{}, 1.0 * k});
    // These three are written whatever the count asked for, since the trips name them; stations =
    // 400 puts 397 others before them.
    for (int k = 1; k <= 3; ++k)
        azs.rows.push_back(
            {text("1"), text(QStringLiteral("AZS%1").arg(k)), jet::Field{}, jet::Field{}, jet::Field{}, 20.0 * k});
    return {nast, bdos, bdos1, benz, bboch, azs};
}

void makeWorkbook(const QString& folder, int rows, int trips)
{
    auto app = workbook::startApplication();
    report::createWorkbook(*app, folder);
    auto book = app->open(folder + u'/' + report::layout::newFileName());
    workbook::Sheet& sheet = book->firstSheet();
    // Limits how many rows are held in memory for one call; the last block is shorter when rows is
    // no multiple of it.
    constexpr int Chunk = 5000;
    for (int first = 0; first < rows; first += Chunk) {
        std::vector<std::vector<Cell>> block;
        for (int i = first; i < std::min(rows, first + Chunk); ++i) {
            // The integer division counts days back from the end. With 60000 rows and 40 trips,
            // row 59959 gives 0 and so the day before the report date, row 59919 gives 1 and the
            // day before that. Any incomplete day is therefore the oldest one.
            const double date = i >= rows - trips ? ReportDate : ReportDate - 1 - (rows - trips - 1 - i) / 40;
            // Indexes count from 0 while the block is placed at sheet column 1, so row[20] lands
            // in column 21. Cells not set below keep their default value.
            std::vector<Cell> row(report::layout::ColumnCount);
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
        sheet.setBlock(report::layout::FirstDataRow + first, 1, block);
    }
    book->save();
    // The handle to the document is dropped before the application it came from is ended.
    book.reset();
    app->quit();
}

}  // namespace

std::optional<Sizes> sizesFrom(int argc, char** argv)
{
    // Both end rows count, hence the + 1.
    constexpr int MaxRows = report::LastScannedRow - report::layout::FirstDataRow + 1;
    Sizes sizes;
    // In the order of the arguments. The argc check keeps the index within these three, and an
    // argument left out keeps its default.
    int* const fields[] = {&sizes.rows, &sizes.trips, &sizes.rounds};
    bool ok = argc <= 4;
    for (int i = 1; ok && i < argc; ++i) *fields[i - 1] = QString::fromLocal8Bit(argv[i]).toInt(&ok);
    // Defaults are checked together with the given values: rows = 30 alone is refused, because
    // trips is still 40.
    if (ok && 1 <= sizes.trips && sizes.trips <= sizes.rows && sizes.rows <= MaxRows && sizes.rounds >= 1) return sizes;
    std::fprintf(stderr, "usage: %s [rows] [trips] [rounds], 1 <= trips <= rows <= %d, rounds >= 1\n", argv[0],
                 MaxRows);
    return std::nullopt;
}

// The folders must exist before the files are written into them, and trips_ is set first because
// writeDatabase reads it.
Installation::Installation(int rows, int trips) : trips_(trips)
{
    QDir(root()).mkpath(QStringLiteral("DATA"));
    QDir(root()).mkpath(QStringLiteral("master"));
    writeDatabase(3);
    makeWorkbook(root() + QStringLiteral("/master"), rows, trips);
}

// Only AZS depends on stations; the trips come out the same each time, so runs with different
// counts differ only in the lookup table.
void Installation::writeDatabase(int stations) const
{
    jet::writeDatabase(root() + QStringLiteral("/DATA/baza.mdb"), planning(trips_, stations));
}

// Can be called again: programs already copied are kept, while the workbook copy and the folder
// list are made anew.
QString Installation::installProgram() const
{
    const QString dir = root() + QStringLiteral("/KPI_15");
    QDir().mkpath(dir);
    QDir(root()).mkpath(QStringLiteral("SYSTEM"));
    // The programs are copied, not linked: each finds the root from where it lies.
    for (const char* name : {"kpi-fault-driver", "kpi-jetread"}) {
        const QString program = QCoreApplication::applicationDirPath() + u'/' + QLatin1String(name);
        const QString copy = dir + u'/' + QLatin1String(name);
        // QFile::copy does not overwrite and would fail on a copy that is already there.
        if (!QFile::exists(copy) && !QFile::copy(program, copy))
            throw std::runtime_error("cannot copy " + program.toStdString() + " to " + dir.toStdString());
    }
    // The workstation has no code (NAST holds no URM): its folder list is the first list file.
    const QString folder = freshCopy(QStringLiteral("program"));
    QFile list(root() + QStringLiteral("/SYSTEM/01.txt"));
    if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate) || list.write('"' + folder.toUtf8() + "\"\r\n") < 0)
        throw std::runtime_error("cannot write the folder list");
    return dir + QStringLiteral("/kpi-fault-driver");
}

QString Installation::workbook() const
{
    return root() + QStringLiteral("/master/") + report::layout::newFileName();
}

// The folder is removed whole first, so nothing from an earlier run remains and the copy finds no
// file in its way. The name must therefore not be that of a folder still needed, such as master or
// DATA.
QString Installation::freshCopy(const QString& name) const
{
    const QString folder = root() + u'/' + name;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    if (!QFile::copy(workbook(), folder + u'/' + report::layout::newFileName()))
        throw std::runtime_error("cannot copy the workbook to " + folder.toStdString());
    return folder;
}

double runReport(const QString& root, const QString& folder, report::ReportRun::StartApplication start)
{
    // Nothing is opened for a user here.
    qunsetenv("DISPLAY");
    // Both stay unset for the rest of this process, and the processes it starts inherit that.
    qunsetenv("WAYLAND_DISPLAY");
    // Declared before the run that uses them, so they are destroyed after it.
    QuietMessages messages;
    NoGuard guard;
    Window window;
    window.folder = folder;
    // The program's folder is the root's KPI_15: the root is it less its last 7 characters.
    report::ReportRun run(root + QStringLiteral("/KPI_15"), messages, guard, window, std::move(start));
    // Started after the run object is built, so only run() itself is timed.
    QElapsedTimer t;
    t.start();
    run.run();
    return seconds(t);
}

}  // namespace kpi::bench
