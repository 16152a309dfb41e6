// kpi-jetread: reads tables of a Jet database with libmdb and writes them to stdout in the form
// of jetread_format.h. It runs as a child of the program, so that libmdb failing on a damaged
// file (it can crash) never takes the program down.
//
//   kpi-jetread <file> [table ...]
//
// Always writes the catalog, then every table named that it holds (names ignore letter case),
// rows in stored order.
#include "store/jetread_format.h"

// glib first: mdbtools.h includes it inside extern "C", where its C++ templates cannot live.
#include <glib.h>
#include <mdbtools.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Exported by libmdb 1.0 but missing from its header.
extern "C" char* mdb_numeric_to_string(MdbHandle* mdb, int start, int scale, int prec);

namespace {

using namespace kpi::store::jetread;

constexpr unsigned kOffsetMask = 0x1fff;  // the flags of a row's offset live in its top bits

class Output {
public:
    Output() { buffer_.reserve(1 << 20); }
    // libmdb prints some complaints on stdout (a hex dump of a property block it does not know),
    // which would break the stream: the stream keeps stdout's descriptor for itself, and what
    // else is printed there goes to stderr.
    void takeStdout() {
        const int fd = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
        FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "wb");
        if (file && ::dup2(2, 1) >= 0) file_ = file;
    }
    void bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const char*>(data);
        buffer_.append(p, size);
        if (buffer_.size() >= (1 << 20)) flush();
    }
    void tag(std::uint8_t t) { bytes(&t, 1); }
    void u32(std::uint32_t v) {
        unsigned char b[4];
        for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
        bytes(b, 4);
    }
    void i64(std::int64_t v) {
        unsigned char b[8];
        const auto u = static_cast<std::uint64_t>(v);
        for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(u >> (8 * i));
        bytes(b, 8);
    }
    void f64(double d) {
        std::uint64_t u;
        std::memcpy(&u, &d, 8);
        i64(static_cast<std::int64_t>(u));
    }
    void text(const char* s, std::size_t n) {
        u32(static_cast<std::uint32_t>(n));
        bytes(s, n);
    }
    void text(const std::string& s) { text(s.data(), s.size()); }
    void flush() {
        if (!buffer_.empty()) std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
        buffer_.clear();
    }
    // Everything written reaches the descriptor; false when it could not.
    bool finish() {
        flush();
        return std::fflush(file_) == 0;
    }

private:
    std::string buffer_;
    FILE* file_ = stdout;
};

Output out;

[[noreturn]] void fail(Failure number, const std::string& text) {
    out.tag(kFailure);
    out.u32(number);
    out.text(text);
    out.finish();
    std::exit(2);
}

std::int64_t readSigned(const unsigned char* p, int size) {
    std::uint64_t u = 0;
    for (int i = 0; i < size; ++i) u |= std::uint64_t(p[i]) << (8 * i);
    if (size < 8 && (u >> (8 * size - 1)) & 1) u |= ~std::uint64_t(0) << (8 * size);  // sign
    return static_cast<std::int64_t>(u);
}

double readDouble(const unsigned char* p) {
    double d;
    std::memcpy(&d, p, 8);
    return d;
}

// A Single as the double of its shortest decimal form, as the program shows it: 0.1 stays 0.1.
double singleAsDouble(const unsigned char* p) {
    float f;
    std::memcpy(&f, p, 4);
    char text[64];
    auto r = std::to_chars(text, text + sizeof text - 1, f);
    *r.ptr = '\0';
    return std::strtod(text, nullptr);
}

// The size of a fixed column's value; a shorter field means a damaged row.
int fixedSize(int type) {
    switch (type) {
    case MDB_BYTE: return 1;
    case MDB_INT: return 2;
    case MDB_LONGINT: case MDB_COMPLEX: case MDB_FLOAT: return 4;
    case MDB_MONEY: case MDB_DOUBLE: case MDB_DATETIME: return 8;
    case MDB_REPID: return 16;
    case MDB_NUMERIC: return 17;
    default: return 0;
    }
}

std::uint32_t readU32(const unsigned char* p) { return static_cast<std::uint32_t>(readSigned(p, 4)); }

// Text bytes as stored (UCS-2 or compressed in Jet 4, the code page in Jet 3) to UTF-8.
void writeText(MdbHandle* mdb, const unsigned char* bytes, std::size_t size) {
    static std::vector<char> text;
    text.resize(size * 3 + 16);  // UTF-8 takes at most three bytes for each stored byte
    const int n = mdb_unicode2ascii(mdb, reinterpret_cast<const char*>(bytes), size, text.data(), text.size());
    out.tag(kText);
    out.text(text.data(), std::size_t(n));
}

