#include "store/jetread.h"

#include "store/jetread_format.h"

// glib first: mdbtools.h includes it inside extern "C", where its C++ templates cannot live.
#include <glib.h>
#include <mdbtools.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>
#include <sys/stat.h>

// Exported by libmdb 1.0 but missing from its header.
extern "C" char* mdb_numeric_to_string(MdbHandle* mdb, int start, int scale, int prec);

namespace kpi::store::jetread {

namespace {

constexpr unsigned kOffsetMask = 0x1fff;  // the flags of a row's offset live in its top bits

// What ends a read early: written to the stream as its last record.
struct Failed {
    Failure number;
    std::string text;
};

[[noreturn]] void fail(Failure number, const std::string& text)
{
    throw Failed{number, text};
}

struct CloseHandle {
    void operator()(MdbHandle* mdb) const { mdb_close(mdb); }
};
using Handle = std::unique_ptr<MdbHandle, CloseHandle>;

struct FreeTable {
    void operator()(MdbTableDef* table) const { mdb_free_tabledef(table); }
};
using TableDef = std::unique_ptr<MdbTableDef, FreeTable>;

class Output {
public:
    explicit Output(std::FILE* file) : file_(file) { buffer_.reserve(1 << 20); }
    void bytes(const void* data, std::size_t size)
    {
        buffer_.append(static_cast<const char*>(data), size);
        spill();
    }
    void tag(std::uint8_t t) { bytes(&t, 1); }
    void u32(std::uint32_t v) { number(v, 4); }
    void i64(std::int64_t v) { number(static_cast<std::uint64_t>(v), 8); }
    void f64(double d)
    {
        std::uint64_t u;
        std::memcpy(&u, &d, 8);
        number(u, 8);
    }
    void text(const char* s, std::size_t n)
    {
        u32(static_cast<std::uint32_t>(n));
        bytes(s, n);
    }
    void text(const std::string& s) { text(s.data(), s.size()); }
    // Everything written reaches the stream; false when it could not.
    bool finish()
    {
        flush();
        return std::fflush(file_) == 0;
    }

private:
    void number(std::uint64_t v, int size)
    {
        appendLittle(buffer_, v, size);
        spill();
    }
    // The stream is written a mebibyte at a time.
    void spill()
    {
        if (buffer_.size() >= (1 << 20)) flush();
    }
    void flush()
    {
        if (!buffer_.empty()) std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
        buffer_.clear();
    }

