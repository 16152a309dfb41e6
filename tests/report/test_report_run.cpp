// The report run end to end: databases written by our Jet writer and read by the real reader,
// the real LibreOffice, the saved .xls files read back by python3-xlrd.
#include "common/error.h"
#include "office/start_application.h"
#include "report/sheet_layout.h"
#include "office_test_support.h"
#include "report/report_run.h"
#include "run_fixture.h"
#include "xls/workbook_file.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QTest>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>

using namespace kpi;
using namespace kpi::test;
using jet::Field;
using kpi::report::ReportRun;
using kpi::workbook::Cell;
namespace column = kpi::report::layout::column;

namespace {

const QString Stem = QStringLiteral("Формуляр по КПЭ доставки");
const QDate Day(2026, 12, 21);  // a Monday in week 52
const double D = serialOf(Day);
const QString DatedName = Stem + QStringLiteral("_21.12.2026.xls");

// An old data row: its date cell and a marker in column 5.
struct OldRow {
    Cell date;
    QString marker;
};

Field txt(const char* s)
{
    return QString::fromUtf8(s);
}
Field num(std::int64_t n)
{
    return n;
}
double timeOf(int h, int m)
{
    return (h * 60 + m) / 1440.0;
}

Trip singleStop(std::int64_t id, std::int64_t shift = 2)
{
    Trip t;
    t.id = id;
    t.tanker = txt("T10");
    t.shift = shift;
    t.station = txt("SINGLE");
    t.time = D + timeOf(7, 5);
    t.drops = num(1);
    t.stations[0] = txt("SINGLE");
    t.products[0] = txt("АИ-92_3");
    return t;
}

// The worked example: 12 000 l to A (mileage 20), 8 000 l to B (mileage 50).
Trip multiStop(std::int64_t id)
{
    Trip t;
    t.id = id;
    t.tanker = txt("T20");
    t.shift = num(1);
    t.station = txt("A");
    t.time = timeOf(0, 0);
    t.drops = num(2);
    t.stations[0] = txt("A");
    t.stations[1] = txt("A");
    t.stations[2] = txt("B");
    t.products[0] = txt("ДТ");
    t.products[1] = txt("ДТ_1");
    t.products[2] = txt("АИ-95");
    return t;
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The workbook with copies of its XF 15 added up to `count` XF records.
bool addCellFormats(const QString& path, std::size_t count)
{
    xls::EditableWorkbookFile book = xls::EditableWorkbookFile::read(bytesOf(path));
    xls::Globals& globals = book.workbook.globals();
    while (globals.xfCount() < count) globals.addXf(globals.xf(15));
    QFile f(path);
    const QByteArray bytes = book.write();
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> out;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        out[name] = bytesOf(folder + u'/' + name);
    return out;
}

// Column 5 of the data rows, trailing empty rows left out: old rows show their marker, trip
// rows their tanker.
QStringList markers(const QJsonObject& sheet)
{
    QStringList out;
    const int rows = sheet.value(QStringLiteral("nrows")).toInt();
    for (int r = 3; r <= rows; ++r)
        out << cellOf(sheet, cellName(r, column::Tanker)).value(QStringLiteral("value")).toVariant().toString();
    while (!out.isEmpty() && out.last().isEmpty()) out.removeLast();
    return out;
}

// The vertical lines of a block row: boundary b lies between columns b and b + 1.
const QSet<int> BlockLines = {0, 1, 2, 3, 4, 5, 20, 21, 36, 37, 38, 39, 54, 55, 56, 57};

int border(const QJsonObject& sheet, int row, int col, const char* side)
{
    return cellOf(sheet, cellName(row, col))
        .value(QStringLiteral("borders"))
        .toObject()
        .value(QLatin1String(side))
        .toInt();
}

bool verticalLine(const QJsonObject& sheet, int row, int boundary)
{
    return (boundary >= 1 && border(sheet, row, boundary, "right")) ||
           (boundary < 57 && border(sheet, row, boundary + 1, "left"));
}

bool lineBelow(const QJsonObject& sheet, int row, int col)
{
    return border(sheet, row, col, "bottom") || border(sheet, row + 1, col, "top");
}

// The report date's block as the saved workbook shows it: it opens at the block's first cell,
// and the line below the block ends it at its last row.
void checkBlockRows(const QJsonObject& sheet, int first, int last)
{
    QCOMPARE(sheet.value("active_cell").toString(), QStringLiteral("A%1").arg(first));
    QVERIFY(lineBelow(sheet, last, 1));
    if (last > first) QVERIFY(!lineBelow(sheet, last - 1, 1));
}

QString halign(const QJsonObject& sheet, int row, int col)
{
    return cellOf(sheet, cellName(row, col)).value(QStringLiteral("halign")).toString();
}

}  // namespace

Q_DECLARE_METATYPE(QList<OldRow>)

class TestReportRun : public QObject {
    Q_OBJECT

    std::unique_ptr<OfficeSandbox> sandbox_;
    QTemporaryDir base_;
    QString baseWorkbook_;

    // A new workbook with these rows from row 3 on, saved as path.
    void makeWorkbook(const QString& path, const QList<OldRow>& rows = {})
    {
        QVERIFY(QFile::copy(baseWorkbook_, path));
        if (rows.isEmpty()) return;
        auto app = workbook::startApplication();
        auto book = app->open(path);
        std::vector<std::vector<Cell>> block;
        for (const OldRow& r : rows)
            block.push_back({r.date, Cell::empty(), Cell::empty(), Cell::empty(), Cell::str(r.marker)});
        book->firstSheet().setBlock(3, 1, block);
        book->save();
        book.reset();
        app->quit();
    }

    // A run as the window makes it.
    static std::unique_ptr<ReportRun> runOf(Installation& inst)
    {
        return std::make_unique<ReportRun>(inst.programDir(), inst.messages, inst.guard, inst.window,
                                           countingStart(inst.applications));
    }

    // Runs a run that must fail: the error it stops with (number 0 when it ends without one).
    static Error failureOf(ReportRun& run)
    {
        try {
            run.run();
        } catch (const Error& e) {
            return e;
        }
        return Error(0, QString());
    }

