#include "store/trip_records.h"

namespace kpi::store {

namespace {

// The fields of each table as the planning program stores them.
namespace bdos {
constexpr int Tanker = 0, Shift = 1, Station = 4, DeliveryTime = 5, Drops = 6, FirstStation = 7;
}
namespace bdos1 {
constexpr int FirstProduct = 2;
}
namespace benz {
constexpr int TankType = 3;
}
namespace bboch {
constexpr int FirstCapacity = 3;
}
namespace azs {
constexpr int Mileage = 5;
}
namespace nast {
constexpr int Value = 1;
}

std::vector<Value> compartments(const Recordset& rows, int firstField)
{
    std::vector<Value> values;
    values.reserve(TankerCompartments);
    for (int c = 0; c < TankerCompartments; ++c) values.push_back(rows.field(firstField + c));
    return values;
}

}  // namespace

std::vector<Value> settings(Database& database, const QString& name)
{
    std::vector<Value> out;
    for (Recordset rows = database.openRecordset(Statement::nast(name)); !rows.atEnd(); rows.moveNext())
        out.push_back(rows.field(nast::Value));
    return out;
}

std::vector<TripRecord> trips(Database& database)
{
    std::vector<TripRecord> out;
    Recordset rows = database.openRecordset(Statement::bdosById());
    Recordset products = database.openRecordset(Statement::bdos1ById());
    for (; !rows.atEnd(); rows.moveNext(), products.moveNext()) {
        TripRecord trip;
        trip.tanker = rows.field(bdos::Tanker);
        trip.shift = rows.field(bdos::Shift);
        trip.station = rows.field(bdos::Station);
        trip.deliveryTime = rows.field(bdos::DeliveryTime);
        trip.drops = rows.field(bdos::Drops);
        trip.stations = compartments(rows, bdos::FirstStation);
        trip.products = compartments(products, bdos1::FirstProduct);  // no current record past Bdos1's end
        out.push_back(std::move(trip));
    }
    return out;
}

std::optional<QString> tankTypeCode(Database& database, const Value& tanker)
{
    std::optional<QString> code;
    for (Recordset rows = database.openRecordset(Statement::benzBySokr(tanker)); !rows.atEnd(); rows.moveNext())
        if (const Value& c = rows.field(benz::TankType); !c.isNull()) code = c.toText();
    return code;
}

std::vector<TankTypeRecord> tankTypes(Database& database, const QString& code)
{
    std::vector<TankTypeRecord> out;
    for (Recordset rows = database.openRecordset(Statement::bbochByBochka(Value::text(code))); !rows.atEnd();
         rows.moveNext())
        out.push_back({compartments(rows, bboch::FirstCapacity)});
    return out;
}

std::vector<StationRecord> stations(Database& database, const Value& station)
{
    std::vector<StationRecord> out;
    for (Recordset rows = database.openRecordset(Statement::azsByNaim(station)); !rows.atEnd(); rows.moveNext())
        out.push_back({rows.field(azs::Mileage)});
    return out;
}

}  // namespace kpi::store