    std::string buffer_;
    std::FILE* file_;
};

// Jet keeps its numbers little-endian, as the stream does.
std::int64_t readSigned(const unsigned char* p, int size)
{
    std::uint64_t u = readLittle(p, size);
    if (size < 8 && (u >> (8 * size - 1)) & 1) u |= ~std::uint64_t(0) << (8 * size);  // sign
    return static_cast<std::int64_t>(u);
}

std::uint32_t readU32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(readLittle(p, 4));
}

double readDouble(const unsigned char* p)
{
    double d;
    std::memcpy(&d, p, 8);
    return d;
}

// A Single as the double of its shortest decimal form, as the program shows it: 0.1 stays 0.1.
double singleAsDouble(const unsigned char* p)
{
    float f;
    std::memcpy(&f, p, 4);
    char text[64];
    auto r = std::to_chars(text, text + sizeof text - 1, f);
    *r.ptr = '\0';
    return std::strtod(text, nullptr);
}

// The size of a fixed column's value; a shorter field means a damaged row.
int fixedSize(int type)
{
    switch (type) {
    case MDB_BYTE: return 1;
    case MDB_INT: return 2;
    case MDB_LONGINT:
    case MDB_COMPLEX:
    case MDB_FLOAT: return 4;
    case MDB_MONEY:
    case MDB_DOUBLE:
    case MDB_DATETIME: return 8;
    case MDB_REPID: return 16;
    case MDB_NUMERIC: return 17;
    default: return 0;
    }
}

TableDef readDefinition(MdbCatalogEntry* entry)
{
    TableDef table(mdb_read_table(entry));
    if (!table) fail(kDamaged, std::string("cannot read the definition of table ") + entry->object_name);
    // A usage-map pointer that leads to an empty row leaves no map, and libmdb crashes walking
    // the table's pages without one.
    if (!table->usage_map || table->map_sz == 0)
        fail(kDamaged, std::string("no usage map for table ") + entry->object_name);
    if (!mdb_read_columns(table.get()))
        fail(kDamaged, std::string("cannot read the columns of table ") + entry->object_name);
    return table;
}

MdbColumn* column(MdbTableDef* table, unsigned i)
{
    return static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
}

// Checks what libmdb does not: that the file is there, is a Jet file, and is whole pages.
void checkFile(const char* path)
{
    struct stat st {};
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) fail(kMissingFile, path);
    std::FILE* f = std::fopen(path, "rb");
    if (!f) fail(kUnreadable, path);
    unsigned char head[0x15] = {};
    const std::size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (st.st_size == 0) fail(kDamaged, "the file is empty");
    if (n < sizeof head) fail(kNotJet, "too short for a Jet header");
    if (head[0] != 0 ||
        (std::memcmp(head + 4, "Standard Jet DB", 16) != 0 && std::memcmp(head + 4, "Standard ACE DB", 16) != 0))
        fail(kNotJet, "no Jet signature");
    const int version = head[0x14];
    if (version > MDB_VER_ACCDB_2019) fail(kNotJet, "unknown Jet version");
    const long page = version == MDB_VER_JET3 ? 2048 : 4096;  // Jet 3 pages are 2 KiB, later ones 4 KiB
    if (st.st_size % page != 0) fail(kDamaged, "the file is not a whole number of pages (truncated)");
}

Handle openDatabase(const char* path)
{
    Handle mdb(mdb_open(path, MDB_NOFLAGS));
    if (!mdb) fail(kNotJet, "libmdb does not recognise the file");
    // The suite's Jet 3 files hold Russian text; a header without a code page would otherwise
    // be read as Western European.
    if (IS_JET3(mdb.get()) && mdb->f->code_page == 0 && !std::getenv("MDB_JET3_CHARSET")) {
        mdb.reset();
        setenv("MDB_JET3_CHARSET", "CP1251", 1);
        mdb.reset(mdb_open(path, MDB_NOFLAGS));
        if (!mdb) fail(kNotJet, "libmdb does not recognise the file");
    }
    return mdb;
}

// One database's tables to the stream.
class Reader {
public:
    Reader(MdbHandle* mdb, Output& out) : mdb_(mdb), out_(out) {}

    // mdb_read_catalog keeps the rows it could read: make sure the catalog table lost none, or
    // tables would seem missing from a damaged file. Its definition is on page 2, as libmdb has it.
    void checkCatalog()
    {
        MdbCatalogEntry catalog{};
        catalog.mdb = mdb_;
        catalog.object_type = MDB_TABLE;
        catalog.table_pg = 2;
        std::snprintf(catalog.object_name, sizeof catalog.object_name, "%s", "MSysObjects");
        readRows(readDefinition(&catalog).get(), false);
    }

    void writeTable(MdbCatalogEntry* entry)
    {
        const TableDef table = readDefinition(entry);
        out_.tag(kTable);
        out_.text(entry->object_name, std::strlen(entry->object_name));
        out_.u32(table->num_cols);
        for (unsigned i = 0; i < table->num_cols; ++i)
            out_.text(column(table.get(), i)->name, std::strlen(column(table.get(), i)->name));
        readRows(table.get(), true);
        out_.tag(kTableEnd);
    }

private:
    // Text bytes as stored (UCS-2 or compressed in Jet 4, the code page in Jet 3) to UTF-8.
    void writeText(const unsigned char* bytes, std::size_t size)
    {
        text_.resize(size * 3 + 16);  // UTF-8 takes at most three bytes for each stored byte
        const int n = mdb_unicode2ascii(mdb_, reinterpret_cast<const char*>(bytes), size, text_.data(), text_.size());
        out_.tag(kText);
        out_.text(text_.data(), std::size_t(n));
    }

