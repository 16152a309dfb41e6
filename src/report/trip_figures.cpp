#include "report/trip_figures.h"

#include <cmath>
#include <utility>

namespace kpi::report {

namespace {
double tonnes(double litres)
{
    return litres / LitresPerCubicMetre * TonnesPerCubicMetre;
}
}  // namespace

double roundOneDecimal(double value)
{
    // nearbyint rounds in the current mode, which is to nearest with halves to even.
    return std::nearbyint(value * 10) / 10;
}

float roundOneDecimal(float value)
{
    return static_cast<float>(roundOneDecimal(static_cast<double>(value)));
}

std::vector<Station> stationTable(const TripRow& row, const DistanceOf& distanceOf)
{
    std::vector<Station> table;
    for (int c = 0; c < Compartments; ++c) {
        const QString& name = row.stations[c];
        if (name.isEmpty())
            continue;
        const double t = tonnes(row.volumes[c]);
        Station* entry = nullptr;
        for (Station& s : table)
            if (s.name == name) {
                entry = &s;
                break;
            }
        if (!entry) {  // CZAP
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
            if (stations[i].dist < stations[j].dist)
                std::swap(stations[i], stations[j]);
}

Route walkRoute(double total, const std::vector<Station>& sorted)
{
    float tnKm = 0;
    float loadLeft = 0;
    for (std::size_t k = 0; k < sorted.size(); ++k) {
        if (k == 0) {
            const double whole = tonnes(total);
            loadLeft = static_cast<float>(whole);
            tnKm = static_cast<float>(whole * sorted[0].dist);
        } else {
            loadLeft = static_cast<float>(static_cast<double>(loadLeft) - sorted[k - 1].load);
            tnKm = static_cast<float>((static_cast<double>(sorted[k].dist) - sorted[k - 1].dist) * loadLeft
                                      + tnKm);
        }
    }
    return {tnKm, loadLeft};
}

TripResult tripFigures(const TripRow& row, const DistanceOf& distanceOf)
{
    TripResult result;
    if (row.severalStops) {
        result.stations = stationTable(row, distanceOf);
        sortByDistance(result.stations);
        result.drops = static_cast<int>(result.stations.size());
        result.route = walkRoute(row.total, result.stations);
        result.tonneKm = roundOneDecimal(result.route.tnKm);
    } else {
        result.drops = 1;
        result.tonneKm = roundOneDecimal(tonnes(row.total) * (row.mileage / 2));
    }
    // A trip that carries nothing has no kilometres per cubic metre.
    if (row.total != 0)
        result.kmPerM3 = roundOneDecimal(row.mileage / (row.total / LitresPerCubicMetre));
    return result;
}

}  // namespace kpi::report