    // Runs to the end and checks what every successful run leaves.
    static void runToEnd(Installation& inst, ReportRun& run)
    {
        run.run();
        QCOMPARE(inst.applications.started, 1);
        QCOMPARE(inst.applications.ended, 1);
        QVERIFY(inst.window.locked);
        QVERIFY(inst.databaseUnchanged());
        QVERIFY(!inst.messages.shown.empty());
        QCOMPARE(inst.messages.shown.back().kind, ShownBox::Kind::Beep);
        for (const QString& name : inst.files(inst.window.folder))
            QVERIFY2(!name.startsWith(u'.'), qPrintable(name));  // no temporary file left
    }

private slots:
    void initTestCase()
    {
        sandbox_ = std::make_unique<OfficeSandbox>();
        baseWorkbook_ = makeNewWorkbook(base_.path());
        QVERIFY(QFile::exists(baseWorkbook_));
        QCOMPARE(QLocale::system().dateFormat(QLocale::ShortFormat) == QStringLiteral("dd.MM.yyyy") ||
                     QLocale::system().dateFormat(QLocale::ShortFormat).contains(u'/'),
                 true);
    }

    void cleanupTestCase()
    {
        QCOMPARE(sandbox_->waitForNoLeftovers(), QStringList());
        sandbox_.reset();
    }

    void init()
    {
        const QString test = QTest::currentTestFunction();
        if (QLocale::system().dateFormat(QLocale::ShortFormat).contains(u'/') &&
            test != QLatin1String("slashInDateText") && test != QLatin1String("reportDateAsText"))
            QSKIP("runs under ru_RU");
    }

    // Where the report date's block goes, and which old rows go.
    void rowsOfTheDate_data()
    {
        QTest::addColumn<QList<OldRow>>("rows");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("insRow");
        const auto date = [](double offset) { return Cell::date(D + offset); };
        QTest::newRow("no data rows") << QList<OldRow>{} << QStringList{"T20", "T10"} << 3;
        QTest::newRow("in the middle") << QList<OldRow>{{date(-1), "a"}, {date(0), "b"}, {date(1), "c"}}
                                       << QStringList{"a", "T20", "T10", "c"} << 4;
        QTest::newRow("adjacent") << QList<OldRow>{{date(-1), "a"}, {date(0), "b"}, {date(0), "c"}, {date(1), "d"}}
                                  << QStringList{"a", "T20", "T10", "d"} << 4;
        QTest::newRow("two separate runs")
            << QList<OldRow>{{date(-1), "a"}, {date(0), "b"}, {date(1), "c"}, {date(0), "d"}, {date(2), "e"}}
            << QStringList{"a", "T20", "T10", "c", "e"} << 4;
        QTest::newRow("runs at the top and at the end")
            << QList<OldRow>{{date(0), "a"}, {date(0), "b"}, {date(-1), "c"}, {date(0), "d"}, {date(0), "e"},
                             {date(0), "f"}, {date(1), "g"}, {date(0), "h"},  {date(0), "i"}}
            << QStringList{"c", "T20", "T10", "g"} << 4;
        QTest::newRow("later than all") << QList<OldRow>{{date(-2), "a"}, {date(-1), "b"}}
                                        << QStringList{"a", "b", "T20", "T10"} << 5;
        QTest::newRow("earlier than all")
            << QList<OldRow>{{date(1), "a"}, {date(2), "b"}} << QStringList{"T20", "T10", "a", "b"} << 3;
        QTest::newRow("blank row inside") << QList<OldRow>{{date(-1), "a"}, {Cell::empty(), "gap"}, {date(0), "b"}}
                                          << QStringList{"a", "T20", "T10", "gap", "b"} << 4;
        QTest::newRow("date as text") << QList<OldRow>{{date(-1), "a"}, {Cell::str("21.12.2026"), "b"}, {date(1), "c"}}
                                      << QStringList{"a", "b", "T20", "T10", "c"} << 5;
        QTest::newRow("date with a time") << QList<OldRow>{{date(-1), "a"}, {date(0.5), "b"}, {date(0), "c"}}
                                          << QStringList{"a", "T20", "T10", "b"} << 4;
    }
    void rowsOfTheDate()
    {
        QFETCH(QList<OldRow>, rows);
        QFETCH(QStringList, expected);
        QFETCH(int, insRow);
        Installation inst;
        inst.writeDatabase({D, false, {singleStop(1), multiStop(2)}});
        makeWorkbook(inst.kpiDir() + u'/' + Stem + QStringLiteral("_20.12.2026.xls"), rows);
        auto run = runOf(inst);
        runToEnd(inst, *run);
        QCOMPARE(inst.files(inst.kpiDir()), QStringList{DatedName});
        const QJsonObject sheet = firstSheet(readXls(inst.kpiDir() + u'/' + DatedName));
        QCOMPARE(markers(sheet), expected);
        checkBlockRows(sheet, insRow, insRow + 1);
        QCOMPARE(inst.guard.calls, QList<Warn>{Warn::First});
        QCOMPARE(inst.messages.texts(), QStringList{notOpenedText(inst.kpiDir() + u'/' + DatedName)});  // no display
    }

    // 'Data' kept as text is read as a date in the user's format, or else in the planning
    // program's "dd.MM.yyyy"; a text neither reads stops the run before the spreadsheet starts.
    void reportDateAsText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        QTest::newRow("the planning program's form") << "21.12.2026" << 0;
        QTest::newRow("no such day and month") << "32.13.2026" << int(err::TypeMismatch);
        QTest::newRow("no date") << "завтра" << int(err::TypeMismatch);
    }
    void reportDateAsText()
    {
        QFETCH(QString, text);
        QFETCH(int, number);
        Installation inst;
        Planning planning{std::nullopt, false, {singleStop(1)}};
        planning.reportDateText = text;
        inst.writeDatabase(planning);
        const QString book = inst.kpiDir() + u'/' + Stem + QStringLiteral(".xls");
        makeWorkbook(book, {{Cell::date(D), "a"}, {Cell::date(D + 1), "b"}});
        auto run = runOf(inst);
        if (!number) {
            runToEnd(inst, *run);
            // The dated name carries the date as the system shows it, "/" made "." ("12.21.26" under en_US).
            const QString dated = Stem + u'_' +
                                  QLocale::system().toString(Day, QLocale::ShortFormat).replace(u'/', u'.') +
                                  QStringLiteral(".xls");
            QCOMPARE(inst.files(inst.kpiDir()), QStringList{dated});
            QCOMPARE(markers(firstSheet(readXls(inst.kpiDir() + u'/' + dated))), QStringList({"T10", "b"}));
            return;
        }
        const QByteArray before = bytesOf(book);
        const Error failure = failureOf(*run);
        QCOMPARE(failure.number(), number);
        QCOMPARE(failure.text(), QStringLiteral("Несоответствие типа."));
        QCOMPARE(inst.applications.started, 0);
        QCOMPARE(bytesOf(book), before);
        QVERIFY(inst.databaseUnchanged());
    }

