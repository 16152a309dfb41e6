/*
 * Builds the surroundings of a report run for the tests and helps them read back its result. An
 * Installation lays out a temporary folder tree, and its writeDatabase turns a Planning into six
 * Jet tables and remembers the file's state, so a test calls it before the run and
 * databaseUnchanged after it. countingStart supplies the run's spreadsheet application and records
 * starts and ends in an ApplicationLog that it shares with the test. Afterwards valueAt and
 * checkRow look up cells of the saved workbook by row and column.
 */
#include "run_fixture.h"

#include "office/start_application.h"
#include "common/error.h"
#include "office_test_support.h"
#include "report/new_workbook.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace kpi::test {

using jet::Column;
using jet::ColumnType;
using jet::Field;
using jet::TableSpec;

double serialOf(const QDate& date)
{
    // Whole days only, so callers add the time of day as a fraction: 07:00 is + 7.0 / 24. 1
    // January 1900 gives 2.
    return static_cast<double>(QDate(1899, 12, 30).daysTo(date));
}

QString outputOf(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    // A program that cannot be started also makes the wait return false, so it too ends as a
    // "failed: " text, the prefix callers test for.
    if (!p.waitForFinished(300000) || p.exitCode() != 0)
        return QStringLiteral("failed: %1 %2: %3").arg(program, args.join(u' '), p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString notOpenedText(const QString& savedPath)
{
    return QStringLiteral("Формуляр сохранён: %1\nОткрыть его в программе для таблиц не удалось.").arg(savedPath);
}

QString makeNewWorkbook(const QString& folder)
{
    const auto app = workbook::startApplication();
    report::createWorkbook(*app, folder, QDate(2026, 1, 5));
    app->quit();
    return folder + QStringLiteral("/Формуляр по КПЭ доставки.xls");
}

QString cellName(int row, int col)
{
    QString letters;
    // Base 26 without a zero digit, hence the c - 1 in both places. For column 57, 56 % 26 = 4
    // gives E and c becomes 2, then 1 % 26 = 1 gives B and c becomes 0: "BE". Column 26 stays the
    // single letter Z.
    for (int c = col; c > 0; c = (c - 1) / 26) letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(row);
}

QJsonValue valueAt(const QJsonObject& sheet, int row, int col)
{
    return cellOf(sheet, cellName(row, col)).value(QStringLiteral("value"));
}

// A failed check returns from this function only; the calling test goes on with its next
// statement.
void checkRow(const QJsonObject& sheet, int row, const QMap<int, QVariant>& expected)
{
    for (int col = 1; col <= 57; ++col) {
        const QJsonValue got = valueAt(sheet, row, col);
        const QString where = QStringLiteral("%1: %2").arg(cellName(row, col), got.toVariant().toString());
        if (!expected.contains(col)) {
            QVERIFY2(got.isNull() || got.isUndefined() || got.toString() == QString(), qPrintable(where));
            continue;
        }
        const QVariant want = expected.value(col);
        // The type must match as well as the value: the text "5" does not pass for the number 5.
        // Numbers are compared exactly, without a tolerance.
        if (want.typeId() == QMetaType::QString)
            QVERIFY2(got.isString() && got.toString() == want.toString(), qPrintable(where));
        else
            QVERIFY2(got.isDouble() && got.toDouble() == want.toDouble(), qPrintable(where));
    }
}

namespace {

Field text(const char* s)
{
    return QString::fromUtf8(s);
}

std::vector<Column> columns(std::initializer_list<std::pair<const char*, ColumnType>> list)
{
    std::vector<Column> out;
    for (const auto& [name, type] : list) out.push_back({QString::fromUtf8(name), type, 255});
    return out;
}

}  // namespace

std::vector<TableSpec> Planning::tables() const
{
    TableSpec nast{"NAST", columns({{"Param", ColumnType::Text}, {"Znach", ColumnType::DateTime}}), {}};
    nast.rows.push_back({text("URM"), Field{}});
    // The first of these that is set wins: the text, then the Null, then the date. With none of
    // them NAST has no 'Data' row at all. Only the text case changes the column's type, which must
    // suit the value put in it.
    if (!reportDateText.isEmpty()) {
        nast.columns[1].type = ColumnType::Text;
        nast.rows.push_back({text("Data"), reportDateText});
    } else if (nullReportDate)
        nast.rows.push_back({text("Data"), Field{}});
    else if (reportDate)
        nast.rows.push_back({text("Data"), *reportDate});

    TableSpec bdos{"Bdos",
                   columns({{"Sokr", ColumnType::Text},
                            {"Smena", ColumnType::Long},
                            {"ID", ColumnType::Long},
                            {"Prim", ColumnType::Text},
                            {"AZS", ColumnType::Text},
                            {"Vremya", ColumnType::DateTime},
                            {"Sliv", ColumnType::Long}}),
                   {}};
    TableSpec bdos1{"Bdos1", columns({{"ID", ColumnType::Long}, {"Prim", ColumnType::Text}}), {}};
    // Rows are filled by position, so these follow the fixed columns: S1..S15 become fields 7 to
    // 21 of Bdos, after its 7, and P1..P15 fields 2 to 16 of Bdos1, after its 2.
    for (int c = 1; c <= 15; ++c) {
        bdos.columns.push_back({QStringLiteral("S%1").arg(c), ColumnType::Text, 255});
        bdos1.columns.push_back({QStringLiteral("P%1").arg(c), ColumnType::Text, 255});
    }
    for (const Trip& t : trips) {
        // The values stand in the order of the columns above; the empty Field is Prim. A trip's
        // two rows share its id and their place in the tables.
        std::vector<Field> row{t.tanker, t.shift, t.id, Field{}, t.station, t.time, t.drops};
        row.insert(row.end(), t.stations.begin(), t.stations.end());
        bdos.rows.push_back(row);
        std::vector<Field> row1{t.id, Field{}};
        row1.insert(row1.end(), t.products.begin(), t.products.end());
        bdos1.rows.push_back(row1);
    }

    TableSpec benz{"BENZ",
                   columns({{"ID", ColumnType::Long},
                            {"Sokr", ColumnType::Text},
                            {"Marka", ColumnType::Text},
                            {"Bochka", ColumnType::Text}}),
                   {{std::int64_t(1), text("T20"), text("МАЗ"), text("B20")},
                    {std::int64_t(2), text("T10"), text("КамАЗ"), text("B10")},
                    {std::int64_t(3), text("NOTANK"), text("ЗИЛ"), Field{}}}};
    // Extra rows are appended as they are, so a test must give them full width: 4 fields here, 18
    // in BBOCH, 6 in AZS.
    benz.rows.insert(benz.rows.end(), extraBenz.begin(), extraBenz.end());

    TableSpec bboch{
        "BBOCH", columns({{"ID", ColumnType::Long}, {"Bochka", ColumnType::Text}, {"Opis", ColumnType::Text}}), {}};
    for (int c = 1; c <= 15; ++c) bboch.columns.push_back({QStringLiteral("V%1").arg(c), ColumnType::Long, 255});
    // Pads the capacities with empty fields to the 15 columns V1..V15: B20 fills V1..V3 and leaves
    // V4..V15 empty.
    auto tank = [](std::int64_t id, const char* code, std::vector<Field> capacities) {
        std::vector<Field> row{id, text(code), Field{}};
        capacities.resize(15);
        row.insert(row.end(), capacities.begin(), capacities.end());
        return row;
    };
    bboch.rows.push_back(tank(1, "B20", {std::int64_t(6000), std::int64_t(6000), std::int64_t(8000)}));
    bboch.rows.push_back(tank(2, "B10", {std::int64_t(10000)}));
    bboch.rows.insert(bboch.rows.end(), extraBboch.begin(), extraBboch.end());

    TableSpec azs{"AZS",
                  columns({{"ID", ColumnType::Long},
                           {"Naim", ColumnType::Text},
                           {"Adres", ColumnType::Text},
                           {"Tel", ColumnType::Text},
                           {"Kod", ColumnType::Text},
                           {"Probeg", ColumnType::Double}}),
                  {{std::int64_t(1), text("A"), Field{}, Field{}, Field{}, 20.0},
                   {std::int64_t(2), text("B"), Field{}, Field{}, Field{}, 50.0},
                   {std::int64_t(3), text("SINGLE"), Field{}, Field{}, Field{}, 120.0},
                   {std::int64_t(4), text("NOMILE"), Field{}, Field{}, Field{}, Field{}}}};
    azs.rows.insert(azs.rows.end(), extraAzs.begin(), extraAzs.end());

    return {nast, bdos, bdos1, benz, bboch, azs};
}

namespace {

// Forwards to the real application and notes when it ends.
class CountedApplication : public workbook::Application {
public:
    CountedApplication(std::unique_ptr<workbook::Application> real, ApplicationLog& log)
        : real_(std::move(real)), log_(log)
    {
        ++log_.started;
    }
    ~CountedApplication() override
    {
        // The real application is destroyed before the count goes up. Left to the member's own
        // destructor, it would end after this body, and the log would report an end too early.
        // quit() alone counts nothing.
        real_.reset();
        ++log_.ended;
    }
    std::unique_ptr<workbook::Workbook> addWorkbook() override { return real_->addWorkbook(); }
    std::unique_ptr<workbook::Workbook> open(const QString& path) override { return real_->open(path); }
    void quit() override { real_->quit(); }

private:
    std::unique_ptr<workbook::Application> real_;
    ApplicationLog& log_;
};

}  // namespace

std::function<std::unique_ptr<workbook::Application>()> countingStart(ApplicationLog& log)
{
    // The log is held by reference, so it must outlive this function and the applications it
    // makes. failStart is read at each call, and a refused start leaves both counts as they were.
    return [&log]() -> std::unique_ptr<workbook::Application> {
        if (log.failStart)
            throw Error(err::CannotStartApplication, QStringLiteral("Приложение для таблиц не запускается."));
        return std::make_unique<CountedApplication>(workbook::startApplication(), log);
    };
}

Installation::Installation()
{
    QDir(dir_.path()).mkpath(QStringLiteral("Tools1"));
    QDir(dir_.path()).mkpath(QStringLiteral("DATA"));
    QDir(dir_.path()).mkpath(QStringLiteral("SYSTEM"));
    QDir(dir_.path()).mkpath(QStringLiteral("KPI"));
    window.folder = kpiDir();
}

QString Installation::root() const
{
    return dir_.path();
}
QString Installation::programDir() const
{
    // "/Tools1" is exactly the 7 characters that are cut from the program folder to get the root.
    return dir_.path() + QStringLiteral("/Tools1");
}
QString Installation::kpiDir() const
{
    return dir_.path() + QStringLiteral("/KPI");
}
QString Installation::databasePath() const
{
    return dir_.path() + QStringLiteral("/DATA/baza.mdb");
}

void Installation::writeDatabase(const Planning& planning)
{
    jet::writeDatabase(databasePath(), planning.tables());
    // Taken after the write, so each new database becomes the state that databaseUnchanged
    // compares with.
    database_ = FileSnapshot(databasePath());
}

bool Installation::databaseUnchanged() const
{
    return database_.exists() && database_.unchanged();
}

QStringList Installation::files(const QString& folder) const
{
    // Subfolders are neither listed nor entered, and a folder that does not exist gives an empty
    // list.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

}  // namespace kpi::test
