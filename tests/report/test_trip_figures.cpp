// A trip's row from its records, its figures, and the columns derived from the date and the
// record's texts.
#include "report/row_values.h"
#include "report/trip_figures.h"
#include "report/sheet_layout.h"

#include <QMap>
#include <QTest>
#include <QTime>
#include <cmath>
#include <optional>

using namespace kpi::report;
using kpi::store::StationRecord;
using kpi::store::TankTypeRecord;
using kpi::store::TripRecord;
using kpi::store::Value;
using kpi::workbook::Cell;
namespace column = kpi::report::layout::column;

namespace {

struct Compartment {
    double litres;
    QString station;
};

TripRow makeRow(bool severalStops, const QList<Compartment>& compartments, double total, double mileage)
{
    TripRow row;
    row.severalStops = severalStops;
    for (int i = 0; i < compartments.size(); ++i) {
        row.volumes[i] = compartments[i].litres;
        row.stations[i] = compartments[i].station;
    }
    row.total = total;
    row.mileage = mileage;
    return row;
}

// Distances as AZS field 5 / 2, unknown stations 0; counts the lookups.
struct Stations {
    QMap<QString, double> mileage;
    mutable QStringList asked{};
    DistanceOf lookup() const
    {
        return [this](const QString& name) {
            asked << name;
            return mileage.contains(name) ? static_cast<float>(mileage.value(name) / 2) : 0.0f;
        };
    }
};

const QMap<QString, double> azs = {{"A", 20}, {"B", 50}, {"C", 30}, {"Near", 6}, {"Five1", 10}, {"Five2", 10}};

const double Day = 46377;  // Monday 21 December 2026, week 52

// A trip with these compartments (station, product), all else Null but the tanker and the drops.
TripRecord tripOf(const QList<std::pair<const char*, const char*>>& compartments, std::int64_t drops = 1)
{
    TripRecord trip;
    trip.tanker = Value::text(QStringLiteral("T20"));
    trip.drops = Value::integer(drops);
    trip.stations.resize(kpi::store::TankerCompartments);
    trip.products.resize(kpi::store::TankerCompartments);
    for (int c = 0; c < compartments.size(); ++c) {
        if (compartments[c].first) trip.stations[c] = Value::text(QString::fromUtf8(compartments[c].first));
        if (compartments[c].second) trip.products[c] = Value::text(QString::fromUtf8(compartments[c].second));
    }
    return trip;
}

TankTypeRecord tankOf(const QList<std::optional<std::int64_t>>& litres)
{
    TankTypeRecord tank;
    tank.capacities.resize(kpi::store::TankerCompartments);
    for (int c = 0; c < litres.size(); ++c)
        if (litres[c]) tank.capacities[c] = Value::integer(*litres[c]);
    return tank;
}

StationRecord stationOf(std::optional<double> mileage)
{
    return {mileage ? Value::real(*mileage) : Value()};
}

// A cell as "kind:value"; empty cells as "".
QString shown(const Cell& c)
{
    switch (c.kind) {
    case Cell::Kind::Empty: return QString();
    case Cell::Kind::Number: return QStringLiteral("n:%1").arg(c.number);
    case Cell::Kind::Text: return QStringLiteral("t:") + c.text;
    case Cell::Kind::Date: return QStringLiteral("d:%1").arg(c.number);
    case Cell::Kind::Time: return QStringLiteral("h:%1").arg(c.number);
    case Cell::Kind::DateTime: return QStringLiteral("dt:%1").arg(c.number);
    }
    return QStringLiteral("?");
}

using Cells = QMap<int, QString>;  // column -> shown(cell), the cells that are not empty

}  // namespace

Q_DECLARE_METATYPE(TripSources)

Q_DECLARE_METATYPE(TripRow)
Q_DECLARE_METATYPE(std::optional<double>)

