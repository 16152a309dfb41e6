// The folder-list reader on arbitrary bytes: decoding and parsing end, and give items that hold
// no line break; a plain ASCII line (no quote, comma or line break) is one item, the line
// without its leading blanks.
#include "app/folder_list.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void broken(const char* what, const QByteArray& input)
{
    std::fprintf(stderr, "folder list: %s for input %s\n", what, input.toHex().constData());
    std::abort();
}

bool plainAsciiLine(const QByteArray& bytes)
{
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u > 0x7f || c == '"' || c == ',' || c == '\n' || c == '\r') return false;
    }
    return !bytes.isEmpty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList items = kpi::app::parseFolderList(kpi::app::decodeListText(bytes));
    for (const QString& item : items) {
        if (item.contains(u'\n') || item.contains(u'\r')) broken("an item holds a line break", bytes);
    }
    if (plainAsciiLine(bytes)) {
        qsizetype start = 0;
        while (start < bytes.size() && (bytes[start] == ' ' || bytes[start] == '\t')) ++start;
        if (items != QStringList{QString::fromLatin1(bytes.mid(start))})
            broken("a plain line is not one item without its leading blanks", bytes);
    }
    return 0;
}