    // No 'Data' row: the report date stays 30 December 1899, before every row. Day 0 shows as the
    // time "00:00:00", whose colons the name cannot hold.
    void noReportDateRow()
    {
        Installation inst;
        inst.writeDatabase({std::nullopt, false, {singleStop(1)}});
        makeWorkbook(inst.kpiDir() + u'/' + Stem + QStringLiteral(".xls"), {{Cell::date(D), "a"}});
        auto run = runOf(inst);
        runToEnd(inst, *run);
        const QString dated = Stem + QStringLiteral("_00.00.00.xls");
        QCOMPARE(inst.files(inst.kpiDir()), QStringList{dated});
        const QJsonObject sheet = firstSheet(readXls(inst.kpiDir() + u'/' + dated));
        QCOMPARE(markers(sheet), QStringList({"T10", "a"}));
        checkBlockRows(sheet, 3, 3);
        QCOMPARE(valueAt(sheet, 3, column::Weekday).toString(), QStringLiteral("сб"));
    }

    // Every column of the trip rows; the tank type of one record never reaches the next.
    void tripRowContents()
    {
        Installation inst;
        Trip noTank;  // after a tanker with a tank type
        noTank.id = 2;
        noTank.tanker = txt("NOTANK");
        noTank.station = txt("NOMILE");
        noTank.stations[0] = txt("A");
        noTank.products[0] = txt("ДТ");
        Trip unknown;
        unknown.id = 3;
        unknown.tanker = txt("UNKNOWN");
        unknown.station = txt("B");
        unknown.drops = num(3);
        unknown.stations[0] = txt("B");
        inst.writeDatabase({D, false, {singleStop(1), noTank, unknown, multiStop(4)}});
        makeWorkbook(inst.kpiDir() + u'/' + Stem + QStringLiteral(".xls"));
        auto run = runOf(inst);
        runToEnd(inst, *run);
        const QJsonObject sheet = firstSheet(readXls(inst.kpiDir() + u'/' + DatedName));
        const QMap<int, QVariant> date{
            {column::Date, D}, {column::Weekday, QStringLiteral("пн")}, {column::Week, 52}, {column::Month, 12}};
        auto with = [&date](QMap<int, QVariant> cells) {
            cells.insert(date);
            return cells;
        };
        checkRow(sheet, 3,
                 with({{column::Tanker, "T20"},
                       {column::FirstVolume, 6000},
                       {column::FirstVolume + 1, 6000},
                       {column::FirstVolume + 2, 8000},
                       {column::Total, 20000},
                       {column::FirstStation, "A"},
                       {column::FirstStation + 1, "A"},
                       {column::FirstStation + 2, "B"},
                       {column::Mileage, 20},
                       {column::Time, 0.0},
                       {column::Drops, 2},
                       {column::FirstProduct, "ДТ"},
                       {column::FirstProduct + 1, "ДТ"},
                       {column::FirstProduct + 2, "АИ-95"},
                       {column::Shift, 1},
                       {column::TonneKm, 256},
                       {column::KmPerM3, 1}}));
        // No tank type: no volumes, stations or products; total 0; km per m3 left empty.
        checkRow(sheet, 4,
                 with({{column::Tanker, "UNKNOWN"},
                       {column::Total, 0},
                       {column::Mileage, 50},
                       {column::Drops, 0},
                       {column::TonneKm, 0}}));
        checkRow(sheet, 5,
                 with({{column::Tanker, "NOTANK"}, {column::Total, 0}, {column::Drops, 1}, {column::TonneKm, 0}}));
        checkRow(sheet, 6,
                 with({{column::Tanker, "T10"},
                       {column::FirstVolume, 10000},
                       {column::Total, 10000},
                       {column::FirstStation, "SINGLE"},
                       {column::Mileage, 120},
                       {column::Time, timeOf(7, 5)},
                       {column::Drops, 1},
                       {column::FirstProduct, "АИ-92"},
                       {column::Shift, 2},
                       {column::TonneKm, 480},
                       {column::KmPerM3, 12}}));
        QCOMPARE(cellOf(sheet, "A3").value("type").toString(), QStringLiteral("date"));
        QCOMPARE(cellOf(sheet, "AL6").value("format").toString(), QStringLiteral("hh:mm"));
        QCOMPARE(markers(sheet), QStringList({"T20", "UNKNOWN", "NOTANK", "T10"}));
    }

    // Texts of the database go in as typed input: those that read as numbers become numbers.
    void textsAsTypedInput()
    {
        Installation inst;
        Trip numericTanker;  // no tank type
        numericTanker.id = 1;
        numericTanker.tanker = txt("777");
        numericTanker.station = txt("B");
        numericTanker.drops = num(1);
        Trip numericProduct = singleStop(2);
        numericProduct.products[0] = txt("92_3");
        inst.writeDatabase({D, false, {numericTanker, numericProduct}});
        makeWorkbook(inst.kpiDir() + u'/' + Stem + QStringLiteral(".xls"));
        runToEnd(inst, *runOf(inst));
        const QJsonObject sheet = firstSheet(readXls(inst.kpiDir() + u'/' + DatedName));
        const QMap<int, QVariant> date{
            {column::Date, D}, {column::Weekday, QStringLiteral("пн")}, {column::Week, 52}, {column::Month, 12}};
        auto with = [&date](QMap<int, QVariant> cells) {
            cells.insert(date);
            return cells;
        };
        checkRow(sheet, 3,
                 with({{column::Tanker, "T10"},
                       {column::FirstVolume, 10000},
                       {column::Total, 10000},
                       {column::FirstStation, "SINGLE"},
                       {column::Mileage, 120},
                       {column::Time, timeOf(7, 5)},
                       {column::Drops, 1},
                       {column::FirstProduct, 92},
                       {column::Shift, 2},
                       {column::TonneKm, 480},
                       {column::KmPerM3, 12}}));
        checkRow(sheet, 4,
                 with({{column::Tanker, 777},
                       {column::Total, 0},
                       {column::Mileage, 50},
                       {column::Drops, 1},
                       {column::TonneKm, 0}}));
    }

