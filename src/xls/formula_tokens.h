#pragma once
// The tokens of a formula's parsed expression (rgce, [MS-XLS] 2.5.198.25) by their base type: an
// operand token's class bits (reference, value, array) cleared to the reference class, 0x20.
// The row edits and the evaluator read formulas by these names.
#include <cstdint>

namespace kpi::xls::ptg {

enum : std::uint8_t {
    Exp = 0x01,
    Tbl = 0x02,
    Add = 0x03,
    Sub = 0x04,
    Mul = 0x05,
    Div = 0x06,
    Power = 0x07,
    Concat = 0x08,
    Lt = 0x09,
    Le = 0x0A,
    Eq = 0x0B,
    Ge = 0x0C,
    Gt = 0x0D,
    Ne = 0x0E,
    Isect = 0x0F,
    Union = 0x10,
    Range = 0x11,
    Uplus = 0x12,
    Uminus = 0x13,
    Percent = 0x14,
    Paren = 0x15,
    MissArg = 0x16,
    Str = 0x17,
    Attr = 0x19,
    Err = 0x1C,
    Bool = 0x1D,
    Int = 0x1E,
    Num = 0x1F,
    Array = 0x20,
    Func = 0x21,
    FuncVar = 0x22,
    Name = 0x23,
    Ref = 0x24,
    Area = 0x25,
    MemArea = 0x26,
    MemErr = 0x27,
    MemNoMem = 0x28,
    MemFunc = 0x29,
    RefErr = 0x2A,
    AreaErr = 0x2B,
    RefN = 0x2C,
    AreaN = 0x2D,
    NameX = 0x39,
    Ref3d = 0x3A,
    Area3d = 0x3B,
    RefErr3d = 0x3C,
    AreaErr3d = 0x3D,
};

// A token's base type: operands' class bits cleared to the reference class.
constexpr std::uint8_t baseOf(std::uint8_t token)
{
    return token < 0x20 ? token : std::uint8_t((token & 0x1F) | 0x20);
}

}  // namespace kpi::xls::ptg
