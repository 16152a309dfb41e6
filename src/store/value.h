#pragma once
// A field's value as the database stores it: Null, text, integer, double, date/time
// (days since 30 December 1899, the time of day as the fraction) or boolean.
#include <QString>
#include <cstdint>

namespace kpi::store {

class Value {
public:
    enum class Kind { Null, Text, Integer, Double, Date, Boolean };

    Value() = default;  // Null
    static Value text(QString s);
    static Value integer(std::int64_t i);
    static Value real(double d);
    static Value date(double serial);
    static Value boolean(bool b);

    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Kind::Null; }
    bool isNumeric() const;  // Integer, Double, Date or Boolean

    // The value as text, as the original language converts it: Null gives "", whole numbers
    // without ".0", dates in the system's short date format (with the time when it has one),
    // booleans "True" / "False".
    QString toText() const;
    // As a number: numbers and dates unchanged, booleans -1 / 0, text read as a number.
    // Throws Error (type mismatch) for text that is no number, (invalid use of Null) for Null.
    double toNumber() const;
    // As a date serial: dates and numbers unchanged, text read in the system's short date
    // format (optionally followed by a time) or else as "dd.MM.yyyy", the planning program's
    // own form. Throws Error (type mismatch) for text that is no date, (invalid use of Null)
    // for Null.
    double toDate() const;

    // The raw parts, valid for their kind.
    const QString& textValue() const { return text_; }
    double doubleValue() const { return real_; }  // Double and Date

    bool operator==(const Value& other) const;

private:
    Kind kind_ = Kind::Null;
    QString text_;
    std::int64_t integer_ = 0;
    double real_ = 0;
};

// A date serial as text in the system's short date format, followed by the time (the system's
// time format with seconds) when the serial has a fraction; a serial below 1 day and above -1
// (the day 30 December 1899) gives the time alone, as the original does.
QString dateToText(double serial);
// Text in the system's short date format (optionally with a time) to a serial.
// Returns false when the text is no date.
bool dateFromText(const QString& text, double& serial);

}  // namespace kpi::store
