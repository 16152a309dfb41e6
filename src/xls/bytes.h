/*
 * Assembles multi-byte values from single bytes with shifts, so the result does not depend on the
 * machine's own byte order. The wider get and put functions work on two halves of the next
 * narrower size, low half first. The put functions overwrite bytes that must already be there,
 * while the append functions grow the array.
 */
#pragma once
// Little-endian integers in and out of byte arrays, as both the compound file and the BIFF
// records store them. Callers check the bounds before reading.
#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <cstring>

namespace kpi::xls {

inline std::uint16_t get16(QByteArrayView b, qsizetype at)
{
    // Unsigned, since a plain char of 0x80 or more may be negative and would set the upper bits;
    // the bytes 34 12 give 0x1234.
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData() + at);
    return std::uint16_t(p[0] | p[1] << 8);
}

inline std::uint32_t get32(QByteArrayView b, qsizetype at)
{
    // The high half is widened before the shift, which would overflow an int from 0x8000 up.
    return get16(b, at) | std::uint32_t(get16(b, at + 2)) << 16;
}

inline std::uint64_t get64(QByteArrayView b, qsizetype at)
{
    return get32(b, at) | std::uint64_t(get32(b, at + 4)) << 32;
}

inline double getDouble(QByteArrayView b, qsizetype at)
{
    const std::uint64_t bits = get64(b, at);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

inline void put16(QByteArray& b, qsizetype at, std::uint16_t v)
{
    b[at] = char(v & 0xff);
    b[at + 1] = char(v >> 8);
}

inline void put32(QByteArray& b, qsizetype at, std::uint32_t v)
{
    put16(b, at, std::uint16_t(v));
    put16(b, at + 2, std::uint16_t(v >> 16));
}

inline void put64(QByteArray& b, qsizetype at, std::uint64_t v)
{
    put32(b, at, std::uint32_t(v));
    put32(b, at + 4, std::uint32_t(v >> 32));
}

inline void append16(QByteArray& b, std::uint16_t v)
{
    const char bytes[2] = {char(v & 0xff), char(v >> 8)};
    b.append(bytes, 2);
}

inline void append32(QByteArray& b, std::uint32_t v)
{
    const char bytes[4] = {char(v & 0xff), char(v >> 8 & 0xff), char(v >> 16 & 0xff), char(v >> 24)};
    b.append(bytes, 4);
}

inline void appendDouble(QByteArray& b, double d)
{
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    append32(b, std::uint32_t(bits));
    append32(b, std::uint32_t(bits >> 32));
}

}  // namespace kpi::xls