class TestTripFigures : public QObject {
    Q_OBJECT
private slots:
    // The row of a trip from its records: every one of its cells.
    void tripRow_data()
    {
        QTest::addColumn<TripSources>("sources");
        QTest::addColumn<Cells>("expected");
        const Cells date{{column::Date, "d:46377"},
                         {column::Weekday, "t:пн"},
                         {column::Week, "n:52"},
                         {column::Month, "n:12"},
                         {column::Tanker, "t:T20"}};
        const auto with = [&date](Cells cells) {
            cells.insert(date);
            return cells;
        };
        // 12 000 l to A, 8 000 l to B: 16 t over 10 km, 6.4 t on to 25 km.
        QTest::newRow("several stops") << TripSources{tripOf({{"A", "ДТ"}, {"A", "ДТ_1"}, {"B", "АИ-95"}}, 2),
                                                      {tankOf({6000, 6000, 8000})},
                                                      {stationOf(20)}}
                                       << with({{column::FirstVolume, "n:6000"},
                                                {column::FirstVolume + 1, "n:6000"},
                                                {column::FirstVolume + 2, "n:8000"},
                                                {column::Total, "n:20000"},
                                                {column::FirstStation, "t:A"},
                                                {column::FirstStation + 1, "t:A"},
                                                {column::FirstStation + 2, "t:B"},
                                                {column::Mileage, "n:20"},
                                                {column::Drops, "n:2"},
                                                {column::FirstProduct, "t:ДТ"},
                                                {column::FirstProduct + 1, "t:ДТ"},
                                                {column::FirstProduct + 2, "t:АИ-95"},
                                                {column::TonneKm, "n:256"},
                                                {column::KmPerM3, "n:1"}});
        // The second tank type row's capacity where it gives one; the total sums both rows. A
        // compartment without a station gets its product but no volume.
        QTest::newRow("two tank type rows")
            << TripSources{tripOf({{"A", "ДТ"}, {"A", nullptr}, {nullptr, "АИ-92"}}),
                           {tankOf({6000, 6000, 8000}), tankOf({5000, std::nullopt, 1000})},
                           {stationOf(100)}}
            << with({{column::FirstVolume, "n:5000"},
                     {column::FirstVolume + 1, "n:6000"},
                     {column::Total, "n:17000"},
                     {column::FirstStation, "t:A"},
                     {column::FirstStation + 1, "t:A"},
                     {column::Mileage, "n:100"},
                     {column::Drops, "n:1"},
                     {column::FirstProduct, "t:ДТ"},
                     {column::FirstProduct + 2, "t:АИ-92"},
                     {column::TonneKm, "n:680"},
                     {column::KmPerM3, "n:5.9"}});
        // No tank type row: no station, product or volume; nothing carried, no km per m3. The
        // last station row decides the mileage, even without one.
        QTest::newRow("no tank type")
            << TripSources{tripOf({{"A", "ДТ"}}), {}, {stationOf(50), stationOf(std::nullopt)}}
            << with({{column::Total, "n:0"}, {column::Drops, "n:1"}, {column::TonneKm, "n:0"}});
    }
    void tripRow()
    {
        QFETCH(TripSources, sources);
        QFETCH(Cells, expected);
        Stations stations{azs};
        const std::vector<Cell> row = kpi::report::tripRow(Day, sources, stations.lookup());
        QCOMPARE(int(row.size()), kpi::report::layout::ColumnCount);
        Cells got;
        for (int col = 1; col <= int(row.size()); ++col)
            if (!shown(row[col - 1]).isEmpty()) got.insert(col, shown(row[col - 1]));
        QCOMPARE(got, expected);
    }

    // The report date with a time of day goes in with it; the delivery time as a time of day.
    void tripRowTimes()
    {
        TripSources sources{tripOf({}), {}, {}};
        sources.trip.deliveryTime = Value::date(Day + (7 * 60 + 5) / 1440.0);
        const std::vector<Cell> row = kpi::report::tripRow(Day + 0.5, sources, Stations{azs}.lookup());
        QCOMPARE(shown(row[column::Date - 1]), QStringLiteral("dt:%1").arg(Day + 0.5));
        QCOMPARE(shown(row[column::Time - 1]), QStringLiteral("h:%1").arg((7 * 60 + 5) / 1440.0));
    }

