#pragma once
// The binary form in which kpi-jetread hands the tables it read to the program. Everything is
// little-endian; a text is a 32-bit byte count followed by that many bytes of UTF-8.
//
//   magic "KPIJET01"
//   'C' count {text}                      the names of the user tables, in catalog order
//   per requested table that the catalog holds, in request order:
//     'T' name count {text column name}   then per row:
//       'R' {kind byte, payload}          one field per column, in column order
//     'E'                                 end of that table
//   'Z'                                   everything was read
// A failure ends the stream with 'X' number text (and a non-zero exit status).
#include <cstdint>
#include <string>

namespace kpi::store::jetread {

inline constexpr char kMagic[8] = {'K', 'P', 'I', 'J', 'E', 'T', '0', '1'};

enum Tag : std::uint8_t {
    kCatalog = 'C',
    kTable = 'T',
    kRow = 'R',
    kTableEnd = 'E',
    kDone = 'Z',
    kFailure = 'X',
};

// The kind byte of a field, followed by: nothing (Null), text (Text), 64-bit signed (Integer),
// 64-bit IEEE double (Double, Date), one byte 0 or 1 (Boolean).
enum Kind : std::uint8_t {
    kNull = 0,
    kText = 1,
    kInteger = 2,
    kDouble = 3,
    kDate = 4,
    kBoolean = 5,
};

// Failure numbers the reader reports; the program turns them into its own errors with texts.
enum Failure : std::uint32_t {
    kMissingFile = 1,  // the file does not exist or is no regular file
    kUnreadable = 2,   // the file cannot be opened for reading
    kNotJet = 3,       // not a Jet database file
    kDamaged = 4,      // empty, truncated or damaged; the text says what was found
    kUsage = 5,        // wrong command line
};

// A number of the stream: its size bytes, least significant first.
inline void appendLittle(std::string& to, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i) to.push_back(static_cast<char>(value >> (8 * i)));
}
inline std::uint64_t readLittle(const unsigned char* from, int size)
{
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) value |= std::uint64_t(from[i]) << (8 * i);
    return value;
}

}  // namespace kpi::store::jetread
