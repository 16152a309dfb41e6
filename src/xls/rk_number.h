#pragma once
// RK numbers: a number in 32 bits, the way RK and MULRK cells store it. Bit 0: the value is
// a hundredth of what is stored; bit 1: the rest is a 30-bit integer, else the 30 high bits
// of a double.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

namespace kpi::xls {

inline double rkValue(std::uint32_t rk)
{
    double v;
    if (rk & 2) {
        v = double(std::int32_t(rk) >> 2);
    } else {
        const std::uint64_t bits = std::uint64_t(rk & ~3u) << 32;
        std::memcpy(&v, &bits, sizeof v);
    }
    return rk & 1 ? v / 100 : v;
}

// The RK form of a whole number or of a number of whole hundredths, when it reads back as
// exactly that number; other numbers are stored in full (NUMBER), as LibreOffice does.
inline std::optional<std::uint32_t> rkFor(double v)
{
    constexpr double Limit = 536870912.0;  // 2^29: the 30-bit integers
    for (const std::uint32_t hundredths : {0u, 1u}) {
        const double scaled = hundredths ? v * 100 : v;
        if (!(scaled >= -Limit && scaled < Limit) || scaled != std::floor(scaled)) continue;
        const std::uint32_t rk = std::uint32_t(std::int32_t(scaled)) << 2 | 2u | hundredths;
        if (rkValue(rk) == v && !(v == 0 && std::signbit(v))) return rk;
    }
    return std::nullopt;
}

}  // namespace kpi::xls
