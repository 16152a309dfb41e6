// Jet 3 (Access 97) and Jet 4 (Access 2000) database files, written page by page.
//
// Layout of a written file:
//   page 0              database header
//   page 1              usage maps of every table (further map pages at the end if needed)
//   page 2              TDEF of the system catalog MSysObjects
//   per user table      TDEF page, long values (LVAL pages), data pages
//   then                the data pages of MSysObjects, extra map pages
// A table's data pages are contiguous, so one usage map of type 0 (start page plus bitmap)
// describes them. There are no indexes: readers scan the data pages.
#include "jetwriter/jetwriter.h"

#include <QSaveFile>
#include <QStringEncoder>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace kpi::jet {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Geometry {
    bool jet3;
    int pageSize;
    int dataHeader;  // bytes before the row offset table of a data page
    int rowCountAt;  // offset of the row count on a data page
};

const Geometry kJet4{false, 4096, 14, 12};
const Geometry kJet3{true, 2048, 10, 8};

constexpr int kMaxRowsPerPage = 255;    // a row pointer holds the row number in one byte
constexpr int kInlineMemoLimit = 1024;  // longer memo values go to LVAL pages

void put16(Bytes& b, std::size_t at, std::uint32_t v)
{
    b[at] = v & 0xff;
    b[at + 1] = (v >> 8) & 0xff;
}
void put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    put16(b, at, v & 0xffff);
    put16(b, at + 2, v >> 16);
}
void add8(Bytes& b, std::uint32_t v)
{
    b.push_back(v & 0xff);
}
void add16(Bytes& b, std::uint32_t v)
{
    add8(b, v);
    add8(b, v >> 8);
}
void add32(Bytes& b, std::uint32_t v)
{
    add16(b, v & 0xffff);
    add16(b, v >> 16);
}
void add64(Bytes& b, std::uint64_t v)
{
    add32(b, v & 0xffffffffu);
    add32(b, v >> 32);
}
void addDouble(Bytes& b, double d)
{
    std::uint64_t v;
    std::memcpy(&v, &d, sizeof v);
    add64(b, v);
}
void addSingle(Bytes& b, float f)
{
    std::uint32_t v;
    std::memcpy(&v, &f, sizeof v);
    add32(b, v);
}

[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

// Column type codes as stored in a TDEF.
std::uint8_t typeCode(ColumnType t)
{
    switch (t) {
    case ColumnType::Boolean: return 0x01;
    case ColumnType::Byte: return 0x02;
    case ColumnType::Integer: return 0x03;
    case ColumnType::Long: return 0x04;
    case ColumnType::Currency: return 0x05;
    case ColumnType::Single: return 0x06;
    case ColumnType::Double: return 0x07;
    case ColumnType::DateTime: return 0x08;
    case ColumnType::Text: return 0x0a;
    case ColumnType::Memo: return 0x0c;
    }
    return 0;
}
// The catalog's LvProp column is OLE (long binary); user tables never have one.
constexpr std::uint8_t kOleCode = 0x0b;

int fixedSize(ColumnType t)
{
    switch (t) {
    case ColumnType::Boolean: return 0;
    case ColumnType::Byte: return 1;
    case ColumnType::Integer: return 2;
    case ColumnType::Long:
    case ColumnType::Single: return 4;
    case ColumnType::Currency:
    case ColumnType::Double:
    case ColumnType::DateTime: return 8;
    case ColumnType::Text:
    case ColumnType::Memo: return -1;
    }
    return -1;
}

// A column as laid out in the TDEF.
struct Layout {
    std::uint8_t code;
    ColumnType type;
    QString name;
    int size;         // text: characters
    bool compressed;  // Jet4 text: Unicode compression
    bool fixed;
    int fixedOffset;  // within the fixed area
    int varIndex;     // within the variable offsets
};

struct TableLayout {
    QString name;
    bool system = false;
    std::vector<Layout> columns;
    int fixedBytes = 0;
    int varCount = 0;
};

TableLayout layoutOf(const QString& name, const std::vector<Column>& columns, bool system,
                     const std::vector<std::uint8_t>& codes = {})
{
    if (name.isEmpty()) fail(QStringLiteral("Таблица без имени"));
    if (columns.empty()) fail(QStringLiteral("Таблица %1 без столбцов").arg(name));
    if (columns.size() > 255) fail(QStringLiteral("Таблица %1: больше 255 столбцов").arg(name));
    TableLayout t;
    t.name = name;
    t.system = system;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Column& c = columns[i];
        if (c.name.isEmpty()) fail(QStringLiteral("Таблица %1: столбец %2 без имени").arg(name).arg(i));
        for (std::size_t j = 0; j < i; ++j)
            if (columns[j].name.compare(c.name, Qt::CaseInsensitive) == 0)
                fail(QStringLiteral("Таблица %1: столбец %2 повторяется").arg(name, c.name));
        if (c.type == ColumnType::Text && (c.size < 1 || c.size > 255))
            fail(QStringLiteral("Таблица %1: длина текстового столбца %2 должна быть от 1 до 255").arg(name, c.name));
        Layout l;
        l.code = i < codes.size() ? codes[i] : typeCode(c.type);
        l.type = c.type;
        l.name = c.name;
        l.size = c.size;
        l.compressed = c.compressed && (c.type == ColumnType::Text || c.type == ColumnType::Memo);
        const int fs = fixedSize(c.type);
        l.fixed = fs >= 0;
        l.fixedOffset = 0;
        l.varIndex = 0;
        if (l.fixed) {
            l.fixedOffset = t.fixedBytes;
            t.fixedBytes += fs;
        } else {
            l.varIndex = t.varCount++;
        }
        t.columns.push_back(l);
    }
    return t;
}

