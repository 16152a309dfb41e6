#pragma once
// The KPI workbook's file names and the header of its first sheet: one entry per header cell
// group, in the order the header is built. Rows 1 and 2 are the header; data begin at row 3.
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

// One header entry. A single column (firstCol == lastCol) has its text in row 1 merged over
// rows 1 and 2, filled in row 1. A group of compartment columns has its text merged over row 1
// of the group, the compartment numbers 1..15 in row 2, and its fill over both rows.
struct HeaderEntry {
    int firstCol;
    int lastCol;
    const char* letters;  // "A", "F:T"
    const char* text;     // UTF-8
    double width;         // characters of the standard font, each column
    int fill;             // palette index
    bool bold;
    bool isGroup() const { return lastCol > firstCol; }
};

inline constexpr std::array<HeaderEntry, 15> Header{{
    {1, 1, "A", "Дата", 11, Grey, false},
    {2, 2, "B", "День нед.", 5, Grey, false},
    {3, 3, "C", "Нед.", 5, Grey, false},
    {4, 4, "D", "Мес.", 5, Grey, false},
    {5, 5, "E", "Бензовоз", 15, Grey, false},
    {6, 20, "F:T", "Объем, литр", 7, LightGrey, false},
    {21, 21, "U", "Общ., литр", 8, Grey, false},
    {22, 36, "V:AJ", "АЗС", 7, LightGrey, false},
    {37, 37, "AK", "Пробег, км", 8, Grey, false},
    {38, 38, "AL", "Время дост.", 8, Grey, false},
    {39, 39, "AM", "Сли-вы", 5, Grey, false},
    {40, 54, "AN:BB", "Вид н/продукта", 7, LightGrey, false},
    {55, 55, "BC", "Сме-на", 5, Grey, false},
    {56, 56, "BD", "Тн*км", 8, Grey, true},
    {57, 57, "BE", "Км/куб.м", 8, Grey, true},
}};

}  // namespace kpi::workbook::layout
