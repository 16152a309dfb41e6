#pragma once
// The figures of one trip row: the drops, the tonne-kilometres and the kilometres per cubic
// metre. Plain functions over the values the row holds, with the 32-bit steps of the station
// table and halves rounded to even.
#include "report/sheet_layout.h"

#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace kpi::report {

using report::layout::CompartmentCount;
constexpr double LitresPerCubicMetre = 1000;
constexpr double TonnesPerCubicMetre = 0.8;

// One entry of the station table.
struct Station {
    QString name;
    float distance = 0;  // one way from the depot, km
    float load = 0;      // tonnes delivered there
};

// What the trip row holds when the figures are worked out.
struct TripRow {
    bool severalStops = false;                       // the trip's drops greater than 1
    std::array<double, CompartmentCount> volumes{};  // litres (0 when empty)
    std::array<QString, CompartmentCount> stations;  // empty when nothing goes there
    double total = 0;                                // litres
    double mileage = 0;                              // km there and back (0 when empty)
};

// The running figures at the end of the route.
struct Route {
    float tonneKm = 0;
    float loadLeft = 0;  // on board on the way to the last station
};

struct TripResult {
    int drops = 0;
    double tonneKm = 0;
    std::optional<double> kmPerM3;  // none when the trip carries nothing
    std::vector<Station> stations;  // a trip with several stops: the table, nearest first
    Route route;                    // a trip with several stops: before rounding
};

// The one-way distance of a station: its mileage / 2 as a 32-bit float, 0 when
// the station is unknown.
using DistanceOf = std::function<float(const QString& station)>;

// One decimal place, halves to even, halfway decided on the exact binary value (the double
// 45.45 lies a little above 45.45 and gives 45.5). The 32-bit form rounds the float and stays a
// float.
double roundOneDecimal(double value);
float roundOneDecimal(float value);

// The station pass: one entry per distinct name (exact, case-sensitive) in order of first
// appearance, with the tonnes of every compartment bound for it.
std::vector<Station> stationTable(const TripRow& row, const DistanceOf& distanceOf);
// The exchange sort by distance, nearest first (not stable, kept as it is).
void sortByDistance(std::vector<Station>& stations);
// Load times leg along the sorted route, the whole load taken from the total.
Route walkRoute(double total, const std::vector<Station>& sorted);

// The three figures of the row. distanceOf is asked only for a trip with several
// stops, once per distinct station.
TripResult tripFigures(const TripRow& row, const DistanceOf& distanceOf);

}  // namespace kpi::report