class Writer {
public:
    explicit Writer(Format format)
        : g_(format == Format::Jet3 ? kJet3 : kJet4), cp1251_("windows-1251", QStringConverter::Flag::Stateless)
    {
    }

    Bytes build(const std::vector<TableSpec>& tables);

private:
    struct Placed {
        QString name;
        std::uint32_t tdefPage = 0;
        std::uint32_t firstData = 0, dataPages = 0;
    };

    Bytes newPage(std::uint8_t type) const
    {
        Bytes p(g_.pageSize, 0);
        p[0] = type;
        p[1] = 0x01;
        return p;
    }
    std::uint32_t pageCount() const { return static_cast<std::uint32_t>(pages_.size()); }

    Bytes header() const;
    Bytes encodeText(const QString& s, const QString& where) const;
    Bytes encodeName(const QString& s) const;
    Bytes tdef(const TableLayout& t, std::size_t rowCount) const;
    Bytes encodeRow(const TableLayout& t, const std::vector<Field>& row, std::size_t rowNo);
    std::uint32_t storeLongValue(const Bytes& data);
    bool placeRow(Bytes& page, const Bytes& row) const;
    std::uint32_t addRow(Bytes page, const Bytes& row, std::vector<std::uint32_t>& open);
    std::size_t mapPointerAt() const { return g_.jet3 ? 35 : 55; }
    Placed placeTable(const TableLayout& t, const std::vector<std::vector<Field>>& rows, std::uint32_t tdefPage);
    void appendRows(std::uint32_t tdefPage, const std::vector<Bytes>& rows, Placed& placed);
    void writeMaps(std::vector<Placed>& placed);
    int maxRowBytes() const { return g_.pageSize - g_.dataHeader - 2; }

    const Geometry g_;
    mutable QStringEncoder cp1251_;
    std::vector<Bytes> pages_;
    std::vector<std::uint32_t> lvalPages_;  // LVAL pages of the table being written
};

// Jet4 Unicode compression: FF FE, then runs of one-byte characters (those of U+0001 to
// U+00FF) and of two-byte ones, a 00 byte switching between the two. A text with a
// character whose low byte is 0 cannot be compressed, since that byte would read as a switch.
Bytes compressUnicode(const QString& s)
{
    Bytes out = {0xff, 0xfe};
    bool oneByte = true;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if ((u & 0xff) == 0) return {};
        const bool fits = u < 0x100;
        if (fits != oneByte) {
            out.push_back(0x00);
            oneByte = fits;
        }
        if (fits) {
            add8(out, u);
        } else {
            add16(out, u);
        }
    }
    return out;
}

