#include "report/typed_input.h"

#include "store/value.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace kpi::report {

using workbook::Cell;

Cell typedInput(const QString& text)
{
    const QString t = text.trimmed();
    // Only digits make a number: the locale's reader also takes "inf" and "nan".
    if (t.isEmpty() || std::none_of(t.begin(), t.end(), [](QChar c) { return c.isDigit(); })) return Cell::str(text);
    bool ok = false;
    const double number = QLocale::system().toDouble(t, &ok);
    if (ok && std::isfinite(number)) return Cell::num(number);
    double serial = 0;
    if (store::dateFromText(t, serial))
        return serial == std::trunc(serial) ? Cell::date(serial) : Cell::dateTime(serial);
    return Cell::str(text);
}

}  // namespace kpi::report
