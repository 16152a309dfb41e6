#pragma once
// The KPI workbook's file names and the header of its first sheet: one entry per header cell
// group, in the order the header is built. Rows 1 and 2 are the header; data begin at row 3.
#include "workbook/spreadsheet.h"

#include <QString>
#include <array>

namespace kpi::workbook::layout {

// The workbook a report run looks for (the first match in a folder, by name).
inline const QString FilePattern = QStringLiteral("Формуляр по КПЭ доставки*.xls");
inline const QString FileStem = QStringLiteral("Формуляр по КПЭ доставки");
inline const QString FileExtension = QStringLiteral(".xls");
// The name a new workbook is saved under in the program folder.
inline QString newFileName() { return FileStem + FileExtension; }
// The name a report run saves under: the report date as text (in the user's short format).
inline QString datedFileName(const QString& dateText) { return FileStem + QStringLiteral("_") + dateText + FileExtension; }

constexpr int HeaderRows = 2;
constexpr int FirstDataRow = 3;
constexpr int ColumnCount = 57;
constexpr int FilterLastColumn = 55;  // filter buttons on columns 1..55
constexpr int CompartmentCount = 15;

// Palette indexes of the header's fills.
constexpr int Grey = 48;       // 150, 150, 150
constexpr int LightGrey = 15;  // 192, 192, 192

// One header entry: a single column, or a group of 15 compartment columns. Its text stands in
// the head cell of its merged range (row 1); a group's row 2 holds the compartment numbers
// 1..15. The fill covers row 1 of a single column (the head of its merged cell) and both rows
// of a group.
struct HeaderEntry {
    int firstCol;
    int lastCol;
    const char* letters;  // "A", "F:T"
    const char* text;     // UTF-8
    Range merged;
    double width;  // characters of the standard font, each column
    int fill;      // palette index
    int fillRows;  // 1 or 2
    bool bold;
    bool isGroup() const { return lastCol > firstCol; }
};

inline constexpr std::array<HeaderEntry, 15> Header{{
    {1, 1, "A", "Дата", {1, 1, 2, 1}, 11, Grey, 1, false},
    {2, 2, "B", "День нед.", {1, 2, 2, 2}, 5, Grey, 1, false},
    {3, 3, "C", "Нед.", {1, 3, 2, 3}, 5, Grey, 1, false},
    {4, 4, "D", "Мес.", {1, 4, 2, 4}, 5, Grey, 1, false},
    {5, 5, "E", "Бензовоз", {1, 5, 2, 5}, 15, Grey, 1, false},
    {6, 20, "F:T", "Объем, литр", {1, 6, 1, 20}, 7, LightGrey, 2, false},
    {21, 21, "U", "Общ., литр", {1, 21, 2, 21}, 8, Grey, 1, false},
    {22, 36, "V:AJ", "АЗС", {1, 22, 1, 36}, 7, LightGrey, 2, false},
    {37, 37, "AK", "Пробег, км", {1, 37, 2, 37}, 8, Grey, 1, false},
    {38, 38, "AL", "Время дост.", {1, 38, 2, 38}, 8, Grey, 1, false},
    {39, 39, "AM", "Сли-вы", {1, 39, 2, 39}, 5, Grey, 1, false},
    {40, 54, "AN:BB", "Вид н/продукта", {1, 40, 1, 54}, 7, LightGrey, 2, false},
    {55, 55, "BC", "Сме-на", {1, 55, 2, 55}, 5, Grey, 1, false},
    {56, 56, "BD", "Тн*км", {1, 56, 2, 56}, 8, Grey, 1, true},
    {57, 57, "BE", "Км/куб.м", {1, 57, 2, 57}, 8, Grey, 1, true},
}};

}  // namespace kpi::workbook::layout