void rc4(const std::uint8_t* key, int keyLen, std::uint8_t* data, int len)
{
    std::array<std::uint8_t, 256> s;
    for (int i = 0; i < 256; ++i) s[i] = static_cast<std::uint8_t>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % keyLen]) & 0xff;
        std::swap(s[i], s[j]);
    }
    for (int n = 0, i = 0, j = 0; n < len; ++n) {
        i = (i + 1) & 0xff;
        j = (j + s[i]) & 0xff;
        std::swap(s[i], s[j]);
        data[n] ^= s[(s[i] + s[j]) & 0xff];
    }
}

Bytes Writer::header() const
{
    Bytes p(g_.pageSize, 0);
    p[0] = 0x00;
    p[1] = 0x01;
    const char magic[] = "Standard Jet DB";
    std::memcpy(p.data() + 4, magic, sizeof magic);
    p[0x14] = g_.jet3 ? 0x00 : 0x01;
    // The region from 0x18 is masked with RC4; these are its plain values.
    put16(p, 0x3c, 1251);  // code page of Jet 3 text
    put32(p, 0x3e, 0);     // no database key: pages are not encrypted
    if (g_.jet3) {
        put16(p, 0x3a, 0x0409);  // sort order "General"
    } else {
        put16(p, 0x6e, 0x0409);
        std::uint64_t created;
        const double day = 46000.5;
        std::memcpy(&created, &day, sizeof created);
        put32(p, 0x72, created & 0xffffffffu);
        put32(p, 0x76, created >> 32);
    }
    const std::uint8_t key[4] = {0xC7, 0xDA, 0x39, 0x6B};
    rc4(key, 4, p.data() + 0x18, g_.jet3 ? 126 : 128);
    return p;
}

Bytes Writer::encodeText(const QString& s, const QString& where) const
{
    Bytes out;
    if (g_.jet3) {
        const QByteArray bytes = cp1251_.encode(s);
        if (cp1251_.hasError()) {
            cp1251_.resetState();
            fail(QStringLiteral("%1: текст \"%2\" не представим в кодировке 1251").arg(where, s));
        }
        out.assign(bytes.begin(), bytes.end());
    } else {
        out.reserve(s.size() * 2);
        for (QChar c : s) add16(out, c.unicode());
    }
    return out;
}

