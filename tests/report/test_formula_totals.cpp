// Totals stay true through a report run: a KPI workbook whose totals LibreOffice computed
// (kept_fixture.py totals: U9 = SUM(U3:U6) and formulas on it; on a second sheet =Data!U6 and
// =SUM(Data!U3:U6)), a run that deletes the report date's old row and inserts 40 trips inside the
// total's rows, on our engine. The saved workbook is read by python3-xlrd and by Gnumeric's
// ssconvert, neither of which calculates formulas again: both must read the totals of the rows
// as they are now.
#include "common/error.h"
#include "office_test_support.h"
#include "report/report_run.h"
#include "run_fixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTest>

using namespace kpi;
using namespace kpi::test;
using kpi::report::ReportRun;

namespace {

const QString Stem = QStringLiteral("Формуляр по КПЭ доставки");
const QDate ReportDay(2026, 12, 21);
constexpr int Trips = 40;

Trip tripOn(std::int64_t id)
{
    Trip t;
    t.id = id;
    t.tanker = QStringLiteral("T20");
    t.shift = std::int64_t(1);
    t.station = QStringLiteral("A");
    t.time = serialOf(ReportDay) + 7.0 / 24;
    t.drops = std::int64_t(3);
    for (int k = 0; k < 3; ++k) {
        t.stations[std::size_t(k)] = QStringLiteral("A");
        t.products[std::size_t(k)] = QStringLiteral("АИ-92_3");
    }
    return t;
}

double numberAt(const QJsonObject& sheet, const QString& cell)
{
    return cellOf(sheet, cell).value("value").toDouble();
}

// Gnumeric's values of a sheet (from 0) of the workbook, by row and column (from 0).
QList<QStringList> gnumericValues(const QString& path, int sheet, const QString& folder)
{
    const QString out = QDir(folder).filePath(QStringLiteral("gnumeric_%n.csv"));
    const QString result = outputOf(QStringLiteral("ssconvert"), {QStringLiteral("-S"), path, out});
    if (result.startsWith(QLatin1String("failed"))) qWarning("%s", qPrintable(result));
    QFile f(QDir(folder).filePath(QStringLiteral("gnumeric_%1.csv").arg(sheet)));
    QList<QStringList> rows;
    if (!f.open(QIODevice::ReadOnly)) return rows;
    for (const QByteArray& line : f.readAll().split('\n')) rows << QString::fromUtf8(line).split(u',');
    return rows;
}

double gnumericAt(const QList<QStringList>& rows, int row, int column)
{
    return row < rows.size() && column < rows[row].size() ? QString(rows[row][column]).remove(u'"').toDouble() : -1;
}

}  // namespace

class TestFormulaTotals : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private slots:
    void totalsAfterRun()
    {
        const QString fixture = dir_.filePath("totals.xls");
        const QString made =
            outputOf(QStringLiteral(KPI_PYTHON3), {QStringLiteral(KPI_KEPT_FIXTURE), "totals", fixture});
        QVERIFY2(!made.startsWith(QLatin1String("failed")), qPrintable(made));
        // LibreOffice stored the totals it computed.
        const QJsonObject before = readXls(fixture);
        QCOMPARE(numberAt(firstSheet(before), "U9"), 10000.0);

        Installation inst;
        QVERIFY(QFile::copy(fixture, inst.kpiDir() + u'/' + Stem + ".xls"));
        Planning planning;
        planning.reportDate = serialOf(ReportDay);
        for (int k = 1; k <= Trips; ++k) planning.trips.push_back(tripOn(k));
        inst.writeDatabase(planning);
        try {
            ReportRun(inst.programDir(), inst.messages, inst.guard, inst.window, countingStart(inst.applications))
                .run();
        } catch (const kpi::Error& e) {
            QFAIL(qPrintable(QStringLiteral("%1: %2").arg(e.number()).arg(e.text())));
        }
        const QString saved = inst.kpiDir() + u'/' + Stem + ReportDay.toString(QStringLiteral("_dd.MM.yyyy")) + ".xls";

        // The report date's old row (row 5) went, the trips stand in rows 5..44, the later old
        // row in 45; the totals, one row up and 40 down, are U48 = SUM(U3:U45) and the formulas on it.
        const QJsonObject after = readXls(saved);
        const QJsonObject data = firstSheet(after);
        QCOMPARE(cellOf(data, "E45").value("value").toString(), QStringLiteral("позже"));
        double litres = 0;
        for (int row = 3; row <= 45; ++row) litres += numberAt(data, QStringLiteral("U%1").arg(row));
        QVERIFY2(litres > 1000 + 2000 + 4000, qPrintable(QString::number(litres)));
        QCOMPARE(numberAt(data, "U48"), litres);
        QCOMPARE(numberAt(data, "U49"), litres / 1000);
        QCOMPARE(cellOf(data, "V48").value("value").toString(), QStringLiteral("всего %1").arg(litres));
        const QJsonObject totals = after.value("sheets").toArray().at(1).toObject();
        QCOMPARE(numberAt(totals, "A1"), 4000.0);
        QCOMPARE(numberAt(totals, "A2"), litres);
        QCOMPARE(numberAt(totals, "A3"), 2 * litres);

        const QList<QStringList> first = gnumericValues(saved, 0, dir_.path()),
                                 second = gnumericValues(saved, 1, dir_.path());
        QCOMPARE(gnumericAt(first, 47, 20), litres);
        QCOMPARE(gnumericAt(first, 48, 20), litres / 1000);
        QCOMPARE(gnumericAt(second, 0, 0), 4000.0);
        QCOMPARE(gnumericAt(second, 1, 0), litres);
        QCOMPARE(gnumericAt(second, 2, 0), 2 * litres);
    }
};

QTEST_GUILESS_MAIN(TestFormulaTotals)
#include "test_formula_totals.moc"