// A memo's text: in the row, on one long-value page, or on a chain of them. libmdb's own
// reader cuts memos at its bind size and turns an unreadable page into "", so it is done here.
void writeMemo(MdbHandle* mdb, const MdbTableDef* table, const MdbField& f) {
    const std::string damaged = std::string("bad memo in table ") + table->name;
    if (f.siz == 0) return writeText(mdb, nullptr, 0);
    if (f.siz < MDB_MEMO_OVERHEAD) fail(kDamaged, damaged);
    const unsigned char* p = mdb->pg_buf + f.start;
    const std::uint32_t header = readU32(p), length = header & 0x3fffffff;
    if (header & 0x80000000)  // in the row
        return writeText(mdb, p + MDB_MEMO_OVERHEAD, std::min<std::size_t>(length, f.siz - MDB_MEMO_OVERHEAD));
    std::string bytes;
    int pgRow = int(readU32(p + 4));
    const bool onePage = header & 0x40000000;
    if (!onePage && (header & 0xff000000)) fail(kDamaged, damaged);
    do {
        void* buf = nullptr;
        int start = 0;
        size_t size = 0;
        if (mdb_find_pg_row(mdb, pgRow, &buf, &start, &size) != 0) fail(kDamaged, damaged);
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
    writeText(mdb, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

void writeField(MdbHandle* mdb, MdbTableDef* table, MdbColumn* col, const MdbField& f) {
    const int type = col->col_type;
    if (type == MDB_BOOL) {  // kept in the null bitmap: a set bit is True, never Null
        out.tag(kBoolean);
        out.tag(f.is_null ? 0 : 1);
        return;
    }
    if (f.is_null) {
        out.tag(kNull);
        return;
    }
    // libmdb takes the field offsets of a damaged row as they stand: a field must lie in its page.
    if (f.start < 0 || f.siz < 0 || f.start + std::int64_t(f.siz) > std::int64_t(mdb->fmt->pg_size))
        fail(kDamaged, std::string("field outside its page in table ") + table->name);
    const auto* p = mdb->pg_buf + f.start;
    if (f.siz < fixedSize(type)) fail(kDamaged, std::string("field too short in table ") + table->name);
    switch (type) {
    case MDB_BYTE: out.tag(kInteger); out.i64(p[0]); return;
    case MDB_INT: out.tag(kInteger); out.i64(readSigned(p, 2)); return;
    case MDB_LONGINT: case MDB_COMPLEX: out.tag(kInteger); out.i64(readSigned(p, 4)); return;
    case MDB_MONEY: out.tag(kDouble); out.f64(double(readSigned(p, 8)) / 10000.0); return;
    case MDB_FLOAT: out.tag(kDouble); out.f64(singleAsDouble(p)); return;
    case MDB_DOUBLE: out.tag(kDouble); out.f64(readDouble(p)); return;
    case MDB_DATETIME: out.tag(kDate); out.f64(readDouble(p)); return;
    case MDB_TEXT: writeText(mdb, p, std::size_t(f.siz)); return;
    case MDB_MEMO: writeMemo(mdb, table, f); return;
    case MDB_NUMERIC: {
        char* s = mdb_numeric_to_string(mdb, f.start, col->col_scale, col->col_prec);
        out.tag(kDouble);
        out.f64(std::strtod(s, nullptr));
        g_free(s);
        return;
    }
    case MDB_REPID: {
        char* s = mdb_col_to_string(mdb, mdb->pg_buf, f.start, type, f.siz);
        out.tag(kText);
        out.text(s, std::strlen(s));
        g_free(s);
        return;
    }
    default:  // binary and OLE fields: the program reads none of them
        out.tag(kNull);
        return;
    }
}

MdbTableDef* readDefinition(MdbCatalogEntry* entry) {
    MdbTableDef* table = mdb_read_table(entry);
    if (!table) fail(kDamaged, std::string("cannot read the definition of table ") + entry->object_name);
    // A usage-map pointer that leads to an empty row leaves no map, and libmdb crashes walking
    // the table's pages without one.
    if (!table->usage_map || table->map_sz == 0)
        fail(kDamaged, std::string("no usage map for table ") + entry->object_name);
    if (!mdb_read_columns(table)) fail(kDamaged, std::string("cannot read the columns of table ") + entry->object_name);
    return table;
}

MdbColumn* column(MdbTableDef* table, unsigned i) { return static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i)); }

// Walks every row of a table in stored order, writing each when asked to.
void readRows(MdbHandle* mdb, MdbTableDef* table, bool write) {
    std::vector<MdbField> fields(table->num_cols ? table->num_cols : 1);
    unsigned rows = 0;
    mdb_rewind_table(table);
    while (mdb_fetch_row(table)) {
        // A table yields no more rows than its definition records: more come from pages that are
        // not its own or from one page walked again (a damaged usage map), any number of them.
        if (rows == table->num_rows)
            fail(kDamaged, std::string("table ") + table->name + " holds more than the " +
                               std::to_string(table->num_rows) + " rows it records");
        // mdb_fetch_row leaves the row's page in pg_buf; split the row again to see each field's
        // Null flag and bytes (bound columns cannot tell Null from "").
        int start = 0;
        size_t size = 0;
        if (mdb_find_row(mdb, int(table->cur_row) - 1, &start, &size) != 0)
            fail(kDamaged, std::string("bad row offset in table ") + table->name);
        if (mdb_crack_row(table, int(start & kOffsetMask), size, fields.data()) < 0)
            fail(kDamaged, std::string("bad row in table ") + table->name);
        if (write) {
            out.tag(kRow);
            for (unsigned i = 0; i < table->num_cols; ++i) writeField(mdb, table, column(table, i), fields[i]);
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

void writeTable(MdbCatalogEntry* entry) {
    MdbTableDef* table = readDefinition(entry);
    out.tag(kTable);
    out.text(entry->object_name, std::strlen(entry->object_name));
    out.u32(table->num_cols);
    for (unsigned i = 0; i < table->num_cols; ++i) out.text(column(table, i)->name, std::strlen(column(table, i)->name));
    readRows(entry->mdb, table, true);
    out.tag(kTableEnd);
    mdb_free_tabledef(table);
}

// mdb_read_catalog keeps the rows it could read: make sure the catalog table lost none, or
// tables would seem missing from a damaged file. Its definition is on page 2, as libmdb has it.
void checkCatalog(MdbHandle* mdb) {
    MdbCatalogEntry catalog {};
    catalog.mdb = mdb;
    catalog.object_type = MDB_TABLE;
    catalog.table_pg = 2;
    std::snprintf(catalog.object_name, sizeof catalog.object_name, "%s", "MSysObjects");
    MdbTableDef* table = readDefinition(&catalog);
    readRows(mdb, table, false);
    mdb_free_tabledef(table);
}

// Checks what libmdb does not: that the file is there, is a Jet file, and is whole pages.
void checkFile(const char* path) {
    struct stat st {};
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) fail(kMissingFile, path);
    FILE* f = std::fopen(path, "rb");
    if (!f) fail(kUnreadable, path);
    unsigned char head[0x15] = {};
    const std::size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (st.st_size == 0) fail(kDamaged, "the file is empty");
    if (n < sizeof head) fail(kNotJet, "too short for a Jet header");
    if (head[0] != 0 || (std::memcmp(head + 4, "Standard Jet DB", 16) != 0 &&
                         std::memcmp(head + 4, "Standard ACE DB", 16) != 0))
        fail(kNotJet, "no Jet signature");
    const int version = head[0x14];
    if (version > MDB_VER_ACCDB_2019) fail(kNotJet, "unknown Jet version");
    const long page = version == MDB_VER_JET3 ? 2048 : 4096;  // Jet 3 pages are 2 KiB, later ones 4 KiB
    if (st.st_size % page != 0) fail(kDamaged, "the file is not a whole number of pages (truncated)");
}

MdbHandle* openDatabase(const char* path) {
    MdbHandle* mdb = mdb_open(path, MDB_NOFLAGS);
    if (!mdb) fail(kNotJet, "libmdb does not recognise the file");
    // The suite's Jet 3 files hold Russian text; a header without a code page would otherwise
    // be read as Western European.
    if (IS_JET3(mdb) && mdb->f->code_page == 0 && !std::getenv("MDB_JET3_CHARSET")) {
        mdb_close(mdb);
        setenv("MDB_JET3_CHARSET", "CP1251", 1);
        mdb = mdb_open(path, MDB_NOFLAGS);
        if (!mdb) fail(kNotJet, "libmdb does not recognise the file");
    }
    return mdb;
}

}  // namespace

int main(int argc, char** argv) {
    out.takeStdout();
    if (argc < 2) fail(kUsage, "usage: kpi-jetread <file> [table ...]");
    // Settings of libmdb that would change what is read: text must come out as UTF-8 and the
    // file must be the one named, not one found along a search path.
    unsetenv("MDBICONV");
    unsetenv("MDBPATH");

    out.bytes(kMagic, sizeof kMagic);
    const char* path = argv[1];
    checkFile(path);
    MdbHandle* mdb = openDatabase(path);
    if (!mdb_read_catalog(mdb, MDB_TABLE)) fail(kDamaged, "cannot read the catalog");
    checkCatalog(mdb);

    std::vector<MdbCatalogEntry*> tables;
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type == MDB_TABLE && mdb_is_user_table(entry)) tables.push_back(entry);
    }
    out.tag(kCatalog);
    out.u32(static_cast<std::uint32_t>(tables.size()));
    for (auto* entry : tables) out.text(entry->object_name, std::strlen(entry->object_name));

    for (int a = 2; a < argc; ++a) {
        MdbCatalogEntry* found = nullptr;
        for (auto* entry : tables)
            if (!found && strcasecmp(entry->object_name, argv[a]) == 0) found = entry;
        if (found) writeTable(found);
    }
    out.tag(kDone);
    const bool written = out.finish();
    mdb_close(mdb);
    return written ? 0 : 3;
}