Bytes Writer::encodeName(const QString& s) const
{
    Bytes text = encodeText(s, QStringLiteral("Имя %1").arg(s));
    if (text.size() > (g_.jet3 ? 255u : 128u)) fail(QStringLiteral("Имя %1 слишком длинное").arg(s));
    Bytes out;
    if (g_.jet3)
        add8(out, text.size());
    else
        add16(out, text.size());
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

Bytes Writer::tdef(const TableLayout& t, std::size_t rowCount) const
{
    Bytes d;
    const auto cols = static_cast<std::uint32_t>(t.columns.size());
    if (g_.jet3) {
        // 8-byte page header, then the definition block from offset 8
        d = {0x02, 0x01, 'V', 'C', 0, 0, 0, 0};
        add32(d, 0);  // tdef_len, set below
        add32(d, rowCount);
        add32(d, 0);  // autonumber
        add8(d, t.system ? 0x53 : 0x4e);
        add16(d, cols);  // max_cols
        add16(d, t.varCount);
        add16(d, cols);
        add32(d, 0);  // logical indexes
        add32(d, 0);  // index entries
        add32(d, 0);  // usage map pointer, set later
        add32(d, 0);  // free space map pointer, set later
        for (std::uint32_t i = 0; i < cols; ++i) {
            const Layout& c = t.columns[i];
            add8(d, c.code);
            add16(d, i);
            add16(d, c.varIndex);
            add16(d, i);
            const bool textual = c.type == ColumnType::Text || c.type == ColumnType::Memo;
            add16(d, textual ? 0x0409 : 0);  // sort order
            add16(d, textual ? 1251 : 0);    // code page of text
            add16(d, 0);
            add8(d, c.fixed ? 0x03 : 0x02);
            add16(d, c.fixedOffset);
            add16(d, c.fixed ? fixedSize(c.type) : (c.type == ColumnType::Text && c.code != kOleCode ? c.size : 0));
        }
    } else {
        d = {0x02, 0x01, 0, 0, 0, 0, 0, 0};
        add32(d, 0);  // tdef_len, set below
        add32(d, 0);
        add32(d, rowCount);
        add32(d, 0);    // autonumber
        add8(d, 0x01);  // autonumber flag
        add8(d, 0);
        add16(d, 0);
        add32(d, 0);
        add64(d, 0);
        add8(d, t.system ? 0x53 : 0x4e);
        add16(d, cols);  // max_cols
        add16(d, t.varCount);
        add16(d, cols);
        add32(d, 0);  // logical indexes
        add32(d, 0);  // index entries
        add32(d, 0);  // usage map pointer, set later
        add32(d, 0);  // free space map pointer, set later
        for (std::uint32_t i = 0; i < cols; ++i) {
            const Layout& c = t.columns[i];
            add8(d, c.code);
            add32(d, 0);
            add16(d, i);
            add16(d, c.varIndex);
            add16(d, i);
            const bool textual = c.type == ColumnType::Text || c.type == ColumnType::Memo;
            add16(d, textual && c.code != kOleCode ? 0x0409 : 0);  // sort order "General"
            add16(d, 0);
            add8(d, c.fixed ? 0x03 : 0x02);
            add8(d, c.compressed ? 0x01 : 0x00);  // Unicode compression
            add32(d, 0);
            add16(d, c.fixedOffset);
            add16(d, c.fixed ? fixedSize(c.type) : (c.type == ColumnType::Text && c.code != kOleCode ? c.size * 2 : 0));
        }
    }
    for (const Layout& c : t.columns) {
        const Bytes n = encodeName(c.name);
        d.insert(d.end(), n.begin(), n.end());
    }
    add16(d, 0xffff);  // no per-column usage maps
    if (static_cast<int>(d.size()) > g_.pageSize)
        fail(QStringLiteral("Таблица %1: описание столбцов не помещается на страницу").arg(t.name));
    put32(d, 8, d.size() - 8);
    if (!g_.jet3) put16(d, 2, g_.pageSize - d.size() - 8);
    d.resize(g_.pageSize, 0);
    return d;
}

std::uint32_t Writer::addRow(Bytes page, const Bytes& row, std::vector<std::uint32_t>& open)
{
    // Rows go to the last open page while they fit, else to a fresh copy of the given page.
    if (open.empty() || !placeRow(pages_[open.back()], row)) {
        pages_.push_back(std::move(page));
        open.push_back(pageCount() - 1);
        if (!placeRow(pages_.back(), row)) fail(QStringLiteral("Строка длиннее страницы"));
    }
    const Bytes& last = pages_[open.back()];
    const int n = last[g_.rowCountAt] | (last[g_.rowCountAt + 1] << 8);
    return (open.back() << 8) | static_cast<std::uint32_t>(n - 1);
}

bool Writer::placeRow(Bytes& page, const Bytes& row) const
{
    const int n = page[g_.rowCountAt] | (page[g_.rowCountAt + 1] << 8);
    const int lowest =
        n == 0 ? g_.pageSize : (page[g_.dataHeader + 2 * (n - 1)] | (page[g_.dataHeader + 2 * (n - 1) + 1] << 8));
    const int start = lowest - static_cast<int>(row.size());
    if (n == kMaxRowsPerPage || start < g_.dataHeader + 2 * (n + 1)) return false;
    std::memcpy(page.data() + start, row.data(), row.size());
    put16(page, g_.dataHeader + 2 * n, start);
    put16(page, g_.rowCountAt, n + 1);
    put16(page, 2, start - (g_.dataHeader + 2 * (n + 1)));  // free space
    return true;
}

std::uint32_t Writer::storeLongValue(const Bytes& data)
{
    // A value that fits one row is that row; a longer one is a chain of rows
    // [pointer to the next row][piece], the last with pointer 0.
    Bytes lval = newPage(0x01);
    std::memcpy(lval.data() + 4, "LVAL", 4);
    const int room = maxRowBytes();
    if (static_cast<int>(data.size()) <= room) return addRow(lval, data, lvalPages_);
    // Written from its end, so that each piece knows the pointer to the next.
    const std::size_t piece = room - 4;
    std::vector<std::size_t> starts;
    for (std::size_t s = 0; s < data.size(); s += piece) starts.push_back(s);
    std::uint32_t next = 0;
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
        Bytes row;
        add32(row, next);
        const std::size_t end = std::min(data.size(), *it + piece);
        row.insert(row.end(), data.begin() + *it, data.begin() + end);
        next = addRow(lval, row, lvalPages_);
    }
    return next;
}