    // A station's distance: the last mileage given, halved.
    void stationDistances()
    {
        QCOMPARE(stationDistance({}), 0.0f);
        QCOMPARE(stationDistance({stationOf(50), stationOf(std::nullopt)}), 25.0f);
        QCOMPARE(stationDistance({stationOf(50), stationOf(7)}), 3.5f);
    }

    void figures_data()
    {
        QTest::addColumn<TripRow>("row");
        QTest::addColumn<int>("drops");
        QTest::addColumn<double>("tonneKm");
        QTest::addColumn<std::optional<double>>("kmPerM3");

        QTest::newRow("single stop 10000 l, 120 km")
            << makeRow(false, {{10000, "A"}}, 10000, 120) << 1 << 480.0 << std::optional<double>(12);
        QTest::newRow("several stops A then B") << makeRow(true, {{6000, "A"}, {6000, "A"}, {8000, "B"}}, 20000, 50)
                                                << 2 << 256.0 << std::optional<double>(2.5);
        QTest::newRow("several stops B then A")
            << makeRow(true, {{8000, "B"}, {12000, "A"}}, 20000, 50) << 2 << 256.0 << std::optional<double>(2.5);
        QTest::newRow("gaps between stations") << makeRow(true, {{8000, "B"}, {0, ""}, {12000, "A"}}, 20000, 50) << 2
                                               << 256.0 << std::optional<double>(2.5);
        // X is unknown (distance 0) and comes first: 1.6 t * 0 + 10 km * (1.6 - 0.8) t = 8
        QTest::newRow("unknown station has distance 0")
            << makeRow(true, {{1000, "A"}, {1000, "X"}}, 2000, 20) << 2 << 8.0 << std::optional<double>(10);
        // The load without a station stays on board to the last stop: 0.8 t of 1.6 t to A at 10 km.
        QTest::newRow("volume without station rides to the end")
            << makeRow(true, {{1000, "A"}, {1000, ""}}, 2000, 20) << 1 << 16.0 << std::optional<double>(10);
        QTest::newRow("letter case and trailing space make other stations")
            // "a" and "A " are unknown, so A comes last with 0.8 t of 2.4 t: 10 * 0.8 = 8
            << makeRow(true, {{1000, "A"}, {1000, "a"}, {1000, "A "}}, 3000, 20) << 3 << 8.0
            << std::optional<double>(6.7);
        QTest::newRow("several stops, no station")
            << makeRow(true, {{1000, ""}}, 1000, 30) << 0 << 0.0 << std::optional<double>(30);
        QTest::newRow("single stop, total 0") << makeRow(false, {}, 0, 120) << 1 << 0.0 << std::optional<double>();
        QTest::newRow("several stops, total 0")
            << makeRow(true, {{0, "A"}}, 0, 20) << 1 << 0.0 << std::optional<double>();
        QTest::newRow("single stop, station unknown: mileage 0")
            << makeRow(false, {{5000, "X"}}, 5000, 0) << 1 << 0.0 << std::optional<double>(0);
        // Halves go to the even neighbour: 0.5 t * 0.5 km = 0.25 -> 0.2; 0.5 t * 1.5 km = 0.75 -> 0.8;
        // 1 km / 4 m3 = 0.25 -> 0.2; 3 km / 4 m3 = 0.75 -> 0.8.
        QTest::newRow("half down to even") << makeRow(false, {}, 625, 1) << 1 << 0.2 << std::optional<double>(1.6);
        QTest::newRow("half up to even") << makeRow(false, {}, 625, 3) << 1 << 0.8 << std::optional<double>(4.8);
        QTest::newRow("km per m3 half down") << makeRow(false, {}, 4000, 1) << 1 << 1.6 << std::optional<double>(0.2);
        QTest::newRow("km per m3 half up") << makeRow(false, {}, 4000, 3) << 1 << 4.8 << std::optional<double>(0.8);
        // 7 km / 20 m3: the double quotient 0.35 lies below the half, 9 km / 20 m3 gives 0.45, above it.
        QTest::newRow("km per m3 0.35 as a double")
            << makeRow(false, {}, 20000, 7) << 1 << 56.0 << std::optional<double>(0.3);
        QTest::newRow("km per m3 0.45 as a double")
            << makeRow(false, {}, 20000, 9) << 1 << 72.0 << std::optional<double>(0.5);
    }
    void figures()
    {
        QFETCH(TripRow, row);
        QFETCH(int, drops);
        QFETCH(double, tonneKm);
        QFETCH(std::optional<double>, kmPerM3);
        Stations stations{azs};
        const TripResult r = tripFigures(row, stations.lookup());
        QCOMPARE(r.drops, drops);
        QCOMPARE(r.tonneKm, tonneKm);
        QCOMPARE(r.kmPerM3.has_value(), kmPerM3.has_value());
        if (kmPerM3) {
            QVERIFY(std::isfinite(*r.kmPerM3));
            QCOMPARE(*r.kmPerM3, *kmPerM3);
        }
    }

