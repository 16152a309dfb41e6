#include "report/trip_figures.h"

#include <cmath>
#include <limits>
#include <utility>

namespace kpi::report {

namespace {
double tonnes(double litres)
{
    return litres / LitresPerCubicMetre * TonnesPerCubicMetre;
}
}  // namespace

static_assert(std::numeric_limits<long double>::digits >= 57, "the product by 10 of a double must be exact");

double roundOneDecimal(double value)
{
    // From 2^49 on a double's steps are 1/8 or coarser: the double nearest the rounded value is
    // the value itself.
    if (!(std::fabs(value) < 0x1p49)) return value;
    // Halfway is decided on the exact value: the product by 10 of a double needs at most 57
    // bits, which the 64-bit mantissa of a long double holds exactly, whereas the double product
    // could itself round onto a half (0.35 * 10 gives 3.5 in double, though the double 0.35 is
    // a little below it). nearbyintl rounds in the current mode: to nearest, halves to even. The
    // number of tenths is below 2^53, a double exactly, and its quotient by 10 correctly rounded.
    const long double tenths = std::nearbyintl(static_cast<long double>(value) * 10);
    return static_cast<double>(tenths) / 10;
}

float roundOneDecimal(float value)
{
    // A float is a double exactly. The double nearest a number of tenths is that number, or its
    // binary digits repeat (1/5 is 0.0011 0011 ...) and it lies nowhere near halfway between two
    // floats: the float of it is the float nearest the number of tenths.
    return static_cast<float>(roundOneDecimal(static_cast<double>(value)));
}

std::vector<Station> stationTable(const TripRow& row, const DistanceOf& distanceOf)
{
    std::vector<Station> table;
    for (int c = 0; c < CompartmentCount; ++c) {
        const QString& name = row.stations[c];
        if (name.isEmpty()) continue;
        const double t = tonnes(row.volumes[c]);
        Station* entry = nullptr;
        for (Station& s : table)
            if (s.name == name) {
                entry = &s;
                break;
            }
        if (!entry) {
            table.push_back({name, distanceOf(name), 0});
            entry = &table.back();
        }
        entry->load = static_cast<float>(static_cast<double>(entry->load) + t);
    }
    return table;
}

void sortByDistance(std::vector<Station>& stations)
{
    const std::size_t n = stations.size();
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            if (stations[i].distance < stations[j].distance) std::swap(stations[i], stations[j]);
}

Route walkRoute(double total, const std::vector<Station>& sorted)
{
    float tonneKm = 0;
    float loadLeft = 0;
    for (std::size_t k = 0; k < sorted.size(); ++k) {
        if (k == 0) {
            const double whole = tonnes(total);
            loadLeft = static_cast<float>(whole);
            tonneKm = static_cast<float>(whole * sorted[0].distance);
        } else {
            loadLeft = static_cast<float>(static_cast<double>(loadLeft) - sorted[k - 1].load);
            tonneKm = static_cast<float>((static_cast<double>(sorted[k].distance) - sorted[k - 1].distance) * loadLeft +
                                         tonneKm);
        }
    }
    return {tonneKm, loadLeft};
}

TripResult tripFigures(const TripRow& row, const DistanceOf& distanceOf)
{
    TripResult result;
    if (row.severalStops) {
        result.stations = stationTable(row, distanceOf);
        sortByDistance(result.stations);
        result.drops = static_cast<int>(result.stations.size());
        result.route = walkRoute(row.total, result.stations);
        result.tonneKm = roundOneDecimal(result.route.tonneKm);
    } else {
        result.drops = 1;
        result.tonneKm = roundOneDecimal(tonnes(row.total) * (row.mileage / 2));
    }
    // A trip that carries nothing has no kilometres per cubic metre.
    if (row.total != 0) result.kmPerM3 = roundOneDecimal(row.mileage / (row.total / LitresPerCubicMetre));
    return result;
}

}  // namespace kpi::report