Bytes Writer::encodeRow(const TableLayout& t, const std::vector<Field>& row, std::size_t rowNo)
{
    const auto cols = t.columns.size();
    const QString where = QStringLiteral("Таблица %1, строка %2").arg(t.name).arg(rowNo + 1);
    if (row.size() != cols) fail(QStringLiteral("%1: %2 значений, а столбцов %3").arg(where).arg(row.size()).arg(cols));

    Bytes fixed(t.fixedBytes, 0);
    std::vector<Bytes> var(t.varCount);
    Bytes nullMask((cols + 7) / 8, 0);
    auto setBit = [&](std::size_t i) { nullMask[i / 8] |= 1 << (i % 8); };

    for (std::size_t i = 0; i < cols; ++i) {
        const Layout& c = t.columns[i];
        const Field& f = row[i];
        const QString at = QStringLiteral("%1, столбец %2").arg(where, c.name);
        if (std::holds_alternative<std::monostate>(f))
            continue;  // Null: the bit stays clear (a Null boolean reads as false)
        auto number = [&]() -> double {
            if (auto v = std::get_if<std::int64_t>(&f)) return static_cast<double>(*v);
            if (auto v = std::get_if<double>(&f)) return *v;
            fail(QStringLiteral("%1: ожидается число").arg(at));
        };
        auto integer = [&](std::int64_t lo, std::int64_t hi) -> std::int64_t {
            std::int64_t v;
            if (auto p = std::get_if<std::int64_t>(&f)) {
                v = *p;
            } else if (auto d = std::get_if<double>(&f); d && std::floor(*d) == *d && std::fabs(*d) < 9e15) {
                v = static_cast<std::int64_t>(*d);
            } else {
                fail(QStringLiteral("%1: ожидается целое число").arg(at));
            }
            if (v < lo || v > hi)
                fail(QStringLiteral("%1: число %2 вне пределов от %3 до %4").arg(at).arg(v).arg(lo).arg(hi));
            return v;
        };
        Bytes value;
        switch (c.type) {
        case ColumnType::Boolean: {
            const bool* b = std::get_if<bool>(&f);
            if (!b) fail(QStringLiteral("%1: ожидается логическое значение").arg(at));
            if (*b) setBit(i);
            continue;
        }
        case ColumnType::Byte: add8(value, integer(0, 255)); break;
        case ColumnType::Integer: add16(value, integer(-32768, 32767)); break;
        case ColumnType::Long:
            add32(value, static_cast<std::uint32_t>(integer(std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max())));
            break;
        case ColumnType::Single: addSingle(value, static_cast<float>(number())); break;
        case ColumnType::Double:
        case ColumnType::DateTime: addDouble(value, number()); break;
        case ColumnType::Currency: {
            const double scaled = std::round(number() * 10000.0);
            if (!(std::fabs(scaled) < 9.2e18)) fail(QStringLiteral("%1: сумма вне пределов").arg(at));
            add64(value, static_cast<std::uint64_t>(static_cast<std::int64_t>(scaled)));
            break;
        }
        case ColumnType::Text:
        case ColumnType::Memo: {
            const QString* s = std::get_if<QString>(&f);
            if (!s) fail(QStringLiteral("%1: ожидается текст").arg(at));
            if (c.type == ColumnType::Text && s->size() > c.size)
                fail(QStringLiteral("%1: текст длиннее %2 знаков").arg(at).arg(c.size));
            Bytes text = encodeText(*s, at);
            if (c.compressed && !g_.jet3) {
                Bytes shorter = compressUnicode(*s);
                if (!shorter.empty() && shorter.size() < text.size()) text = std::move(shorter);
            }
            if (c.type == ColumnType::Text) {
                value = text;
            } else if (static_cast<int>(text.size()) <= kInlineMemoLimit) {
                add32(value, static_cast<std::uint32_t>(text.size()) | 0x80000000u);
                add32(value, 0);
                add32(value, 0);
                value.insert(value.end(), text.begin(), text.end());
            } else {
                if (text.size() >= 0x00ffffffu) fail(QStringLiteral("%1: текст слишком длинный").arg(at));
                const bool single = static_cast<int>(text.size()) <= maxRowBytes();
                const std::uint32_t ref = storeLongValue(text);
                add32(value, static_cast<std::uint32_t>(text.size()) | (single ? 0x40000000u : 0u));
                add32(value, ref);
                add32(value, 0);
            }
            break;
        }
        }
        setBit(i);
        if (c.fixed)
            std::memcpy(fixed.data() + c.fixedOffset, value.data(), value.size());
        else
            var[c.varIndex] = std::move(value);
    }

    Bytes r;
    if (g_.jet3)
        add8(r, cols);
    else
        add16(r, cols);
    r.insert(r.end(), fixed.begin(), fixed.end());
    if (t.varCount == 0) {
        r.insert(r.end(), nullMask.begin(), nullMask.end());
        return r;
    }
    std::vector<std::uint32_t> offsets;  // one per variable column, then the end of the data
    for (const Bytes& v : var) {
        offsets.push_back(r.size());
        r.insert(r.end(), v.begin(), v.end());
    }
    const std::uint32_t eod = r.size();
    offsets.push_back(eod);
    const std::size_t n = var.size();
    if (g_.jet3) {
        // One-byte offsets; a jump table counts how often 256 was passed.
        std::size_t jumps = eod / 256;
        const std::size_t fixedPart = eod + 1 + n + 1 + nullMask.size();
        if ((fixedPart + jumps - 1) / 256 != jumps) ++jumps;  // the row's length asks for one more entry: a dummy
        if ((fixedPart + jumps - 1) / 256 != jumps)
            fail(QStringLiteral("%1: строка не укладывается в формат Jet 3").arg(where));
        add8(r, eod);
        for (std::size_t k = n; k-- > 0;) add8(r, offsets[k]);
        std::vector<std::uint8_t> table;
        for (std::size_t j = 1; j <= jumps; ++j) {
            std::uint8_t first = 0xff;
            for (std::size_t k = 0; k <= n; ++k)
                if (offsets[k] >= 256 * j) {
                    first = static_cast<std::uint8_t>(k);
                    break;
                }
            table.push_back(first);
        }
        for (std::size_t j = table.size(); j-- > 0;) add8(r, table[j]);
        add8(r, n);
    } else {
        add16(r, eod);
        for (std::size_t k = n; k-- > 0;) add16(r, offsets[k]);
        add16(r, n);
    }
    r.insert(r.end(), nullMask.begin(), nullMask.end());
    if (static_cast<int>(r.size()) > maxRowBytes())
        fail(QStringLiteral("%1: строка длиннее страницы (%2 байт)").arg(where).arg(r.size()));
    return r;
}