    // A memo's text: in the row, on one long-value page, or on a chain of them. libmdb's own
    // reader cuts memos at its bind size and turns an unreadable page into "", so it is done here.
    void writeMemo(const MdbTableDef* table, const MdbField& f)
    {
        const std::string damaged = std::string("bad memo in table ") + table->name;
        if (f.siz == 0) return writeText(nullptr, 0);
        if (f.siz < MDB_MEMO_OVERHEAD) fail(kDamaged, damaged);
        const unsigned char* p = mdb_->pg_buf + f.start;
        const std::uint32_t header = readU32(p), length = header & 0x3fffffff;
        if (header & 0x80000000)  // in the row
            return writeText(p + MDB_MEMO_OVERHEAD, std::min<std::size_t>(length, f.siz - MDB_MEMO_OVERHEAD));
        std::string bytes;
        int pgRow = int(readU32(p + 4));
        const bool onePage = header & 0x40000000;
        if (!onePage && (header & 0xff000000)) fail(kDamaged, damaged);
        do {
            void* buf = nullptr;
            int start = 0;
            size_t size = 0;
            if (mdb_find_pg_row(mdb_, pgRow, &buf, &start, &size) != 0) fail(kDamaged, damaged);
            const auto* row = static_cast<const unsigned char*>(buf) + start;
            if (onePage) {
                bytes.assign(reinterpret_cast<const char*>(row), std::min<std::size_t>(size, length));
                break;
            }
            // Each page of a chain begins with the pointer to the next one (0 ends the chain).
            if (size <= 4 || bytes.size() + size - 4 > length) fail(kDamaged, damaged);
            bytes.append(reinterpret_cast<const char*>(row) + 4, size - 4);
            pgRow = int(readU32(row));
        } while (pgRow != 0);
        if (bytes.size() != length) fail(kDamaged, damaged);
        writeText(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    }

    void writeField(MdbTableDef* table, MdbColumn* col, const MdbField& f)
    {
        const int type = col->col_type;
        if (type == MDB_BOOL) {  // kept in the null bitmap: a set bit is True, never Null
            out_.tag(kBoolean);
            out_.tag(f.is_null ? 0 : 1);
            return;
        }
        if (f.is_null) {
            out_.tag(kNull);
            return;
        }
        // libmdb takes the field offsets of a damaged row as they stand: a field must lie in its page.
        if (f.start < 0 || f.siz < 0 || f.start + std::int64_t(f.siz) > std::int64_t(mdb_->fmt->pg_size))
            fail(kDamaged, std::string("field outside its page in table ") + table->name);
        const auto* p = mdb_->pg_buf + f.start;
        if (f.siz < fixedSize(type)) fail(kDamaged, std::string("field too short in table ") + table->name);
        switch (type) {
        case MDB_BYTE:
            out_.tag(kInteger);
            out_.i64(p[0]);
            return;
        case MDB_INT:
            out_.tag(kInteger);
            out_.i64(readSigned(p, 2));
            return;
        case MDB_LONGINT:
        case MDB_COMPLEX:
            out_.tag(kInteger);
            out_.i64(readSigned(p, 4));
            return;
        case MDB_MONEY:
            out_.tag(kDouble);
            out_.f64(double(readSigned(p, 8)) / 10000.0);
            return;
        case MDB_FLOAT:
            out_.tag(kDouble);
            out_.f64(singleAsDouble(p));
            return;
        case MDB_DOUBLE:
            out_.tag(kDouble);
            out_.f64(readDouble(p));
            return;
        case MDB_DATETIME:
            out_.tag(kDate);
            out_.f64(readDouble(p));
            return;
        case MDB_TEXT: writeText(p, std::size_t(f.siz)); return;
        case MDB_MEMO: writeMemo(table, f); return;
        case MDB_NUMERIC: {
            char* s = mdb_numeric_to_string(mdb_, f.start, col->col_scale, col->col_prec);
            out_.tag(kDouble);
            out_.f64(std::strtod(s, nullptr));
            g_free(s);
            return;
        }
        case MDB_REPID: {
            char* s = mdb_col_to_string(mdb_, mdb_->pg_buf, f.start, type, f.siz);
            out_.tag(kText);
            out_.text(s, std::strlen(s));
            g_free(s);
            return;
        }
        default:  // binary and OLE fields: the program reads none of them
            out_.tag(kNull);
            return;
        }
    }

    // Walks every row of a table in stored order, writing each when asked to.
    void readRows(MdbTableDef* table, bool write)
    {
        std::vector<MdbField> fields(table->num_cols ? table->num_cols : 1);
        unsigned rows = 0;
        mdb_rewind_table(table);
        while (mdb_fetch_row(table)) {
            // A table yields no more rows than its definition records: more come from pages that
            // are not its own or from one page walked again (a damaged usage map), any number of them.
            if (rows == table->num_rows)
                fail(kDamaged, std::string("table ") + table->name + " holds more than the " +
                                   std::to_string(table->num_rows) + " rows it records");
            // mdb_fetch_row leaves the row's page in pg_buf; split the row again to see each
            // field's Null flag and bytes (bound columns cannot tell Null from "").
            int start = 0;
            size_t size = 0;
            if (mdb_find_row(mdb_, int(table->cur_row) - 1, &start, &size) != 0)
                fail(kDamaged, std::string("bad row offset in table ") + table->name);
            if (mdb_crack_row(table, int(start & kOffsetMask), size, fields.data()) < 0)
                fail(kDamaged, std::string("bad row in table ") + table->name);
            if (write) {
                out_.tag(kRow);
                for (unsigned i = 0; i < table->num_cols; ++i) writeField(table, column(table, i), fields[i]);
            }
            ++rows;
        }
        // libmdb skips rows it cannot place and stops at pages it cannot read (a page beyond the
        // end of a cut file reads as zeros): a table that yields fewer rows than its definition
        // records has lost some.
        if (rows < table->num_rows)
            fail(kDamaged, std::string("table ") + table->name + " gave " + std::to_string(rows) + " of " +
                               std::to_string(table->num_rows) + " rows");
    }

    MdbHandle* mdb_;
    Output& out_;
    std::vector<char> text_;
};

void readTables(const std::vector<std::string>& arguments, Output& out)
{
    if (arguments.empty()) fail(kUsage, "usage: kpi-jetread <file> [table ...]");
    // Settings of libmdb that would change what is read: text must come out as UTF-8 and the
    // file must be the one named, not one found along a search path.
    unsetenv("MDBICONV");
    unsetenv("MDBPATH");

    const char* path = arguments[0].c_str();
    checkFile(path);
    const Handle mdb = openDatabase(path);
    if (!mdb_read_catalog(mdb.get(), MDB_TABLE)) fail(kDamaged, "cannot read the catalog");
    Reader reader(mdb.get(), out);
    reader.checkCatalog();

    std::vector<MdbCatalogEntry*> tables;
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type == MDB_TABLE && mdb_is_user_table(entry)) tables.push_back(entry);
    }
    out.tag(kCatalog);
    out.u32(static_cast<std::uint32_t>(tables.size()));
    for (auto* entry : tables) out.text(entry->object_name, std::strlen(entry->object_name));

    for (std::size_t a = 1; a < arguments.size(); ++a) {
        const auto found = std::find_if(tables.begin(), tables.end(), [&](MdbCatalogEntry* entry) {
            return strcasecmp(entry->object_name, arguments[a].c_str()) == 0;
        });
        if (found != tables.end()) reader.writeTable(*found);
    }
}

}  // namespace

Outcome read(const std::vector<std::string>& arguments, std::FILE* file)
{
    Output out(file);
    out.bytes(kMagic, sizeof kMagic);
    try {
        readTables(arguments, out);
    } catch (const Failed& failed) {
        out.tag(kFailure);
        out.u32(failed.number);
        out.text(failed.text);
        out.finish();
        return Outcome::Failed;
    }
    out.tag(kDone);
    return out.finish() ? Outcome::Read : Outcome::NotWritten;
}

}  // namespace kpi::store::jetread