    // A report date with a time of day is shown with its time, so that a later run of the day
    // can be seen not to be the same date.
    void reportDateWithATime()
    {
        Installation inst;
        inst.writeDatabase({D + 0.5, false, {singleStop(1)}});
        makeWorkbook(inst.kpiDir() + u'/' + Stem + QStringLiteral(".xls"));
        runToEnd(inst, *runOf(inst));
        const QStringList files = inst.files(inst.kpiDir());
        QCOMPARE(files.size(), 1);
        const QJsonObject a3 = cellOf(firstSheet(readXls(inst.kpiDir() + u'/' + files.first())), "A3");
        QCOMPARE(a3.value("value").toDouble(), D + 0.5);
        QVERIFY2(a3.value("format").toString().contains(QStringLiteral("hh:mm")),
                 qPrintable(a3.value("format").toString()));
    }

    // Lookups that find several rows, and keys that differ in letter case only.
    void lookupsWithSeveralRows()
    {
        Installation inst;
        Trip trip = singleStop(1);
        trip.tanker = txt("t10");
        trip.stations[1] = txt("SINGLE");
        Planning planning{D, false, {trip}};
        planning.extraBenz = {{num(9), txt("T10"), txt("КамАЗ"), Field{}}};  // no tank type: the code found stays
        planning.extraBboch = {{num(9), txt("b10"), Field{}, num(5000), num(2000)}};
        planning.extraBboch[0].resize(18);
        planning.extraAzs = {{num(9), txt("single"), Field{}, Field{}, Field{}, 100.0}};
        inst.writeDatabase(planning);
        makeWorkbook(inst.kpiDir() + u'/' + Stem + QStringLiteral(".xls"));
        runToEnd(inst, *runOf(inst));
        const QJsonObject sheet = firstSheet(readXls(inst.kpiDir() + u'/' + DatedName));
        // Capacities: the later tank type row's where it has one; the total sums both rows.
        // Mileage: the later station row's. 13.6 t * 50 km = 680; 100 km / 17 m3 = 5.88.
        checkRow(sheet, 3,
                 {{column::Date, D},
                  {column::Weekday, "пн"},
                  {column::Week, 52},
                  {column::Month, 12},
                  {column::Tanker, "t10"},
                  {column::FirstVolume, 5000},
                  {column::FirstVolume + 1, 2000},
                  {column::Total, 17000},
                  {column::FirstStation, "SINGLE"},
                  {column::FirstStation + 1, "SINGLE"},
                  {column::Mileage, 100},
                  {column::Time, timeOf(7, 5)},
                  {column::Drops, 1},
                  {column::FirstProduct, "АИ-92"},
                  {column::Shift, 2},
                  {column::TonneKm, 680},
                  {column::KmPerM3, 5.9}});
    }

    // Records 5, 7 and 9 in a block from row 10 end in rows 12, 11 and 10; the block is formatted.
    void blockOrderAndFormat()
    {
        Installation inst;
        inst.writeDatabase({D, false, {singleStop(9, 9), singleStop(5, 5), singleStop(7, 7)}});
        QList<OldRow> rows;
        for (int i = 0; i < 7; ++i) rows.push_back({Cell::date(D - 1), QStringLiteral("old%1").arg(i)});
        makeWorkbook(inst.kpiDir() + u'/' + Stem + QStringLiteral(".xls"), rows);
        auto run = runOf(inst);
        runToEnd(inst, *run);
        const QJsonObject sheet = firstSheet(readXls(inst.kpiDir() + u'/' + DatedName));
        QCOMPARE(sheet.value("active_cell").toString(), QStringLiteral("A10"));
        QCOMPARE(valueAt(sheet, 10, 55).toDouble(), 9.0);
        QCOMPARE(valueAt(sheet, 11, 55).toDouble(), 7.0);
        QCOMPARE(valueAt(sheet, 12, 55).toDouble(), 5.0);
        for (int row = 10; row <= 12; ++row) {
            for (int b = 0; b <= 57; ++b)
                QVERIFY2(verticalLine(sheet, row, b) == BlockLines.contains(b),
                         qPrintable(QStringLiteral("row %1, line after column %2").arg(row).arg(b)));
            for (int col = 1; col <= 57; ++col) {
                QVERIFY2(lineBelow(sheet, row, col) == (row == 12), qPrintable(cellName(row, col)));
                const bool centred = col <= 4 || (col >= 6 && col <= 21) || col >= 37;
                QVERIFY2((halign(sheet, row, col) == QLatin1String("center")) == centred,
                         qPrintable(cellName(row, col)));
            }
        }
        // The old rows above stay unformatted.
        QVERIFY(!lineBelow(sheet, 8, 1) && !verticalLine(sheet, 9, 0));
        // The new workbook's widths (N characters as Excel stores them, 256 × (7N + 5) / 7, within
        // the export's twips) come out of the loads and saves exactly as they went in.
        const QJsonObject widths = sheet.value("col_widths").toObject();
        QCOMPARE(widths, firstSheet(readXls(baseWorkbook_)).value("col_widths").toObject());
        const QMap<QString, int> layoutWidths{{"A", 11}, {"B", 5}, {"E", 15}, {"F", 7}, {"U", 8}, {"AK", 8}, {"BE", 8}};
        for (auto it = layoutWidths.begin(); it != layoutWidths.end(); ++it)
            QVERIFY2(std::abs(widths.value(it.key()).toInt() - 256 * (7 * it.value() + 5) / 7) <= 1,
                     qPrintable(QStringLiteral("%1: %2").arg(it.key()).arg(widths.value(it.key()).toInt())));
    }

