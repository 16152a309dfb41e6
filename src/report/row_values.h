#pragma once
// The row of one trip, made from its records: a plain step from the database's values to the
// cells the block gets, with the figures of trip_figures.h. Dates are serials: days since
// 30 December 1899, the time of day as the fraction.
#include "report/trip_figures.h"
#include "store/trip_records.h"
#include "workbook/spreadsheet.h"

#include <QDate>
#include <QString>
#include <vector>

namespace kpi::report {

// Everything a trip's row is made of.
struct TripSources {
    store::TripRecord trip;
    std::vector<store::TankTypeRecord> tankTypes;  // the rows of the tanker's tank type; none without one
    std::vector<store::StationRecord> stations;    // the rows of the trip's station
};

// The trip's row, all layout::ColumnCount cells. A compartment gets its station and product
// only when the tanker has a tank type row; a volume where that row has a capacity and the
// compartment a station (the last such row wins; the total sums them all, in 32 bits). The
// mileage is the last station row's. distanceOf gives the stations' distances for a trip with
// several stops. Error TypeMismatch for a capacity, mileage or drops that is no number.
std::vector<workbook::Cell> tripRow(double reportDate, const TripSources& sources, const DistanceOf& distanceOf);

// The one-way distance of a station from its rows: the last mileage given, halved, as a 32-bit
// float; 0 when no row gives one.
float stationDistance(const std::vector<store::StationRecord>& rows);

QDate dateOfSerial(double serial);            // the date part
QString weekdayAbbreviation(double serial);   // "пн" .. "вс"
int weekNumber(double serial);                // weeks begin on Sunday; week 1 holds 1 January
int monthNumber(double serial);               // 1..12
int minutesOfDay(double serial);              // the time of day to the nearest second, in whole minutes
QString productName(const QString& product);  // the text before the first "_"

}  // namespace kpi::report
