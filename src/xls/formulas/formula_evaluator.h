#pragma once
// Evaluates a formula's parsed tokens (rgce) as Excel does: operands, operators and the
// functions it knows (formula_functions.cpp) on a stack, references kept as references until an
// operator or a function wants their values. What it does not know throws Unknown.
#include "xls/formulas/formula_value.h"

#include <QByteArrayView>
#include <functional>
#include <optional>

namespace kpi::xls::formulas {

// Where a formula stands: the cell a cell's formula is worked out at (its references without a
// sheet name that sheet, implicit intersection takes its row or column); a name's formula has
// none of its own and refers through EXTERNSHEET only.
struct Site {
    int sheet = 0;
    std::uint32_t row = 0;
    std::uint16_t column = 0;
    bool name = false;
};

// What evaluation reads of the workbook.
class Cells {
public:
    // The value of a cell: nothing for an empty one, a formula's result (worked out anew where
    // it depends on what changed). Throws Unknown where that result cannot be known.
    virtual Value valueAt(int sheet, std::uint32_t row, std::uint16_t column) = 0;
    // Each cell of the area that holds a value, row by row, with its value.
    virtual void forEachValue(const Area& area,
                              const std::function<void(std::uint32_t, std::uint16_t, const Value&)>& visit) = 0;
    // Whether the cell holds a formula that calls SUBTOTAL, which SUBTOTAL passes over.
    virtual bool holdsSubtotal(int sheet, std::uint32_t row, std::uint16_t column) = 0;
    // The sheets (first, last) that EXTERNSHEET entry `index` names; none for another workbook's.
    virtual std::optional<std::pair<int, int>> sheetsOf(std::uint16_t index) = 0;
    // The value of defined name `index` (from 1, as ptgName counts them) where it is used.
    virtual Value nameValue(std::uint16_t index, const Site& usedAt) = 0;
    virtual bool date1904() const = 0;

protected:
    ~Cells() = default;
};

// The tokens' value as it stands on the stack at their end: a reference stays one.
Value evaluateTokens(QByteArrayView rgce, const Site& site, Cells& cells);
// A cell formula's result as its record stores it: a reference gives the value of its cell (by
// implicit intersection for an area), nothing gives 0.
Value formulaResult(QByteArrayView rgce, const Site& site, Cells& cells);

// The value of v where a single value is wanted: a reference gives its cell's value, an area the
// cell of the site's row or column it crosses (#VALUE! where it crosses none).
Value scalarOf(const Value& v, const Site& site, Cells& cells);

}  // namespace kpi::xls::formulas