    // New rows take no format from the header above them nor from a formatted block below.
    void newRowsStartBlank()
    {
        Installation inst;
        makeWorkbook(inst.kpiDir() + u'/' + Stem + QStringLiteral(".xls"));
        const QList<double> dates{D + 1, D};  // the second block goes above the first
        for (double date : dates) {
            inst.messages = {};
            inst.applications = {};
            inst.writeDatabase({date, false, {singleStop(1), singleStop(2), singleStop(3)}});
            runToEnd(inst, *runOf(inst));
        }
        const QString dated = Stem + QStringLiteral("_21.12.2026.xls");
        QCOMPARE(inst.files(inst.kpiDir()), QStringList{dated});
        const QJsonObject sheet = firstSheet(readXls(inst.kpiDir() + u'/' + dated));
        for (int row = 3; row <= 8; ++row) {
            QCOMPARE(valueAt(sheet, row, column::Date).toDouble(), row <= 5 ? D : D + 1);
            for (int col = 1; col <= 57; ++col) {
                const QJsonObject cell = cellOf(sheet, cellName(row, col));
                QVERIFY2(cell.value("fill").toString().isEmpty() && !cell.value("wrap").toBool() &&
                             !cell.value("bold").toBool(),
                         qPrintable(cellName(row, col)));
                QVERIFY2(lineBelow(sheet, row, col) == (row == 5 || row == 8), qPrintable(cellName(row, col)));
            }
            for (int b = 0; b <= 57; ++b)
                QVERIFY2(verticalLine(sheet, row, b) == BlockLines.contains(b),
                         qPrintable(QStringLiteral("row %1, line after column %2").arg(row).arg(b)));
        }
    }

    // No trip: the row where the block would start alone is formatted, and the workbook still saved
    // and renamed.
    void noTrips()
    {
        Installation inst;
        inst.writeDatabase({D, false, {}});
        makeWorkbook(inst.kpiDir() + u'/' + Stem + QStringLiteral(".xls"),
                     {{Cell::date(D - 1), "a"}, {Cell::date(D), "b"}, {Cell::date(D + 1), "c"}});
        auto run = runOf(inst);
        runToEnd(inst, *run);
        QCOMPARE(inst.files(inst.kpiDir()), QStringList{DatedName});
        const QJsonObject sheet = firstSheet(readXls(inst.kpiDir() + u'/' + DatedName));
        QCOMPARE(markers(sheet), QStringList({"a", "c"}));
        checkBlockRows(sheet, 4, 4);
        QVERIFY(lineBelow(sheet, 4, 57));
    }

    // The second run for the same date finds the date in the name: saved in place, nothing deleted.
    void twoRunsForTheSameDate()
    {
        Installation inst;
        inst.writeDatabase({D, false, {singleStop(1), multiStop(2)}});
        makeWorkbook(inst.kpiDir() + u'/' + Stem + QStringLiteral(".xls"), {{Cell::date(D - 1), "a"}});
        runToEnd(inst, *runOf(inst));
        QCOMPARE(inst.files(inst.kpiDir()), QStringList{DatedName});
        // The program again, on the same folder and database.
        inst.messages = {};
        inst.guard.calls.clear();
        inst.applications = {};
        inst.window.locked = false;
        runToEnd(inst, *runOf(inst));
        QCOMPARE(inst.files(inst.kpiDir()), QStringList{DatedName});
        QCOMPARE(markers(firstSheet(readXls(inst.kpiDir() + u'/' + DatedName))), QStringList({"a", "T20", "T10"}));
    }

