#pragma once
// Writing BIFF8 strings: characters take one byte each when every one of them fits in a byte
// (the high bytes, all 0, left out), two otherwise, as the flags byte before them says.
#include "xls/bytes.h"

#include <QByteArray>
#include <QStringView>
#include <algorithm>

namespace kpi::xls {

inline bool needsTwoBytes(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0xFF; });
}

inline void appendCharacters(QByteArray& out, QStringView text, bool wide)
{
    for (QChar c : text) {
        if (wide)
            append16(out, c.unicode());
        else
            out.append(char(c.unicode()));
    }
}

// The flags byte and the characters (XLUnicodeStringNoCch).
inline void appendFlaggedCharacters(QByteArray& out, QStringView text)
{
    const bool wide = needsTwoBytes(text);
    out.append(char(wide ? 1 : 0));
    appendCharacters(out, text, wide);
}

// XLUnicodeString: a 2-byte count; the caller keeps the text within 65 535 characters.
inline void appendString16(QByteArray& out, QStringView text)
{
    append16(out, std::uint16_t(text.size()));
    appendFlaggedCharacters(out, text);
}

// ShortXLUnicodeString: a 1-byte count; the caller keeps the text within 255 characters.
inline void appendString8(QByteArray& out, QStringView text)
{
    out.append(char(text.size()));
    appendFlaggedCharacters(out, text);
}

}  // namespace kpi::xls
