#include "store/value.h"

#include "common/error.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>
#include <cmath>

namespace kpi::store {

namespace {

const QDate DayZero(1899, 12, 30);
constexpr int SecondsPerDay = 86400;

Error typeMismatch()
{
    return Error(err::TypeMismatch, QStringLiteral("Несоответствие типа."));
}
Error invalidUseOfNull()
{
    return Error(err::InvalidUseOfNull, QStringLiteral("Недопустимое использование Null."));
}

// The system's time format with seconds, without the time zone that Qt's long format adds.
QString timeFormat()
{
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b"));
    return QLocale::system().timeFormat(QLocale::LongFormat).remove(zone).trimmed();
}

// A double as the original language shows it: up to 15 significant digits, no trailing zeros,
// an exponent as "1E+15", the locale's decimal separator.
QString doubleToText(double d)
{
    if (d == 0) return QStringLiteral("0");
    QString s = QString::number(d, 'g', 15);
    s.replace(QLatin1Char('e'), QLatin1Char('E'));
    s.replace(QLatin1Char('.'), QLocale::system().decimalPoint());
    return s;
}

// The date formats tried for a text: the system's short format as it stands, then with day and
// month of one or two digits and with a two- or four-digit year.
QStringList dateFormats()
{
    // Compiled once: a report run reads many dates.
    static const QRegularExpression days(QStringLiteral("d+")), months(QStringLiteral("M+")),
        years(QStringLiteral("y+"));
    const QString shortFormat = QLocale::system().dateFormat(QLocale::ShortFormat);
    QString loose = shortFormat;
    loose.replace(days, QStringLiteral("d"));
    if (!loose.contains(QLatin1String("MMM"))) loose.replace(months, QStringLiteral("M"));
    QString fourDigits = loose, twoDigits = loose;
    fourDigits.replace(years, QStringLiteral("yyyy"));
    twoDigits.replace(years, QStringLiteral("yy"));
    QStringList formats{shortFormat, fourDigits, twoDigits, QStringLiteral("yyyy-MM-dd")};
    formats.removeDuplicates();
    return formats;
}

bool parseDate(const QString& text, QDate& date)
{
    const QLocale locale = QLocale::system();
    for (const QString& format : dateFormats()) {
        QDate d = locale.toDate(text, format);
        if (!d.isValid()) continue;
        // Two-digit years as the original reads them: 00-29 this century, 30-99 the last.
        if (!format.contains(QLatin1String("yyyy")) && d.year() < 1930) d = d.addYears(100);
        date = d;
        return true;
    }
    return false;
}

// A time in the system's formats, or as "8:30", "8:30:15", "8:30 PM".
bool parseTime(const QString& text, int& seconds)
{
    const QLocale locale = QLocale::system();
    for (const QString& format : {timeFormat(), locale.timeFormat(QLocale::ShortFormat)}) {
        const QTime t = locale.toTime(text, format);
        if (t.isValid()) {
            seconds = t.msecsSinceStartOfDay() / 1000;
            return true;
        }
    }
    static const QRegularExpression re(QStringLiteral("^(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?\\s*([AaPp][Mm])?$"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return false;
    int h = m.captured(1).toInt();
    const int min = m.captured(2).toInt();
    const int s = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
    const QString ampm = m.captured(4).toUpper();
    if (!ampm.isEmpty()) {
        if (h < 1 || h > 12) return false;
        h = (h % 12) + (ampm == QLatin1String("PM") ? 12 : 0);
    }
    if (h > 23 || min > 59 || s > 59) return false;
    seconds = h * 3600 + min * 60 + s;
    return true;
}

}  // namespace

Value Value::text(QString s)
{
    Value v;
    v.kind_ = Kind::Text;
    v.text_ = std::move(s);
    return v;
}

Value Value::integer(std::int64_t i)
{
    Value v;
    v.kind_ = Kind::Integer;
    v.integer_ = i;
    return v;
}

Value Value::real(double d)
{
    Value v;
    v.kind_ = Kind::Double;
    v.real_ = d;
    return v;
}

Value Value::date(double serial)
{
    Value v;
    v.kind_ = Kind::Date;
    v.real_ = serial;
    return v;
}

Value Value::boolean(bool b)
{
    Value v;
    v.kind_ = Kind::Boolean;
    v.integer_ = b ? 1 : 0;
    return v;
}

bool Value::isNumeric() const
{
    return kind_ == Kind::Integer || kind_ == Kind::Double || kind_ == Kind::Date || kind_ == Kind::Boolean;
}

QString Value::toText() const
{
    switch (kind_) {
    case Kind::Null: return QString();
    case Kind::Text: return text_;
    case Kind::Integer: return QString::number(integer_);
    case Kind::Double: return doubleToText(real_);
    case Kind::Date: return dateToText(real_);
    case Kind::Boolean: return integer_ ? QStringLiteral("True") : QStringLiteral("False");
    }
    return QString();
}

double Value::toNumber() const
{
    switch (kind_) {
    case Kind::Null: throw invalidUseOfNull();
    case Kind::Integer: return double(integer_);
    case Kind::Double:
    case Kind::Date: return real_;
    case Kind::Boolean: return integer_ ? -1.0 : 0.0;
    case Kind::Text: {
        const QString t = text_.trimmed();
        bool ok = false;
        double d = QLocale::system().toDouble(t, &ok);
        if (!ok) d = QLocale::c().toDouble(t, &ok);
        if (!ok) throw typeMismatch();
        return d;
    }
    }
    throw typeMismatch();
}

double Value::toDate() const
{
    switch (kind_) {
    case Kind::Null: throw invalidUseOfNull();
    case Kind::Text: {
        double serial = 0;
        if (dateFromText(text_, serial)) return serial;
        // The planning program writes its dates as "21.12.2026" whatever the system's format.
        const QDate date = QDate::fromString(text_.trimmed(), QStringLiteral("dd.MM.yyyy"));
        if (!date.isValid()) throw typeMismatch();
        return double(DayZero.daysTo(date));
    }
    default: return toNumber();
    }
}

bool Value::operator==(const Value& other) const
{
    if (kind_ != other.kind_) return false;
    switch (kind_) {
    case Kind::Null: return true;
    case Kind::Text: return text_ == other.text_;
    case Kind::Integer:
    case Kind::Boolean: return integer_ == other.integer_;
    case Kind::Double:
    case Kind::Date: return real_ == other.real_;
    }
    return false;
}

QString dateToText(double serial)
{
    // Dates run from 1 January 100 to 31 December 9999; beyond that (a damaged field) the
    // serial is shown as the number it is.
    if (!(serial > -657435.0 && serial < 2958466.0)) return doubleToText(serial);
    // The whole part counts days from 30 December 1899; the fraction is the time of that day,
    // also for negative serials (-1.25 is 29 December 1899, 06:00).
    double whole = std::trunc(serial);
    long long seconds = std::llround(std::fabs(serial - whole) * SecondsPerDay);
    if (seconds >= SecondsPerDay) {
        seconds -= SecondsPerDay;
        whole += 1;
    }
    const QLocale locale = QLocale::system();
    const QTime time = QTime(0, 0).addSecs(int(seconds));
    if (whole == 0) return locale.toString(time, timeFormat());  // a time without a date
    const QDate date = DayZero.addDays(static_cast<qint64>(whole));
    QString text = locale.toString(date, locale.dateFormat(QLocale::ShortFormat));
    if (seconds != 0) text += QLatin1Char(' ') + locale.toString(time, timeFormat());
    return text;
}

bool dateFromText(const QString& text, double& serial)
{
    const QString t = text.trimmed();
    QDate date;
    int seconds = 0;
    // The date alone, or the date, blanks and a time: the split is tried at each blank, as
    // a date may hold blanks itself ("21 Dec 2026").
    bool found = parseDate(t, date);
    for (qsizetype i = 0; !found && i < t.size(); ++i)
        found = t[i].isSpace() && parseDate(t.left(i).trimmed(), date) && parseTime(t.mid(i + 1).trimmed(), seconds);
    if (!found) return false;
    const double days = double(DayZero.daysTo(date)), time = double(seconds) / SecondsPerDay;
    serial = days < 0 ? days - time : days + time;  // the time counts forward from the day
    return true;
}

}  // namespace kpi::store