    // A workbook named with an earlier date moves to the new dated name; the old file goes.
    void earlierDatedName()
    {
        Installation inst;
        inst.writeDatabase({D, false, {singleStop(1)}});
        makeWorkbook(inst.kpiDir() + u'/' + Stem + QStringLiteral("_18.12.2026.xls"), {{Cell::date(D - 3), "a"}});
        QFile::setPermissions(inst.kpiDir() + u'/' + Stem + QStringLiteral("_18.12.2026.xls"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup);
        runToEnd(inst, *runOf(inst));
        QCOMPARE(inst.files(inst.kpiDir()), QStringList{DatedName});
        QCOMPARE(QFile::permissions(inst.kpiDir() + u'/' + DatedName) & 0x0FFF,
                 QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup | QFile::WriteGroup);
        QCOMPARE(markers(firstSheet(readXls(inst.kpiDir() + u'/' + DatedName))), QStringList({"a", "T10"}));
    }

    // Several workbooks in the folder: one question lists them, the one the run takes first, and
    // names it. Yes: the run works on that one alone, the others stay byte for byte; No: the run
    // ends with nothing started, made or changed. One workbook (a matching folder is none) asks
    // nothing.
    void severalWorkbooks_data()
    {
        QTest::addColumn<QStringList>("entries");   // "name@second" a workbook written then, "name/" a folder
        QTest::addColumn<bool>("inProgramFolder");  // the entries lie there, the workbook folder is empty
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QStringList>("listed");  // in the question, in this order; empty: no question
        QTest::addColumn<int>("more");            // counted after the listed names
        const QString d19 = Stem + "_19.12.2026.xls", d20 = Stem + "_20.12.2026.xls",
                      copy = Stem + "_20.12.2026 - копия.xls";
        const QStringList three{d19 + "@3", d20 + "@2", copy + "@1"}, threeListed{d20, copy, d19};
        QTest::newRow("Yes: the latest date") << three << false << true << threeListed << 0;
        QTest::newRow("No: every file as it was") << three << false << false << threeListed << 0;
        QTest::newRow("in the program folder, Yes")
            << QStringList{d19 + "@2", d20 + "@1"} << true << true << QStringList{d20, d19} << 0;
        QStringList twelve, tenListed;
        for (int day = 1; day <= 12; ++day)
            twelve << Stem + QStringLiteral("_%1.12.2026.xls@1").arg(day, 2, 10, QChar(u'0'));
        for (int day = 12; day >= 3; --day)
            tenListed << Stem + QStringLiteral("_%1.12.2026.xls").arg(day, 2, 10, QChar(u'0'));
        QTest::newRow("twelve, No: ten listed") << twelve << false << false << tenListed << 2;
        QTest::newRow("one workbook and a matching folder: no question")
            << QStringList{d20 + "@1", Stem + "_21.12.2026 - папка.xls/"} << false << true << QStringList{} << 0;
    }
    void severalWorkbooks()
    {
        QFETCH(QStringList, entries);
        QFETCH(bool, inProgramFolder);
        QFETCH(bool, yes);
        QFETCH(QStringList, listed);
        QFETCH(int, more);
        Installation inst;
        inst.writeDatabase({D, false, {singleStop(1)}});
        const QString folder = inProgramFolder ? inst.root() : inst.kpiDir();
        for (const QString& entry : entries) {
            const QString path = folder + u'/' + entry.section(QRegularExpression("[/@]"), 0, 0);
            if (entry.endsWith(u'/')) {
                QVERIFY(QDir().mkdir(path));
                continue;
            }
            // Each workbook's old row names it.
            makeWorkbook(path, {{Cell::date(D - 1), QFileInfo(path).fileName()}});
            const timespec times[2] = {{0, UTIME_OMIT}, {1767225600 + entry.section(u'@', 1).toLong(), 0}};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        }
        const QString taken = listed.value(0, entries.first().section(u'@', 0, 0));
        const auto before = snapshot(folder);
        inst.messages.answers = {yes};
        const Error stop = failureOf(*runOf(inst));
        QCOMPARE(stop.number(), 0);
        QVERIFY(inst.databaseUnchanged());
        QCOMPARE(inst.guard.calls, QList<Warn>{Warn::First});

        const QStringList texts = inst.messages.texts();
        const QString saved = folder + u'/' + DatedName;
        QCOMPARE(texts.size(), int(inProgramFolder) + int(!listed.isEmpty()) + int(yes));
        if (inProgramFolder) QCOMPARE(texts.first(), QStringLiteral("По указанному пути Формуляр не найден!"));
        if (!yes) {
            QCOMPARE(inst.applications.started, 0);
            QVERIFY(!inst.window.locked);
            QVERIFY(snapshot(folder) == before);
        } else {
            QCOMPARE(texts.last(), notOpenedText(saved));  // no display
            QCOMPARE(inst.applications.started, 1);
            QCOMPARE(inst.applications.ended, 1);
            auto others = before;
            others.remove(taken);
            for (auto it = others.cbegin(); it != others.cend(); ++it)
                QVERIFY2(bytesOf(folder + u'/' + it.key()) == it.value(), qPrintable(it.key()));
            QStringList files = others.keys() << DatedName;
            files.sort();
            QCOMPARE(inst.files(folder), files);
            QCOMPARE(markers(firstSheet(readXls(saved))), QStringList({taken, "T10"}));
        }
        for (const QString& entry : entries)
            if (entry.endsWith(u'/')) QVERIFY(QFileInfo(folder + u'/' + entry.chopped(1)).isDir());
        if (listed.isEmpty()) {
            for (const ShownBox& box : inst.messages.shown) QVERIFY(box.kind != ShownBox::Kind::Question);
            return;
        }
        // The question: the folder, the names the run would take first, the count of the rest.
        const ShownBox& box = inst.messages.shown[inProgramFolder ? 1 : 0];
        QCOMPARE(box.kind, ShownBox::Kind::Question);
        QCOMPARE(box.title, QStringLiteral("КПЭ 1.5"));
        QVERIFY2(box.text.contains("«" + folder + "»"), qPrintable(box.text));
        QVERIFY2(box.text.contains("в файле «" + taken + "»"), qPrintable(box.text));
        qsizetype at = 0;
        for (const QString& name : listed) {
            const qsizetype next = box.text.indexOf("\n    " + name + "\n", at);
            QVERIFY2(next >= at, qPrintable(name + " in: " + box.text));
            at = next + 1;
        }
        for (const QString& entry : entries)
            if (!listed.contains(entry.section(u'@', 0, 0)))
                QVERIFY2(!box.text.contains(entry.section(u'@', 0, 0)), qPrintable(box.text));
        QVERIFY2(more ? box.text.contains(QStringLiteral("\n    … и ещё %1\n").arg(more)) : !box.text.contains("и ещё"),
                 qPrintable(box.text));
    }

    // No workbook in T1's folder nor in the program folder: the message, then the question.
    void noWorkbook_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Yes: a new workbook in the program folder") << true;
        QTest::newRow("No: the run ends") << false;
    }
    void noWorkbook()
    {
        QFETCH(bool, yes);
        Installation inst;
        inst.writeDatabase({D, false, {singleStop(1)}});
        inst.messages.answers = {yes};
        auto run = runOf(inst);
        run->run();
        QStringList texts{"По указанному пути Формуляр не найден!", "Создать новый файл Формуляра в папке программы?"};
        if (yes) texts << notOpenedText(inst.root() + u'/' + DatedName);  // no display
        QCOMPARE(inst.messages.texts(), texts);
        QCOMPARE(inst.messages.shown[0].kind, ShownBox::Kind::Information);
        QCOMPARE(inst.messages.shown[1].kind, ShownBox::Kind::Question);
        for (const ShownBox& box : inst.messages.shown)
            QVERIFY(box.kind == ShownBox::Kind::Beep || box.title == QStringLiteral("КПЭ 1.5"));
        QVERIFY(inst.window.listHidden);
        QCOMPARE(inst.window.folder, inst.root());
        QVERIFY(inst.databaseUnchanged());
        QCOMPARE(inst.files(inst.kpiDir()), QStringList());
        if (yes) {
            QCOMPARE(inst.guard.calls, QList<Warn>({Warn::First, Warn::IfLeft}));
            QCOMPARE(inst.applications.started, 1);
            QCOMPARE(inst.applications.ended, 1);
            QCOMPARE(inst.messages.shown.back().kind, ShownBox::Kind::Beep);
            QVERIFY(inst.window.locked);
            QVERIFY(inst.files(inst.root()).contains(DatedName));
            QVERIFY(!inst.files(inst.root()).contains(Stem + QStringLiteral(".xls")));
            QCOMPARE(markers(firstSheet(readXls(inst.root() + u'/' + DatedName))), QStringList({"T10"}));
        } else {
            QCOMPARE(inst.guard.calls, QList<Warn>({Warn::First}));
            QCOMPARE(inst.applications.started, 0);
            QVERIFY(!inst.window.locked);
            QCOMPARE(inst.messages.shown.size(), std::size_t(2));
            for (const QString& name : inst.files(inst.root()))
                QVERIFY2(!name.endsWith(QLatin1String(".xls")), qPrintable(name));
        }
    }

