#pragma once
// The planning program's records that the program reads, each field by its meaning. The
// tables' field positions are known here alone; every value keeps the type it is stored with.
#include "store/database.h"
#include "store/value.h"

#include <QString>
#include <optional>
#include <vector>

namespace kpi::store {

// The compartments of a tanker: Bdos, Bdos1 and BBOCH hold one field for each.
constexpr int TankerCompartments = 15;

// One trip: a Bdos row and the Bdos1 row at the same position (both in ID order).
struct TripRecord {
    Value tanker;  // the tanker's short name, BENZ's Sokr
    Value shift;
    Value station;                // the station whose mileage the trip takes, AZS's Naim
    Value deliveryTime;           // a date/time or a text such as "07:05"
    Value drops;                  // more than 1 for a trip with several stops
    std::vector<Value> stations;  // each compartment's station (TankerCompartments of them)
    std::vector<Value> products;  // each compartment's product, from Bdos1
};

// A BBOCH row of a tank type: each compartment's capacity in litres.
struct TankTypeRecord {
    std::vector<Value> capacities;  // TankerCompartments of them
};

// An AZS row of a station.
struct StationRecord {
    Value mileage;  // km there and back
};

// The values of a setting (NAST's rows whose Param is name), in table order. The program takes
// the last; a Null one among them means something to each setting.
std::vector<Value> settings(Database& database, const QString& name);
// Every trip, in ID order. Error NoCurrentRecord when Bdos1 has fewer rows than Bdos.
std::vector<TripRecord> trips(Database& database);
// The tank type code of a tanker: that of the last of its BENZ rows that has one; none when no
// row has one.
std::optional<QString> tankTypeCode(Database& database, const Value& tanker);
// The BBOCH rows of a tank type code, in table order.
std::vector<TankTypeRecord> tankTypes(Database& database, const QString& code);
// The AZS rows of a station, in table order.
std::vector<StationRecord> stations(Database& database, const Value& station);

}  // namespace kpi::store
