#include "xls/formulas/excel_numbers.h"

#include "xls/formulas/formula_value.h"

#include <QRegularExpression>
#include <cmath>
#include <cstdlib>

namespace kpi::xls::formulas {

namespace {

constexpr int Digits = 15;

// The number's 15 significant digits and the power of ten of the first: v = d0.d1d2... × 10^exponent.
struct Decimal {
    bool negative = false;
    char digits[Digits] = {};
    int exponent = 0;
};

// Qt's conversions, not the C library's: those follow the locale's decimal separator.
Decimal decimalOf(double v)
{
    const QByteArray text = QByteArray::number(v, 'e', Digits - 1);
    Decimal d;
    const char* p = text.constData();
    if (*p == '-') {
        d.negative = true;
        ++p;
    }
    int n = 0;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9' && n < Digits) d.digits[n++] = *p;
    if (*p == 'e') d.exponent = std::atoi(p + 1);
    return d;
}

double valueOf(const Decimal& d, int kept)
{
    QByteArray text = d.negative ? "-0." : "0.";
    for (int k = 0; k < kept; ++k) text.append(d.digits[k]);
    if (kept == 0) text.append('0');
    text += "e" + QByteArray::number(d.exponent + 1);
    return text.toDouble();
}

constexpr int CivilEpoch = 719468;  // days from 0000-03-01 to 1970-01-01

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
long long daysFromCivil(long long y, int m, int d)
{
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - CivilEpoch;
}

CivilDate civilFromDays(long long z)
{
    z += CivilEpoch;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const int d = int(doy - (153 * mp + 2) / 5 + 1);
    const int m = int(mp < 10 ? mp + 3 : mp - 9);
    return {int(yoe + era * 400 + (m <= 2)), m, d};
}

const long long Base1900 = daysFromCivil(1899, 12, 31);  // serial 0, "0 January 1900"
const long long Base1904 = daysFromCivil(1904, 1, 1);    // serial 0
constexpr double LastSerial = 2958465;                   // 9999-12-31 in the 1900 system

}  // namespace

double atFifteenDigits(double v)
{
    if (v == 0 || !std::isfinite(v)) return v;
    const Decimal d = decimalOf(v);
    return valueOf(d, Digits);
}

double roundedTo(double x, int places, Rounding how)
{
    if (x == 0 || !std::isfinite(x)) return x;
    const Decimal d = decimalOf(x);
    const int kept = d.exponent + places + 1;  // the digits left of the place rounded to
    if (kept >= Digits) return valueOf(d, Digits);
    bool rest = false;  // a digit that is not 0 among those dropped
    for (int k = std::max(kept, 0); k < Digits; ++k) rest = rest || d.digits[k] != '0';
    bool up = false;
    switch (how) {
    case Rounding::HalfAway: up = kept >= 0 && d.digits[kept] >= '5'; break;
    case Rounding::Up: up = rest; break;
    case Rounding::Down: break;
    }
    if (kept < 0) up = how == Rounding::Up && rest;
    const double unit = std::pow(10.0, -places);
    double magnitude = kept > 0 ? std::fabs(valueOf(d, kept)) : 0.0;
    if (up) magnitude += unit;
    // The sum above may carry a representation error of its own: read back at 15 digits.
    const double out = atFifteenDigits(magnitude);
    return d.negative ? -out : out;
}

QString numberText(double v)
{
    if (v == 0) return QStringLiteral("0");
    const Decimal d = decimalOf(v);
    int last = Digits - 1;
    while (last > 0 && d.digits[last] == '0') --last;
    const QString digits = QString::fromLatin1(d.digits, last + 1);
    QString out = d.negative ? QStringLiteral("-") : QString();
    if (d.exponent >= Digits || d.exponent < -9) {
        out += digits.left(1);
        if (digits.size() > 1) out += u'.' + digits.mid(1);
        out += QStringLiteral("E%1%2")
                   .arg(QChar(d.exponent < 0 ? u'-' : u'+'))
                   .arg(std::abs(d.exponent), 2, 10, QLatin1Char('0'));
    } else if (d.exponent < 0) {
        out += QStringLiteral("0.") + QString(-d.exponent - 1, u'0') + digits;
    } else if (digits.size() <= d.exponent + 1) {
        out += digits + QString(d.exponent + 1 - digits.size(), u'0');
    } else {
        out += digits.left(d.exponent + 1) + u'.' + digits.mid(d.exponent + 1);
    }
    return out;
}

std::optional<double> numberFromText(const QString& text)
{
    static const QRegularExpression plain(QStringLiteral(R"(^\s*([+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)\s*(%?)\s*$)"));
    const QRegularExpressionMatch m = plain.match(text);
    if (m.hasMatch()) {
        bool ok = false;
        const double v = m.captured(1).toDouble(&ok);
        if (!ok || !std::isfinite(v)) throw Unknown{};
        return m.captured(4).isEmpty() ? v : v / 100;
    }
    // Dates, times, fractions, currencies, grouped thousands: Excel reads them by the locale's rules.
    static const QRegularExpression maybe(QStringLiteral(R"([\d][\s\d]*[/:.,\-]|[$€£¥₽]|^\s*\(|\d\s+\d)"));
    if (maybe.match(text).hasMatch()) throw Unknown{};
    return std::nullopt;
}

std::optional<double> dateSerial(int year, int month, int day, bool date1904)
{
    if (year >= 0 && year < 1900) year += 1900;
    if (year < 0 || year > 9999) return std::nullopt;
    long long y = year + (month - 1 >= 0 ? (month - 1) / 12 : -((12 - month) / 12));
    const int m = int(((month - 1) % 12 + 12) % 12) + 1;
    long long serial;
    if (date1904) {
        serial = daysFromCivil(y, m, 1) - Base1904 + day - 1;
    } else {
        serial = daysFromCivil(y, m, 1) - Base1900;
        if (serial >= 60) ++serial;  // 29 February 1900, which Excel counts
        serial += day - 1;
    }
    if (serial < 0 || serial > LastSerial) return std::nullopt;
    return double(serial);
}

std::optional<CivilDate> dateOf(double serial, bool date1904)
{
    if (!(serial >= 0) || serial >= LastSerial + 1) return std::nullopt;
    const long long s = static_cast<long long>(std::floor(serial));
    if (date1904) return civilFromDays(Base1904 + s);
    if (s == 0) return CivilDate{1900, 1, 0};
    if (s == 60) return CivilDate{1900, 2, 29};
    return civilFromDays(Base1900 + (s > 60 ? s - 1 : s));
}

}  // namespace kpi::xls::formulas