    // "Выход" or Esc while the guard waits for the spreadsheet windows: the run ends there, with
    // nothing opened, locked or written after it; a new workbook the user asked for stays as made.
    void endedWhileGuardWaits_data()
    {
        QTest::addColumn<bool>("workbook");  // false: none anywhere, the user asks for a new one
        QTest::newRow("at the start of the run") << true;
        QTest::newRow("after the new workbook is made") << false;
    }
    void endedWhileGuardWaits()
    {
        QFETCH(bool, workbook);
        Installation inst;
        inst.writeDatabase({D, false, {singleStop(1)}});
        if (workbook) {
            makeWorkbook(inst.kpiDir() + u'/' + Stem + QStringLiteral(".xls"), {{Cell::date(D - 1), "a"}});
            inst.guard.answers = {Guarded::Stopped};
        } else {
            inst.messages.answers = {true};
            inst.guard.answers = {Guarded::Done, Guarded::Stopped};
        }
        const auto kpiBefore = snapshot(inst.kpiDir());
        runOf(inst)->run();
        QVERIFY(snapshot(inst.kpiDir()) == kpiBefore);
        QVERIFY(!inst.window.locked);
        QVERIFY(inst.databaseUnchanged());
        if (workbook) {
            QCOMPARE(inst.guard.calls, QList<Warn>({Warn::First}));
            QCOMPARE(inst.guard.folders, QStringList({inst.kpiDir()}));
            QVERIFY(inst.messages.shown.empty());
            QCOMPARE(inst.applications.started, 0);
        } else {
            QCOMPARE(inst.guard.calls, QList<Warn>({Warn::First, Warn::IfLeft}));
            QCOMPARE(inst.guard.folders, QStringList({inst.kpiDir(), inst.root()}));
            QCOMPARE(inst.messages.texts(), QStringList({"По указанному пути Формуляр не найден!",
                                                         "Создать новый файл Формуляра в папке программы?"}));
            QCOMPARE(inst.applications.started, 1);
            QCOMPARE(inst.applications.ended, 1);
            QVERIFY(inst.files(inst.root()).contains(Stem + QStringLiteral(".xls")));
        }
    }

