#pragma once
// Excel's number rules as formulas meet them: numbers kept as IEEE doubles and shown, compared
// and rounded at 15 significant digits; texts read as numbers; dates as serial numbers of the
// 1900 system (with its 29 February 1900, serial 60) or of the 1904 system.
#include <QString>
#include <optional>

namespace kpi::xls::formulas {

// The number at 15 significant digits, as Excel compares and rounds it.
double atFifteenDigits(double v);
// x rounded to `places` decimals (negative: left of the point) of its 15 significant digits:
// halves away from zero (ROUND), away from zero (ROUNDUP) or towards it (ROUNDDOWN).
enum class Rounding { HalfAway, Up, Down };
double roundedTo(double x, int places, Rounding how);
// The number as a text in Excel's General form: at most 15 significant digits, no trailing zeros,
// exponent form from 1E+15 and below 1E-9.
QString numberText(double v);
// A text as a number when it is one in plain decimal form ("12", " -1.5 ", "1e3", "50%"); none
// for a text that is no number at all; throws Unknown for one Excel might read as a date, a
// time or an amount of money.
std::optional<double> numberFromText(const QString& text);

// The serial number of a date, day given beyond its month's days or below 1 carried over as
// Excel carries it; none before the system's first day.
std::optional<double> dateSerial(int year, int month, int day, bool date1904);
struct CivilDate {
    int year = 0, month = 0, day = 0;
};
// The date of a serial number (its whole days); none for one below 0 or past 9999-12-31.
std::optional<CivilDate> dateOf(double serial, bool date1904);

}  // namespace kpi::xls::formulas