void Writer::appendRows(std::uint32_t tdefPage, const std::vector<Bytes>& rows, Placed& placed)
{
    Bytes data = newPage(0x01);
    put32(data, 4, tdefPage);
    std::vector<std::uint32_t> open;
    for (const Bytes& row : rows) addRow(data, row, open);
    placed.firstData = open.empty() ? 0 : open.front();
    placed.dataPages = static_cast<std::uint32_t>(open.size());
}

Writer::Placed Writer::placeTable(const TableLayout& t, const std::vector<std::vector<Field>>& rows,
                                  std::uint32_t tdefPage)
{
    lvalPages_.clear();
    std::vector<Bytes> encoded;
    encoded.reserve(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) encoded.push_back(encodeRow(t, rows[r], r));
    lvalPages_.clear();

    Placed placed;
    placed.name = t.name;
    placed.tdefPage = tdefPage;
    pages_[tdefPage] = tdef(t, rows.size());
    appendRows(tdefPage, encoded, placed);
    return placed;
}

void Writer::writeMaps(std::vector<Placed>& placed)
{
    // Every table gets two map rows: its pages, and its pages with free space (none).
    std::vector<std::uint32_t> open{1};
    for (Placed& p : placed) {
        Bytes used;
        add8(used, 0);
        add32(used, p.firstData);
        Bytes bits(std::max<std::uint32_t>(1, (p.dataPages + 7) / 8), 0);
        for (std::uint32_t k = 0; k < p.dataPages; ++k) bits[k / 8] |= 1 << (k % 8);
        used.insert(used.end(), bits.begin(), bits.end());
        if (static_cast<int>(used.size()) > maxRowBytes())
            fail(QStringLiteral("Таблица %1 слишком велика для одной карты страниц").arg(p.name));
        const Bytes free = {0, 0, 0, 0, 0, 0};
        put32(pages_[p.tdefPage], mapPointerAt(), addRow(newPage(0x01), used, open));
        put32(pages_[p.tdefPage], mapPointerAt() + 4, addRow(newPage(0x01), free, open));
    }
}

