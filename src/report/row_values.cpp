#include "report/row_values.h"

#include "report/typed_input.h"
#include "report/sheet_layout.h"

#include <cmath>

namespace kpi::report {

using store::Value;
using workbook::Cell;
namespace column = report::layout::column;

// The tables hold a field for each compartment that the row has columns for.
static_assert(store::TankerCompartments == CompartmentCount);

namespace {

const QDate Epoch(1899, 12, 30);

// A field's value as the cell gets it: a number a number, a date a date, a text as typed input.
Cell cellOf(const Value& v)
{
    switch (v.kind()) {
    case Value::Kind::Null: return Cell::empty();
    case Value::Kind::Text: return typedInput(v.textValue());
    case Value::Kind::Date: return Cell::date(v.doubleValue());
    case Value::Kind::Integer:
    case Value::Kind::Double:
    case Value::Kind::Boolean: return Cell::num(v.toNumber());
    }
    return Cell::empty();
}

// The delivery time as the "hh:mm" text gives it once typed into a cell: that time of day.
Cell timeCellOf(const Value& v)
{
    if (v.isNull()) return Cell::empty();
    double serial = 0;
    if (v.isNumeric())
        serial = v.toNumber();
    else if (!store::dateFromText(v.textValue(), serial))
        return Cell::str(v.textValue());
    return Cell::time(minutesOfDay(serial) / 1440.0);
}

// A product as its name: the text before the first "_", typed in.
Cell productCellOf(const Value& v)
{
    return v.kind() == Value::Kind::Text ? typedInput(productName(v.textValue())) : cellOf(v);
}

// A number read from a row cell: empty counts as 0.
double numberIn(const Cell& c)
{
    if (c.isBlank()) return 0;
    if (c.kind == Cell::Kind::Text) return Value::text(c.text).toNumber();
    return c.number;
}

QString textIn(const Cell& c)
{
    return c.kind == Cell::Kind::Text ? c.text : c.isBlank() ? QString() : Value::real(c.number).toText();
}

}  // namespace

std::vector<Cell> tripRow(double reportDate, const TripSources& sources, const DistanceOf& distanceOf)
{
    const store::TripRecord& trip = sources.trip;
    std::vector<Cell> row(report::layout::ColumnCount);
    const auto at = [&row](int col) -> Cell& { return row[static_cast<std::size_t>(col - 1)]; };
    // A report date with a time of day is shown with it.
    at(column::Date) = reportDate == std::trunc(reportDate) ? Cell::date(reportDate) : Cell::dateTime(reportDate);
    at(column::Weekday) = Cell::str(weekdayAbbreviation(reportDate));
    at(column::Week) = Cell::num(weekNumber(reportDate));
    at(column::Month) = Cell::num(monthNumber(reportDate));
    at(column::Tanker) = cellOf(trip.tanker);
    at(column::Time) = timeCellOf(trip.deliveryTime);
    at(column::Shift) = cellOf(trip.shift);

    float total = 0;
    for (const store::TankTypeRecord& tankType : sources.tankTypes)
        for (int c = 0; c < CompartmentCount; ++c) {
            const Value& station = trip.stations[static_cast<std::size_t>(c)];
            if (!station.isNull()) at(column::FirstStation + c) = cellOf(station);
            if (const Value& product = trip.products[static_cast<std::size_t>(c)]; !product.isNull())
                at(column::FirstProduct + c) = productCellOf(product);
            if (const Value& capacity = tankType.capacities[static_cast<std::size_t>(c)];
                !capacity.isNull() && !station.isNull()) {
                const double litres = capacity.toNumber();
                at(column::FirstVolume + c) = Cell::num(litres);
                total = static_cast<float>(static_cast<double>(total) + litres);
            }
        }
    for (const store::StationRecord& station : sources.stations) at(column::Mileage) = cellOf(station.mileage);
    at(column::Total) = Cell::num(total);

    // The figures come from the values the row is about to hold.
    TripRow figuresOf;
    figuresOf.total = total;
    figuresOf.mileage = numberIn(at(column::Mileage));
    for (int c = 0; c < CompartmentCount; ++c) {
        figuresOf.volumes[static_cast<std::size_t>(c)] = numberIn(at(column::FirstVolume + c));
        figuresOf.stations[static_cast<std::size_t>(c)] = textIn(at(column::FirstStation + c));
    }
    figuresOf.severalStops = !trip.drops.isNull() && trip.drops.toNumber() > 1;
    const TripResult figures = tripFigures(figuresOf, distanceOf);
    at(column::Drops) = Cell::num(figures.drops);
    at(column::TonneKm) = Cell::num(figures.tonneKm);
    at(column::KmPerM3) = figures.kmPerM3 ? Cell::num(*figures.kmPerM3) : Cell::empty();
    return row;
}

float stationDistance(const std::vector<store::StationRecord>& rows)
{
    float distance = 0;
    for (const store::StationRecord& row : rows)
        if (!row.mileage.isNull()) distance = static_cast<float>(row.mileage.toNumber() / 2);
    return distance;
}

QDate dateOfSerial(double serial)
{
    // The day is the whole part; for days before the Epoch the fraction still counts forward.
    return Epoch.addDays(static_cast<qint64>(std::trunc(serial)));
}

QString weekdayAbbreviation(double serial)
{
    static const char16_t* const names[] = {u"пн", u"вт", u"ср", u"чт", u"пт", u"сб", u"вс"};
    return QString::fromUtf16(names[dateOfSerial(serial).dayOfWeek() - 1]);
}

int weekNumber(double serial)
{
    const QDate d = dateOfSerial(serial);
    const int firstWeekday = QDate(d.year(), 1, 1).dayOfWeek() % 7;  // Sunday 0 .. Saturday 6
    return (d.dayOfYear() - 1 + firstWeekday) / 7 + 1;
}

int monthNumber(double serial)
{
    return dateOfSerial(serial).month();
}

int minutesOfDay(double serial)
{
    const double fraction = std::fabs(serial - std::trunc(serial));
    const long long seconds = std::llround(fraction * 86400) % 86400;
    return static_cast<int>(seconds / 60);
}

QString productName(const QString& product)
{
    const qsizetype cut = product.indexOf(u'_');
    return cut < 0 ? product : product.left(cut);
}

}  // namespace kpi::report
