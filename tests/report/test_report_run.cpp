// The report run end to end: databases written by our Jet writer and read by the real reader,
// the real LibreOffice, the saved .xls files read back by python3-xlrd.
#include "office_test_support.h"
#include "report/report_run.h"
#include "run_fixture.h"
#include "workbook/new_workbook.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QTest>
#include <cmath>

using namespace kpi;
using namespace kpi::test;
using kpi::report::ReportRun;
using kpi::workbook::Cell;
using jet::Field;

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

Field txt(const char* s) { return QString::fromUtf8(s); }
Field num(std::int64_t n) { return n; }
double timeOf(int h, int m) { return (h * 60 + m) / 1440.0; }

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

QString cellName(int row, int col)
{
    QString letters;
    for (int c = col; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(row);
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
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
        out << cellOf(sheet, cellName(r, 5)).value(QStringLiteral("value")).toVariant().toString();
    while (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

QJsonValue valueAt(const QJsonObject& sheet, int row, int col)
{
    return cellOf(sheet, cellName(row, col)).value(QStringLiteral("value"));
}

}  // namespace

Q_DECLARE_METATYPE(QList<OldRow>)

class TestReportRun : public QObject {
    Q_OBJECT

    std::unique_ptr<OfficeSandbox> sandbox_;
    QTemporaryDir base_;
    QString baseWorkbook_;

    // A workbook made by NEWKPI with these rows from row 3 on, saved as path.
    void makeWorkbook(const QString& path, const QList<OldRow>& rows = {})
    {
        QVERIFY(QFile::copy(baseWorkbook_, path));
        if (rows.isEmpty())
            return;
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

    // Runs to the end and checks what every successful run leaves.
    static void runToEnd(Installation& inst, ReportRun& run)
    {
        run.Command1_Click();
        QCOMPARE(inst.applications.started, 1);
        QCOMPARE(inst.applications.ended, 1);
        QVERIFY(inst.window.locked);
        QVERIFY(inst.databaseUnchanged());
        QVERIFY(!inst.messages.shown.empty());
        QCOMPARE(inst.messages.shown.back().kind, ShownBox::Kind::Beep);
        for (const QString& name : inst.files(inst.window.t1))
            QVERIFY2(!name.startsWith(u'.'), qPrintable(name));  // no temporary file left
    }

private slots:
    void initTestCase()
    {
        sandbox_ = std::make_unique<OfficeSandbox>();
        RecordingGuard guard;
        workbook::NEWKPI(base_.path(), guard, QDate(2026, 1, 5));
        baseWorkbook_ = base_.path() + u'/' + Stem + QStringLiteral(".xls");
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
        if (QLocale::system().dateFormat(QLocale::ShortFormat).contains(u'/') &&
            QString(QTest::currentTestFunction()) != QLatin1String("slashInDateText"))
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
        QTest::newRow("later than all") << QList<OldRow>{{date(-2), "a"}, {date(-1), "b"}}
                                        << QStringList{"a", "b", "T20", "T10"} << 5;
        QTest::newRow("earlier than all") << QList<OldRow>{{date(1), "a"}, {date(2), "b"}}
                                          << QStringList{"T20", "T10", "a", "b"} << 3;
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
        QCOMPARE(run->InsRow, insRow);
        QCOMPARE(run->RowNo, insRow + 1);
        QCOMPARE(inst.files(inst.kpiDir()), QStringList{DatedName});
        const QJsonObject sheet = firstSheet(readXls(inst.kpiDir() + u'/' + DatedName));
        QCOMPARE(markers(sheet), expected);
        QCOMPARE(inst.guard.calls, QList<int>{1});
        QCOMPARE(inst.messages.texts(), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestReportRun)
#include "test_report_run.moc"