    // The multi-stop result is the 32-bit value: 92.4 is written as the float 92.4.
    void tonneKmStaysSinglePrecision()
    {
        // 9.24 t to A, 10 km one way.
        const TripRow row = makeRow(true, {{11550, "A"}}, 11550, 20);
        Stations stations{azs};
        const TripResult r = tripFigures(row, stations.lookup());
        QCOMPARE(r.tonneKm, static_cast<double>(92.4f));
        QVERIFY(r.tonneKm != 92.4);
        // The single-stop figure is a double.
        const TripResult single = tripFigures(makeRow(false, {}, 11550, 20), stations.lookup());
        QCOMPARE(single.tonneKm, 92.4);
    }

    void oneLookupPerDistinctStation()
    {
        Stations stations{azs};
        tripFigures(makeRow(true, {{1000, "B"}, {1000, "A"}, {1000, "B"}, {1000, "A"}}, 4000, 20), stations.lookup());
        QCOMPARE(stations.asked, QStringList({"B", "A"}));
        stations.asked.clear();
        tripFigures(makeRow(false, {{1000, "B"}}, 1000, 20), stations.lookup());
        QVERIFY(stations.asked.isEmpty());
    }

    void stationTableSumsTonnes()
    {
        Stations stations{azs};
        const auto table =
            stationTable(makeRow(true, {{12000, "A"}, {8000, "B"}, {3000, "A"}}, 23000, 0), stations.lookup());
        QCOMPARE(table.size(), std::size_t(2));
        QCOMPARE(table[0].name, QString("A"));
        QCOMPARE(table[0].load, static_cast<float>(static_cast<double>(static_cast<float>(9.6)) + 2.4));
        QCOMPARE(table[0].distance, 10.0f);
        QCOMPARE(table[1].name, QString("B"));
        QCOMPARE(table[1].distance, 25.0f);
    }

    // The worked example step by step: 16 t, 160 for the first leg, 6.4 t left, 96 for the second.
    void routeOfTheWorkedExample()
    {
        Stations stations{azs};
        const TripResult r = tripFigures(makeRow(true, {{8000, "B"}, {12000, "A"}}, 20000, 50), stations.lookup());
        QCOMPARE(r.stations.size(), std::size_t(2));
        QCOMPARE(r.stations[0].name, QString("A"));
        QCOMPARE(r.route.loadLeft, static_cast<float>(16.0 - static_cast<double>(static_cast<float>(9.6))));
        QCOMPARE(r.route.tonneKm, 256.0f);
    }

    // The exchange is not stable: keys 5, 5, 3 in that order end as the third, the second, the first.
    void sortExchange_data()
    {
        QTest::addColumn<QList<float>>("keys");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("5 5 3") << QList<float>{5, 5, 3} << QStringList{"s3", "s2", "s1"};
        QTest::newRow("ascending") << QList<float>{1, 2, 3} << QStringList{"s1", "s2", "s3"};
        QTest::newRow("descending") << QList<float>{3, 2, 1} << QStringList{"s3", "s2", "s1"};
        QTest::newRow("one") << QList<float>{7} << QStringList{"s1"};
    }
    void sortExchange()
    {
        QFETCH(QList<float>, keys);
        QFETCH(QStringList, order);
        std::vector<Station> table;
        for (int i = 0; i < keys.size(); ++i) table.push_back({QStringLiteral("s%1").arg(i + 1), keys[i], 0});
        sortByDistance(table);
        QStringList got;
        for (const auto& s : table) got << s.name;
        QCOMPARE(got, order);
    }