Bytes Writer::build(const std::vector<TableSpec>& tables)
{
    if (tables.empty()) fail(QStringLiteral("Нет ни одной таблицы"));
    for (std::size_t i = 0; i < tables.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (tables[i].name.compare(tables[j].name, Qt::CaseInsensitive) == 0)
                fail(QStringLiteral("Таблица %1 повторяется").arg(tables[i].name));

    pages_.push_back(header());
    pages_.push_back(newPage(0x01));  // first map page
    pages_.push_back(Bytes{});        // the catalog's TDEF, filled last

    std::vector<Placed> placed;
    std::vector<std::uint32_t> tdefPages;
    for (const TableSpec& table : tables) {
        if (table.name.startsWith(QLatin1String("MSys"), Qt::CaseInsensitive))
            fail(QStringLiteral("Имя таблицы %1 занято системой").arg(table.name));
        const TableLayout t = layoutOf(table.name, table.columns, false);
        // The TDEF page comes first; the long values, written while the rows are encoded,
        // follow it, and the data pages come last, all together.
        const std::uint32_t tdefPage = pageCount();
        pages_.emplace_back();
        placed.push_back(placeTable(t, table.rows, tdefPage));
        tdefPages.push_back(tdefPage);
    }

    // The system catalog, with one row per user table.
    const std::vector<Column> catalogColumns = {
        {QStringLiteral("Id"), ColumnType::Long},
        {QStringLiteral("ParentId"), ColumnType::Long},
        {QStringLiteral("Name"), ColumnType::Text, 128},
        {QStringLiteral("Type"), ColumnType::Integer},
        {QStringLiteral("DateCreate"), ColumnType::DateTime},
        {QStringLiteral("DateUpdate"), ColumnType::DateTime},
        {QStringLiteral("Flags"), ColumnType::Long},
        {QStringLiteral("LvProp"), ColumnType::Memo},
    };
    const TableLayout catalog = layoutOf(QStringLiteral("MSysObjects"), catalogColumns, true,
                                         {0x04, 0x04, 0x0a, 0x03, 0x08, 0x08, 0x04, kOleCode});
    const double created = 46000.5;
    std::vector<std::vector<Field>> catalogRows;
    catalogRows.push_back({std::int64_t{2}, std::int64_t{0}, QStringLiteral("MSysObjects"), std::int64_t{1}, created,
                           created, std::int64_t{static_cast<std::int32_t>(0x80000002u)}, std::monostate{}});
    for (std::size_t i = 0; i < tables.size(); ++i)
        catalogRows.push_back({std::int64_t{tdefPages[i]}, std::int64_t{0}, tables[i].name, std::int64_t{1}, created,
                               created, std::int64_t{0}, std::monostate{}});
    placed.insert(placed.begin(), placeTable(catalog, catalogRows, 2));

    writeMaps(placed);

    Bytes file;
    file.reserve(pages_.size() * g_.pageSize);
    for (const Bytes& p : pages_) file.insert(file.end(), p.begin(), p.end());
    return file;
}

}  // namespace

void writeDatabase(const QString& path, const std::vector<TableSpec>& tables, Format format)
{
    Writer w(format);
    const Bytes bytes = w.build(tables);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail(QStringLiteral("Не удаётся создать файл %1: %2").arg(path, file.errorString()));
    if (file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()) ||
        !file.commit())
        fail(QStringLiteral("Не удаётся записать файл %1: %2").arg(path, file.errorString()));
}

}  // namespace kpi::jet
