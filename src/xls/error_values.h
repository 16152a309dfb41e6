#pragma once
// The error values a cell can hold (BOOLERR, a formula's cached result) and their names.
#include <QString>
#include <cstdint>

namespace kpi::xls {

// The name of an error code, as the spreadsheet applications show it; empty for a code that
// names no error.
inline QString errorName(std::uint8_t code)
{
    switch (code) {
    case 0x00: return QStringLiteral("#NULL!");
    case 0x07: return QStringLiteral("#DIV/0!");
    case 0x0F: return QStringLiteral("#VALUE!");
    case 0x17: return QStringLiteral("#REF!");
    case 0x1D: return QStringLiteral("#NAME?");
    case 0x24: return QStringLiteral("#NUM!");
    case 0x2A: return QStringLiteral("#N/A");
    default: return {};
    }
}

}  // namespace kpi::xls