    // Equal distances: the leg between them is 0 and the exchange decides who unloads first.
    void equalDistances()
    {
        Stations stations{azs};
        // Five1, Five2 at 5 km, Near at 3 km; 1 t, 1 t, 2 t. Sorted: Near, Five2, Five1.
        // 4 t * 3 + (5 - 3) * (4 - 2) + 0 * (2 - 1) = 16
        const TripRow row = makeRow(true, {{1250, "Five1"}, {1250, "Five2"}, {2500, "Near"}}, 5000, 0);
        QCOMPARE(tripFigures(row, stations.lookup()).tonneKm, 16.0);
    }

    // Halfway is decided on the exact binary value of the double: the double 45.45 is
    // 45.45000000000000284..., above the half; 0.35 is 0.34999999999999997779..., below it
    // (its double product by 10 is exactly 3.5); only values such as 0.25 = 1/4 are halves.
    void roundingDouble_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("rounded");
        QTest::newRow("45.45 lies above the half") << 45.45 << 45.5;
        QTest::newRow("0.35 lies below the half") << 0.35 << 0.3;
        QTest::newRow("0.45 lies above the half") << 0.45 << 0.5;
        QTest::newRow("0.15 lies below the half") << 0.15 << 0.1;
        QTest::newRow("0.95 lies below the half") << 0.95 << 0.9;
        QTest::newRow("0.05 lies above the half") << 0.05 << 0.1;
        QTest::newRow("123.45") << 123.45 << 123.5;
        QTest::newRow("2.5e-1, an exact half, to even") << 2.5e-1 << 0.2;
        QTest::newRow("0.75, an exact half, to even") << 0.75 << 0.8;
        QTest::newRow("2.25, an exact half, to even") << 2.25 << 2.2;
        QTest::newRow("-45.45") << -45.45 << -45.5;
        QTest::newRow("-0.35") << -0.35 << -0.3;
        QTest::newRow("-0.25") << -0.25 << -0.2;
        QTest::newRow("-0.75") << -0.75 << -0.8;
        QTest::newRow("0.26") << 0.26 << 0.3;
        QTest::newRow("479.96") << 479.96 << 480.0;
        QTest::newRow("whole number") << 480.0 << 480.0;
        // 2^48 + 1/16: the double product by 10 rounds to ...560.5 and then to even; the exact
        // value gives ...656.1, whose nearest double is ...656.125.
        QTest::newRow("2^48 + 1/16") << 281474976710656.0625 << 281474976710656.125;
        QTest::newRow("2^49 - 1/16: ...311.9 is nearest ...311.875") << 562949953421311.9375 << 562949953421311.875;
        QTest::newRow("2^49 + 1/8 stays") << 562949953421312.125 << 562949953421312.125;
        QTest::newRow("-(2^49 + 1/8) stays") << -562949953421312.125 << -562949953421312.125;
        QTest::newRow("1e300 stays") << 1e300 << 1e300;
    }
    void roundingDouble()
    {
        QFETCH(double, value);
        QFETCH(double, rounded);
        const double got = roundOneDecimal(value);  // exactly: QCOMPARE on doubles is fuzzy
        QVERIFY2(got == rounded, qPrintable(QString::number(got, 'g', 17)));
    }

    // The 32-bit figures: the float's exact value decides, and the result is the nearest float.
    void roundingFloat_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<float>("rounded");
        QTest::newRow("0.25f, an exact half, to even") << 0.25f << 0.2f;
        QTest::newRow("0.75f, an exact half, to even") << 0.75f << 0.8f;
        QTest::newRow("-0.25f") << -0.25f << -0.2f;
        QTest::newRow("45.45f is 45.4500007...") << 45.45f << 45.5f;
        QTest::newRow("0.45f is 0.4499999...") << 0.45f << 0.4f;
        QTest::newRow("0.35f is 0.3499999...") << 0.35f << 0.3f;
        // As the route walk makes them: the tonnes (a double) times the one-way distance (a float),
        // kept as a float. 0.8 t * 56.8125 km is the float 45.4500007..., 0.8 t * 0.4375 km the
        // float 0.3499999...
        QTest::newRow("0.8 t * 56.8125 km") << static_cast<float>(0.8 * 56.8125f) << 45.5f;
        QTest::newRow("0.8 t * 0.4375 km") << static_cast<float>(0.8 * 0.4375f) << 0.3f;
        QTest::newRow("9.24 t * 10 km") << static_cast<float>(static_cast<double>(9.24f) * 10.0f) << 92.4f;
    }
    void roundingFloat()
    {
        QFETCH(float, value);
        QFETCH(float, rounded);
        const float got = roundOneDecimal(value);
        QVERIFY2(got == rounded, qPrintable(QString::number(got, 'g', 9)));
    }

    void dateColumns_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("weekday");
        QTest::addColumn<int>("week");
        QTest::addColumn<int>("month");
        QTest::newRow("Mon 1 Jan 2018") << QDate(2018, 1, 1) << "пн" << 1 << 1;
        QTest::newRow("Sun 7 Jan 2018") << QDate(2018, 1, 7) << "вс" << 2 << 1;
        QTest::newRow("Sun 31 Dec 2017") << QDate(2017, 12, 31) << "вс" << 53 << 12;
        QTest::newRow("Sat 31 Dec 2016") << QDate(2016, 12, 31) << "сб" << 53 << 12;
        QTest::newRow("Sat 31 Dec 2022") << QDate(2022, 12, 31) << "сб" << 53 << 12;
        QTest::newRow("Sun 31 Dec 2028, leap year starting Saturday") << QDate(2028, 12, 31) << "вс" << 54 << 12;
        QTest::newRow("Wed 15 Jul 2026") << QDate(2026, 7, 15) << "ср" << 29 << 7;
    }
    void dateColumns()
    {
        QFETCH(QDate, date);
        QFETCH(QString, weekday);
        QFETCH(int, week);
        QFETCH(int, month);
        const double serial = QDate(1899, 12, 30).daysTo(date) + 0.75;  // a time of day changes nothing
        QCOMPARE(dateOfSerial(serial), date);
        QCOMPARE(weekdayAbbreviation(serial), weekday);
        QCOMPARE(weekNumber(serial), week);
        QCOMPARE(monthNumber(serial), month);
    }

    void times_data()
    {
        QTest::addColumn<double>("serial");
        QTest::addColumn<QString>("text");
        const double day = 46000;
        QTest::newRow("07:05") << day + (7 * 60 + 5) / 1440.0 << "07:05";
        QTest::newRow("no time part") << day << "00:00";
        QTest::newRow("time only") << (23 * 60 + 59) / 1440.0 << "23:59";
        QTest::newRow("seconds are dropped") << day + (7 * 3600 + 5 * 60 + 40) / 86400.0 << "07:05";
        QTest::newRow("stored a hair below the minute") << day + (7 * 60 + 5) / 1440.0 - 1e-9 << "07:05";
        QTest::newRow("before 1899") << -1.25 << "06:00";
    }
    void times()
    {
        QFETCH(double, serial);
        QFETCH(QString, text);
        QCOMPARE(QTime(0, 0).addSecs(minutesOfDay(serial) * 60).toString(QStringLiteral("hh:mm")), text);
    }

    void products_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("name");
        QTest::newRow("АИ-92_3") << "АИ-92_3"
                                 << "АИ-92";
        QTest::newRow("ДТ") << "ДТ"
                            << "ДТ";
        QTest::newRow("_3") << "_3"
                            << "";
        QTest::newRow("А_Б_В") << "А_Б_В"
                               << "А";
    }
    void products()
    {
        QFETCH(QString, product);
        QFETCH(QString, name);
        QCOMPARE(productName(product), name);
    }
};

QTEST_GUILESS_MAIN(TestTripFigures)
#include "test_trip_figures.moc"
