#pragma once
// What a formula's tokens work with as they are evaluated: a number, a text, a boolean, an error
// (by its BIFF code), nothing (an empty cell, a missing argument) or a reference to cells (one
// area or a union of them, on one sheet each). A value the evaluator cannot know exactly is no
// value at all: evaluation stops with Unknown, and the formula keeps the result it has.
#include <QString>
#include <cstdint>
#include <vector>

namespace kpi::xls::formulas {

namespace errors {
constexpr std::uint8_t Null = 0x00, Div0 = 0x07, Value = 0x0F, Ref = 0x17, Name = 0x1D, Num = 0x24, NA = 0x2A;
}

// Cells first..last of rows and columns (inclusive) on the sheet (from 0).
struct Area {
    int sheet = 0;
    std::uint32_t firstRow = 0, lastRow = 0;
    std::uint16_t firstColumn = 0, lastColumn = 0;
    std::uint64_t cells() const { return std::uint64_t(lastRow - firstRow + 1) * (lastColumn - firstColumn + 1); }
    bool holds(int s, std::uint32_t row, std::uint16_t column) const
    {
        return s == sheet && firstRow <= row && row <= lastRow && firstColumn <= column && column <= lastColumn;
    }
};

struct Value {
    // Function: a function of a later Excel version by its name (in text), which a defined name
    // stands for: the first argument of a call through ptgFuncVar 255.
    enum class Kind : std::uint8_t { Blank, Number, Text, Boolean, Error, Reference, Function };
    Kind kind = Kind::Blank;
    double number = 0;        // Number; Boolean: 0 or 1
    std::uint8_t error = 0;   // Error
    QString text;             // Text
    std::vector<Area> areas;  // Reference
    bool arrayClass = false;  // Reference: the token asked for an array, which the evaluator does not work out

    static Value numberOf(double v) { return {Kind::Number, v, 0, {}, {}, false}; }
    static Value textOf(QString t) { return {Kind::Text, 0, 0, std::move(t), {}, false}; }
    static Value booleanOf(bool b) { return {Kind::Boolean, b ? 1.0 : 0.0, 0, {}, {}, false}; }
    static Value errorOf(std::uint8_t e) { return {Kind::Error, 0, e, {}, {}, false}; }
    static Value referenceOf(Area a) { return {Kind::Reference, 0, 0, {}, {a}, false}; }
    bool is(Kind k) const { return kind == k; }
};

// Thrown where the evaluator meets what it does not know or cannot work out exactly (a function,
// a token, a cycle, nesting too deep): the formula keeps its stored result.
struct Unknown {};

}  // namespace kpi::xls::formulas
