// Values as the program converts them: text as the original language's CStr, numbers, dates.
// Runs under ru_RU and en_US (the test's environment), whose expected texts are given side by
// side; under other locales only the round trips of date texts run.
#include "common/error.h"
#include "store/value.h"

#include <QLocale>
#include "value_print.h"

#include <QTest>
#include <functional>

using kpi::store::Value;

Q_DECLARE_METATYPE(Value)

namespace {

bool russian()
{
    return QLocale::system().name() == QLatin1String("ru_RU");
}
bool knownLocale()
{
    return russian() || QLocale::system().name() == QLatin1String("en_US");
}

// The expectation for the locale the test runs in.
QString expected(const QString& ru, const QString& en)
{
    return russian() ? ru : en;
}

int errorNumber(const std::function<void()>& f)
{
    try {
        f();
    } catch (const kpi::Error& e) {
        return e.number();
    }
    return 0;
}

}  // namespace

class TestValue : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        const QByteArray test = QTest::currentTestFunction();
        if (!knownLocale() && (test == "toText" || test == "toNumber" || test == "toDate"))
            QSKIP("expectations are given for ru_RU and en_US");
    }

    void toText_data()
    {
        QTest::addColumn<Value>("value");
        QTest::addColumn<QString>("ru");
        QTest::addColumn<QString>("en");
        QTest::newRow("null") << Value() << ""
                              << "";
        QTest::newRow("empty text") << Value::text("") << ""
                                    << "";
        QTest::newRow("cyrillic text") << Value::text("Бензовоз №1") << "Бензовоз №1"
                                       << "Бензовоз №1";
        QTest::newRow("integer") << Value::integer(-12345) << "-12345"
                                 << "-12345";
        QTest::newRow("big integer") << Value::integer(3000000000LL) << "3000000000"
                                     << "3000000000";
        QTest::newRow("whole double") << Value::real(3.0) << "3"
                                      << "3";
        QTest::newRow("fraction") << Value::real(12.5) << "12,5"
                                  << "12.5";
        QTest::newRow("negative fraction") << Value::real(-0.75) << "-0,75"
                                           << "-0.75";
        QTest::newRow("15 digits") << Value::real(0.1 + 0.2) << "0,3"
                                   << "0.3";
        QTest::newRow("15 whole digits") << Value::real(123456789012345.0) << "123456789012345"
                                         << "123456789012345";
        QTest::newRow("large") << Value::real(1e15) << "1E+15"
                               << "1E+15";
        QTest::newRow("small") << Value::real(1e-5) << "1E-05"
                               << "1E-05";
        QTest::newRow("negative zero") << Value::real(-0.0) << "0"
                                       << "0";
        QTest::newRow("date") << Value::date(46377) << "21.12.2026"
                              << "12/21/26";
        QTest::newRow("date and time") << Value::date(46377.5) << "21.12.2026 12:00:00"
                                       << "12/21/26 12:00:00 PM";
        QTest::newRow("time alone") << Value::date(0.75) << "18:00:00"
                                    << "6:00:00 PM";
        QTest::newRow("day zero") << Value::date(0) << "00:00:00"
                                  << "12:00:00 AM";
        QTest::newRow("seconds") << Value::date(46054 + (8 * 3600 + 30 * 60 + 15) / 86400.0) << "01.02.2026 08:30:15"
                                 << "2/1/26 8:30:15 AM";
        QTest::newRow("rounds to next day") << Value::date(46376.9999999) << "21.12.2026"
                                            << "12/21/26";
        QTest::newRow("before 1899, time forward") << Value::date(-1.25) << "29.12.1899 06:00:00"
                                                   << "12/29/99 6:00:00 AM";
        QTest::newRow("last date") << Value::date(2958465) << "31.12.9999"
                                   << "12/31/99";
        QTest::newRow("beyond the dates") << Value::date(1e300) << "1E+300"
                                          << "1E+300";
        QTest::newRow("true") << Value::boolean(true) << "True"
                              << "True";
        QTest::newRow("false") << Value::boolean(false) << "False"
                               << "False";
    }
    void toText()
    {
        QFETCH(Value, value);
        QFETCH(QString, ru);
        QFETCH(QString, en);
        QCOMPARE(value.toText(), expected(ru, en));
    }

    void toNumber_data()
    {
        QTest::addColumn<Value>("value");
        QTest::addColumn<double>("number");
        QTest::addColumn<int>("error");
        const QString decimal = expected("12,5", "12.5");
        QTest::newRow("integer") << Value::integer(7) << 7.0 << 0;
        QTest::newRow("double") << Value::real(2.25) << 2.25 << 0;
        QTest::newRow("date") << Value::date(46377.5) << 46377.5 << 0;
        QTest::newRow("true is -1") << Value::boolean(true) << -1.0 << 0;
        QTest::newRow("false is 0") << Value::boolean(false) << 0.0 << 0;
        QTest::newRow("text in the locale") << Value::text(decimal) << 12.5 << 0;
        QTest::newRow("text with blanks") << Value::text(" 40 ") << 40.0 << 0;
        QTest::newRow("text that is no number") << Value::text("МАЗ") << 0.0 << kpi::err::TypeMismatch;
        QTest::newRow("empty text") << Value::text("") << 0.0 << kpi::err::TypeMismatch;
        QTest::newRow("null") << Value() << 0.0 << kpi::err::InvalidUseOfNull;
    }
    void toNumber()
    {
        QFETCH(Value, value);
        QFETCH(double, number);
        QFETCH(int, error);
        double got = 0;
        QCOMPARE(errorNumber([&] { got = value.toNumber(); }), error);
        if (!error) QCOMPARE(got, number);
    }

    void toDate_data()
    {
        QTest::addColumn<QString>("ru");
        QTest::addColumn<QString>("en");
        QTest::addColumn<double>("serial");
        QTest::addColumn<bool>("valid");
        const double eightThirty = (8 * 60 + 30) / 1440.0;
        QTest::newRow("short format") << "21.12.2026"
                                      << "12/21/26" << 46377.0 << true;
        QTest::newRow("one-digit day and month") << "1.2.2026"
                                                 << "2/1/26" << 46054.0 << true;
        QTest::newRow("leading zeros") << "01.02.2026"
                                       << "02/01/26" << 46054.0 << true;
        QTest::newRow("four-digit year in a two-digit format") << "01.02.2026"
                                                               << "2/1/2026" << 46054.0 << true;
        QTest::newRow("two-digit year") << "01.02.26"
                                        << "2/1/26" << 46054.0 << true;
        QTest::newRow("two-digit year of the last century")
            << "02.01.35"
            << "1/2/35" << double(QDate(1899, 12, 30).daysTo(QDate(1935, 1, 2))) << true;
        QTest::newRow("with a time") << "01.02.2026 08:30"
                                     << "2/1/26 8:30 AM" << 46054 + eightThirty << true;
        QTest::newRow("with seconds") << "01.02.2026 20:30:00"
                                      << "2/1/26 8:30:00 PM" << 46054 + 0.5 + eightThirty << true;
        QTest::newRow("before 1899, time forward") << "29.12.1899 06:00"
                                                   << "12/29/1899 6:00 AM" << -1.25 << true;
        QTest::newRow("blanks around") << "  21.12.2026 "
                                       << " 12/21/26  " << 46377.0 << true;
        QTest::newRow("no such day") << "31.02.2026"
                                     << "2/31/26" << 0.0 << false;
        QTest::newRow("bad time") << "01.02.2026 25:00"
                                  << "2/1/26 13:00 PM" << 0.0 << false;
        QTest::newRow("no date") << "завтра"
                                 << "tomorrow" << 0.0 << false;
        QTest::newRow("empty") << ""
                               << "" << 0.0 << false;
    }
    void toDate()
    {
        QFETCH(QString, ru);
        QFETCH(QString, en);
        QFETCH(double, serial);
        QFETCH(bool, valid);
        const Value v = Value::text(expected(ru, en));
        double got = 0;
        if (!valid) {
            QCOMPARE(errorNumber([&] { got = v.toDate(); }), kpi::err::TypeMismatch);
            QVERIFY(!kpi::store::dateFromText(v.textValue(), got));
        } else {
            QCOMPARE(errorNumber([&] { got = v.toDate(); }), 0);
            QVERIFY(qAbs(got - serial) < 0.5 / 86400);
        }
    }

    void toDateOfOtherKinds()
    {
        QCOMPARE(Value::date(46377.25).toDate(), 46377.25);
        QCOMPARE(Value::integer(46377).toDate(), 46377.0);
        QCOMPARE(errorNumber([] { Value().toDate(); }), kpi::err::InvalidUseOfNull);
    }

    // The planning program's own form, "dd.MM.yyyy", reads under every locale, also where the
    // system's short format is another; a text neither reads is a type mismatch.
    void toDateOfPlanningText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("serial");
        QTest::addColumn<int>("error");
        QTest::newRow("21 December 2026") << "21.12.2026" << 46377.0 << 0;
        QTest::newRow("1 February 2026") << "01.02.2026" << 46054.0 << 0;
        QTest::newRow("blanks around") << " 21.12.2026 " << 46377.0 << 0;
        QTest::newRow("no such day and month") << "32.13.2026" << 0.0 << int(kpi::err::TypeMismatch);
        QTest::newRow("no such day in February") << "31.02.2026" << 0.0 << int(kpi::err::TypeMismatch);
        QTest::newRow("no date") << "завтра" << 0.0 << int(kpi::err::TypeMismatch);
    }
    void toDateOfPlanningText()
    {
        QFETCH(QString, text);
        QFETCH(double, serial);
        QFETCH(int, error);
        double got = 0;
        QCOMPARE(errorNumber([&] { got = Value::text(text).toDate(); }), error);
        if (!error) QCOMPARE(got, serial);
    }

    // What the program writes as a date text it must read back to the same moment.
    void dateTextRoundTrip_data()
    {
        QTest::addColumn<double>("serial");
        QTest::newRow("date") << 46377.0;
        QTest::newRow("date and time") << 46377.0 + (13 * 3600 + 5 * 60 + 9) / 86400.0;
        QTest::newRow("first of the century") << 36526.0;
    }
    void dateTextRoundTrip()
    {
        QFETCH(double, serial);
        double back = 0;
        QVERIFY2(kpi::store::dateFromText(kpi::store::dateToText(serial), back),
                 qPrintable(kpi::store::dateToText(serial)));
        QVERIFY2(qAbs(back - serial) < 0.5 / 86400, qPrintable(QString::number(back, 'f', 8)));
    }

    void equality()
    {
        QVERIFY(Value() == Value());
        QVERIFY(!(Value() == Value::text("")));
        QVERIFY(Value::text("а") == Value::text("а"));
        QVERIFY(!(Value::text("а") == Value::text("А")));
        QVERIFY(!(Value::integer(1) == Value::real(1)));
        QVERIFY(!(Value::real(1) == Value::date(1)));
        QVERIFY(Value::boolean(true) == Value::boolean(true));
    }
};

QTEST_GUILESS_MAIN(TestValue)
#include "test_value.moc"
