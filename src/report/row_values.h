#pragma once
// The columns of a trip row that follow from the report date and the record's texts. Dates are
// serials: days since 30 December 1899, the time of day as the fraction.
#include <QDate>
#include <QString>

namespace kpi::report {

QDate dateOfSerial(double serial);            // the date part
QString weekdayAbbreviation(double serial);   // "пн" .. "вс"
int weekNumber(double serial);                // weeks begin on Sunday; week 1 holds 1 January
int monthNumber(double serial);               // 1..12
int minutesOfDay(double serial);              // the time of day to the nearest second, in whole minutes
QString timeText(double serial);              // "hh:mm"
QString productName(const QString& product);  // the text before the first "_"

}  // namespace kpi::report
