#pragma once
// The worksheet functions the evaluator knows, by their number in Excel's function table
// (iftab), and the conversions of operands that operators and functions share.
#include "xls/formulas/formula_evaluator.h"

#include <vector>

namespace kpi::xls::formulas {

// Calls function iftab with its arguments as they stood on the stack (references kept).
// Throws Unknown for a function it does not know.
Value callFunction(std::uint16_t iftab, std::vector<Value>& args, const Site& site, Cells& cells);

// A single value (scalarOf's) as a number: blank 0, a boolean 0 or 1, a text that reads as a
// number; #VALUE! for another text; an error stays.
Value numberOf(const Value& scalar);
// As a text: blank "", a number in General form, TRUE or FALSE; an error stays.
Value textOf(const Value& scalar);
// Orders two single values that are no errors as Excel's comparison operators do: -1, 0, 1.
int compareValues(const Value& a, const Value& b);

}  // namespace kpi::xls::formulas