    // The folder entry decides whether a workbook is missing: only a folder that is there and
    // holds none leads to the offer of a new one. An entry that names no folder here (a share not
    // mounted, a mistyped entry, a file, a path as Windows names it) stops the run before anything
    // is done, naming the path: no offer, no spreadsheet window closed, nothing written.
    void folderEntry_data()
    {
        QTest::addColumn<QString>("entry");  // "%1" stands for the installation's root
        QTest::addColumn<bool>("makeFolder");
        QTest::addColumn<bool>("makeFile");
        QTest::addColumn<QString>("told");  // a part of the stopping error's text; empty: the offer
        const QString missing = QStringLiteral("Папка Формуляра «%1» не найдена");
        const QString mounted = QStringLiteral("как она подключена на этом компьютере");
        QTest::newRow("a missing folder") << "%1/КПЭ/Смена 3" << false << false << missing;
        QTest::newRow("a folder under a file") << "%1/Смена 3/КПЭ" << false << true << missing;
        QTest::newRow("a file") << "%1/Смена 3" << false << true << QStringLiteral("«%1» — не папка");
        QTest::newRow("a Windows drive path") << "Z:\\КПЭ\\Смена 1" << false << false << mounted;
        QTest::newRow("a Windows share path") << "\\\\server\\kpi\\Смена 2" << false << false << mounted;
        QTest::newRow("an empty folder: the offer") << "%1/КПЭ/Смена 3" << true << false << QString();
    }
    void folderEntry()
    {
        QFETCH(QString, entry);
        QFETCH(bool, makeFolder);
        QFETCH(bool, makeFile);
        QFETCH(QString, told);
        Installation inst;
        inst.writeDatabase({D, false, {singleStop(1)}});
        if (entry.contains(QLatin1String("%1"))) entry = entry.arg(inst.root());
        if (makeFolder) QVERIFY(QDir().mkpath(entry));
        if (makeFile) {
            QFile file(inst.root() + QStringLiteral("/Смена 3"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("не папка");
        }
        inst.window.folder = entry;
        const auto rootBefore = snapshot(inst.root());
        const auto kpiBefore = snapshot(inst.kpiDir());
        const Error stop = failureOf(*runOf(inst));
        const int number = stop.number();
        const QString text = stop.text();
        if (told.isEmpty()) {
            QCOMPARE(number, 0);
            QCOMPARE(inst.messages.texts(), QStringList({"По указанному пути Формуляр не найден!",
                                                         "Создать новый файл Формуляра в папке программы?"}));
            QCOMPARE(inst.guard.calls, QList<Warn>({Warn::First}));
        } else {
            QCOMPARE(number, err::PathNotFound);
            QVERIFY2(text.contains(QStringLiteral("«%1»").arg(entry)), qPrintable(text));
            QVERIFY2(text.contains(told.contains(QLatin1String("%1")) ? told.arg(entry) : told), qPrintable(text));
            QVERIFY(inst.messages.shown.empty());  // no offer: the one failure handler shows the error
            QVERIFY(inst.guard.calls.isEmpty());
            QCOMPARE(inst.window.folder, entry);
            QVERIFY(!inst.window.listHidden);
        }
        QCOMPARE(inst.applications.started, 0);
        QVERIFY(!inst.window.locked);
        QVERIFY(snapshot(inst.root()) == rootBefore);
        QVERIFY(snapshot(inst.kpiDir()) == kpiBefore);
        QVERIFY(inst.databaseUnchanged());
    }

    // The offer accepted where the program folder cannot be written (here its root is a file:
    // no account, root included, can make a file in it): the failed save is told as that, never
    // as a workbook missing from the folder.
    void newWorkbookCannotBeSaved()
    {
        Installation inst;
        inst.writeDatabase({D, false, {singleStop(1)}});
        const QString root = inst.root() + QStringLiteral("/plain");
        {
            QFile file(root);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("не папка");
        }
        inst.messages.answers = {true};
        ReportRun run(root + QStringLiteral("/Tools1"), inst.messages, inst.guard, inst.window,
                      countingStart(inst.applications));
        const Error stop = failureOf(run);
        const int number = stop.number();
        const QString text = stop.text();
        QCOMPARE(number, err::PathFileAccess);
        QVERIFY2(text.contains(QStringLiteral("в папку программы «%1» нельзя записать").arg(root)), qPrintable(text));
        QCOMPARE(inst.messages.texts(), QStringList({"По указанному пути Формуляр не найден!",
                                                     "Создать новый файл Формуляра в папке программы?"}));
        QCOMPARE(inst.applications.started, 1);
        QCOMPARE(inst.applications.ended, 1);
        QVERIFY(!inst.window.locked);
        QCOMPARE(bytesOf(root), QByteArray("не папка"));
        QCOMPARE(inst.files(inst.kpiDir()), QStringList());
        QVERIFY(inst.databaseUnchanged());
    }

    // A Null report date: the warning, and the spreadsheet is never started.
    void nullReportDate()
    {
        Installation inst;
        Planning planning{D, true, {singleStop(1)}};
        inst.writeDatabase(planning);
        const QString book = inst.kpiDir() + u'/' + Stem + QStringLiteral(".xls");
        makeWorkbook(book, {{Cell::date(D), "a"}});
        const QByteArray before = bytesOf(book);
        runOf(inst)->run();
        QCOMPARE(inst.messages.texts(), QStringList{"Ошибка в базе данных!"});
        QCOMPARE(inst.messages.shown[0].kind, ShownBox::Kind::Warning);
        QCOMPARE(inst.messages.shown[0].title, QStringLiteral("КПЭ 1.5"));
        QCOMPARE(inst.messages.shown.size(), std::size_t(1));  // no beep
        QCOMPARE(inst.applications.started, 0);
        QVERIFY(inst.window.locked);
        QCOMPARE(bytesOf(book), before);
        QVERIFY(inst.databaseUnchanged());
    }

    // Failures after the workbook was found: the error's number and text, our LibreOffice ended,
    // every file of the folder as it was.
    void failures_data()
    {
        QTest::addColumn<QList<OldRow>>("rows");
        QTest::addColumn<bool>("occupied");
        QTest::addColumn<bool>("failStart");
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("cellFormats");  // XF records the workbook is given (0: as made)
        QTest::newRow("a text that is no date") << QList<OldRow>{{Cell::date(D - 1), "a"}, {Cell::str("нет"), "b"}}
                                                << false << false << err::TypeMismatch << 0;
        QTest::newRow("the dated name holds another file")
            << QList<OldRow>{{Cell::date(D - 1), "a"}} << true << false << err::FileExists << 0;
        QTest::newRow("the spreadsheet does not start")
            << QList<OldRow>{} << false << true << err::CannotStartApplication << 0;
        // The run's formats would take the workbook past the 4050 XF records of an .xls file: our
        // engine's refusal (LibreOffice, where it is forced, writes the formats it keeps anew).
        if (qgetenv("KPI_SPREADSHEET") != "libreoffice")
            QTest::newRow("the workbook holds nearly the most cell formats")
                << QList<OldRow>{{Cell::date(D - 1), "a"}} << false << false << err::SpreadsheetFailure << 4040;
        QList<OldRow> full;
        for (int row = 3; row <= report::LastScannedRow; ++row) full.push_back({Cell::date(D - 1), QString()});
        QTest::newRow("no row left for the date") << full << false << false << err::Overflow << 0;
        // The date's place is found, but the rows below it already reach the sheet's last row.
        QList<OldRow> packed;
        for (int row = 3; row <= report::LastSheetRow; ++row)
            packed.push_back({Cell::date(row < 64990 ? D - 1 : D + 1), QString()});
        QTest::newRow("no room below the date's place") << packed << false << false << err::Overflow << 0;
    }
    void failures()
    {
        QFETCH(QList<OldRow>, rows);
        QFETCH(bool, occupied);
        QFETCH(bool, failStart);
        QFETCH(int, number);
        QFETCH(int, cellFormats);
        Installation inst;
        inst.writeDatabase({D, false, {singleStop(1), multiStop(2)}});
        // The report date made again after a later day's run, where the dated name is taken.
        const QString book = inst.kpiDir() + u'/' + Stem + (occupied ? "_22.12.2026.xls" : "_20.12.2026.xls");
        makeWorkbook(book, rows);
        if (cellFormats) QVERIFY(addCellFormats(book, std::size_t(cellFormats)));
        if (occupied) {
            QFile other(inst.kpiDir() + u'/' + DatedName);
            QVERIFY(other.open(QIODevice::WriteOnly));
            other.write("somebody else's file");
            inst.messages.answers = {true};  // the workbook's later date makes it the one taken
        }
        inst.applications.failStart = failStart;
        const auto before = snapshot(inst.kpiDir());
        auto run = runOf(inst);
        const Error failure = failureOf(*run);
        const QString text = failure.text();
        QCOMPARE(failure.number(), number);
        QVERIFY(!text.isEmpty());
        if (cellFormats)
            QVERIFY2(text.contains(QStringLiteral("столько форматов ячеек, сколько может быть в файле .xls")),
                     qPrintable(text));
        QCOMPARE(inst.applications.ended, inst.applications.started);
        QVERIFY(snapshot(inst.kpiDir()) == before);
        QVERIFY(inst.databaseUnchanged());
        // The one failure handler shows the error, not the run; the one box is the question about
        // the two files where the dated name is taken.
        QCOMPARE(inst.messages.shown.size(), std::size_t(occupied ? 1 : 0));
    }

    // en_US short dates ("12/21/26") hold "/": it becomes "." in the name, the same text for the
    // test and the name.
    void slashInDateText()
    {
        if (!QLocale::system().dateFormat(QLocale::ShortFormat).contains(u'/')) QSKIP("runs under en_US");
        const QString dated = Stem + QStringLiteral("_12.21.26.xls");
        for (int pass = 0; pass < 2; ++pass) {
            Installation inst;
            inst.writeDatabase({D, false, {singleStop(1)}});
            makeWorkbook(inst.kpiDir() + u'/' + (pass == 0 ? Stem + QStringLiteral(".xls") : dated));
            runToEnd(inst, *runOf(inst));
            QCOMPARE(inst.files(inst.kpiDir()), QStringList{dated});
            QCOMPARE(markers(firstSheet(readXls(inst.kpiDir() + u'/' + dated))), QStringList({"T10"}));
        }
    }
};

QTEST_GUILESS_MAIN(TestReportRun)
#include "test_report_run.moc"
