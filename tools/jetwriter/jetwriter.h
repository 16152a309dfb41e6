#pragma once
// Writes Jet (Access) database files: the fixtures of the tests, the sample installation and the
// benchmarks get their databases from here.
#include <QString>
#include <cstdint>
#include <variant>
#include <vector>

namespace kpi::jet {

enum class ColumnType { Text, Memo, Byte, Integer, Long, Single, Double, Currency, DateTime, Boolean };

struct Column {
    QString name;
    ColumnType type = ColumnType::Text;
    int size = 255;  // Text: maximum length in characters
    // Jet4 Text and Memo: Unicode compression, as Access 2000 and later store text by default.
    // A value is kept compressed where that makes it shorter; Jet3 ignores the flag.
    bool compressed = false;
};

// A field to write. Null is std::monostate. Text and Memo take QString; Byte, Integer, Long take
// std::int64_t; Single, Double and Currency take double; DateTime takes double (days since
// 30 December 1899, time as the fraction); Boolean takes bool.
using Field = std::variant<std::monostate, QString, std::int64_t, double, bool>;

struct TableSpec {
    QString name;
    std::vector<Column> columns;
    std::vector<std::vector<Field>> rows;
};

enum class Format { Jet4, Jet3 };  // Jet3 stores text in code page 1251

// Writes a complete database holding these tables. Throws std::runtime_error on failure: a value
// that does not suit its column (text longer than the column, a number outside its type, a value
// of another kind, text that code page 1251 cannot hold in Jet3), a row longer than a page, a
// table too large for one usage map (about 130 MB in Jet4, 32 MB in Jet3), or a file that cannot
// be written. The file at path is replaced only by a complete database; on failure it stays as
// it was.
void writeDatabase(const QString& path, const std::vector<TableSpec>& tables, Format format = Format::Jet4);

// Parses the text description (see README.md beside this file). Throws std::runtime_error
// with the line number on a bad line.
std::vector<TableSpec> parseDescription(const QString& text);

}  // namespace kpi::jet
