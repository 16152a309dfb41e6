#pragma once
// How Qt Test shows a Value when a comparison fails: its kind and its text.
#include "store/value.h"

#include <QTest>

namespace kpi::store {

inline char* toString(const Value& v)
{
    static const char* const kinds[] = {"Null", "Text", "Integer", "Double", "Date", "Boolean"};
    const QString raw = v.kind() == Value::Kind::Double || v.kind() == Value::Kind::Date
                            ? QString::number(v.doubleValue(), 'g', 17)
                            : v.toText();
    return QTest::toString(QStringLiteral("%1(%2)").arg(kinds[int(v.kind())], raw));
}

}  // namespace kpi::store
