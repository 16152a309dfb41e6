#include "report/row_values.h"

#include <cmath>

namespace kpi::report {

namespace {
const QDate epoch(1899, 12, 30);
}

QDate dateOfSerial(double serial)
{
    // The day is the whole part; for days before the epoch the fraction still counts forward.
    return epoch.addDays(static_cast<qint64>(std::trunc(serial)));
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

QString timeText(double serial)
{
    const int minutes = minutesOfDay(serial);
    return QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString productName(const QString& product)
{
    const qsizetype cut = product.indexOf(u'_');
    return cut < 0 ? product : product.left(cut);
}

}  // namespace kpi::report
