#include "seed_databases.h"

#include <QFile>

namespace fuzz {

using namespace kpi::jet;

std::vector<TableSpec> runTables(bool longMemos)
{
    TableSpec nast{"NAST",
                   {{"Param", ColumnType::Text, 50}, {"Znach", ColumnType::Text, 255}},
                   {{QString("URM"), QString("01")},
                    {QString("Data"), QString("21.12.2026")},
                    {QString("Formul"), std::monostate{}}}};
    TableSpec bdos{"Bdos",
                   {{"ID", ColumnType::Long},
                    {"Sokr", ColumnType::Text, 20, true},
                    {"Azs", ColumnType::Text, 80},
                    {"Data", ColumnType::DateTime},
                    {"Km", ColumnType::Single},
                    {"Prim", ColumnType::Memo, 255, true}},
                   {}};
    TableSpec bdos1{"Bdos1",
                    {{"ID", ColumnType::Long},
                     {"N", ColumnType::Byte},
                     {"K", ColumnType::Integer},
                     {"Sum", ColumnType::Currency},
                     {"V", ColumnType::Double},
                     {"Ok", ColumnType::Boolean}},
                    {}};
    const QString memo = longMemos ? QString("Рейс с заездом на склад. ").repeated(400) : QString("Рейс");
    for (int i = 0; i < 6; ++i) {
        bdos.rows.push_back({std::int64_t(i), QString("МАЗ-%1").arg(i), QString("АЗС №%1, Северная").arg(i),
                             46012.25 + i, 12.5 * i, i == 2 ? Field{} : Field{memo}});
        bdos1.rows.push_back(
            {std::int64_t(i), std::int64_t(200 + i), std::int64_t(-300 * i), 1234.5678 * i, 0.1 * i, i % 2 == 0});
    }
    TableSpec benz{
        "BENZ", {{"Sokr", ColumnType::Text, 20}, {"B", ColumnType::Text, 20}}, {{QString("МАЗ-1"), QString("Б-10")}}};
    TableSpec bboch{
        "BBOCH", {{"Bochka", ColumnType::Text, 20}, {"V1", ColumnType::Single}}, {{QString("Б-10"), 5000.0}}};
    TableSpec azs{
        "AZS", {{"Naim", ColumnType::Text, 80}, {"Km", ColumnType::Double}}, {{QString("АЗС №1, Северная"), 42.0}}};
    return {nast, bdos, bdos1, benz, bboch, azs};
}

std::vector<TableSpec> memoChain()
{
    TableSpec notes{"Bdos",
                    {{"ID", ColumnType::Long}, {"Prim", ColumnType::Memo}},
                    {{std::int64_t(1), QString("Длинное примечание ").repeated(600)}}};
    return {notes};
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

namespace {

constexpr qsizetype kJet4Page = 4096;

// Changes the byte at offset from what the sound file holds there to the value given.
bool changeByte(const QString& sound, const QString& path, qsizetype offset, char was, char value)
{
    QByteArray bytes = readFile(sound);
    if (bytes.size() <= offset || bytes[offset] != was) return false;
    bytes[offset] = value;
    return writeFile(path, bytes);
}

}  // namespace

bool damageFieldBeyondPage(const QString& sound, const QString& path)
{
    // Page 4 is NAST's data page (its TDEF is page 3); the row stored last in the page ends with
    // the first variable field's offset, the count of variable fields and the null mask: the
    // byte 4 before the page's end is that offset's high byte.
    const QByteArray bytes = readFile(sound);
    const qsizetype page = 4 * kJet4Page;
    if (bytes.size() < page + kJet4Page || bytes[page] != 0x01 || bytes[page + 4] != 3) return false;
    return changeByte(sound, path, page + kJet4Page - 4, 0x00, 0x04);
}

bool damageCatalogColumnType(const QString& sound, const QString& path)
{
    // In the catalog's definition (page 2), a column of type 7 (double) becomes a boolean.
    return changeByte(sound, path, 2 * kJet4Page + 0xf3, 0x07, 0x01);
}

bool damageUsageMapPointer(const QString& sound, const QString& path)
{
    // Bdos1's TDEF is page 7, BENZ's page 9; a Jet 4 TDEF holds its usage-map pointer at 55
    // (the row, then the page in three bytes). The pointer is turned to page 9, and the offset
    // of the row it names there is made that of an empty row.
    QByteArray bytes = readFile(sound);
    const qsizetype bdos1 = 7 * kJet4Page, benz = 9 * kJet4Page;
    if (bytes.size() < benz + kJet4Page || bytes[bdos1] != 0x02 || bytes[benz] != 0x02 || bytes[bdos1 + 56] != 1 ||
        bytes[benz + 24] != 1)
        return false;
    bytes[bdos1 + 56] = 9;
    bytes[benz + 24] = 0;
    return writeFile(path, bytes);
}

bool retypeFixedColumn(const QString& sound, const QString& path, int type)
{
    // Bdos1's TDEF is page 7 (NAST and Bdos come first, a TDEF and a data page each). With no
    // index, the column descriptors (25 bytes each: the type first, the column number at 5, the
    // size at 23) follow the 63-byte head. A column with room behind it in the row's fixed part
    // takes the new size: K (2 bytes at 5, 18 bytes follow) for NUMERIC, Sum (8 bytes at 7, 16
    // bytes to the end) for REPID.
    const int column = type == 0x10 ? 2 : 3, size = type == 0x10 ? 17 : 16;
    QByteArray bytes = readFile(sound);
    const qsizetype tdef = 7 * kJet4Page, at = tdef + 63 + 25 * column;
    if (bytes.size() < tdef + kJet4Page || bytes[tdef] != 0x02 || bytes[tdef + 51] != 0 || bytes[at + 5] != column ||
        (type != 0x10 && type != 0x0f))
        return false;
    bytes[at] = char(type);
    bytes[at + 23] = char(size);
    bytes[at + 24] = 0;
    return writeFile(path, bytes);
}

bool damageCatalogMapPointer(const QString& sound, const QString& path, Format format)
{
    const qsizetype at = format == Format::Jet4 ? 2 * kJet4Page + 55 : 2 * 2048 + 35;
    QByteArray bytes = readFile(sound);
    if (bytes.size() <= at) return false;
    bytes[at] = char(0xff);
    return writeFile(path, bytes);
}

}  // namespace fuzz
