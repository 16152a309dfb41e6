#pragma once
// The KPI workbook's file names and the columns of its first sheet: the columns of a data row,
// and the header over them, one entry per header cell group in the order the header is built.
// Rows 1 and 2 are the header; data begin at row 3.
#include "workbook/spreadsheet.h"

#include <QString>
#include <array>

namespace kpi::report::layout {

using workbook::Range;

// The workbook a report run looks for in a folder.
inline const QString FilePattern = QStringLiteral("Формуляр по КПЭ доставки*.xls");
inline const QString FileStem = QStringLiteral("Формуляр по КПЭ доставки");
inline const QString FileExtension = QStringLiteral(".xls");
// The name a new workbook is saved under in the program folder.
inline QString newFileName()
{
    return FileStem + FileExtension;
}
// The name a report run saves under: the report date as text (in the user's short format).
inline QString datedFileName(const QString& dateText)
{
    return FileStem + QStringLiteral("_") + dateText + FileExtension;
}

constexpr int HeaderRows = 2;
constexpr int FirstDataRow = 3;

// A tanker's compartments: the volume, station and product groups have a column for each.
constexpr int CompartmentCount = 15;

// The columns of a row, counted from 1.
namespace column {
constexpr int Date = 1, Weekday = 2, Week = 3, Month = 4, Tanker = 5;
constexpr int FirstVolume = 6, LastVolume = FirstVolume + CompartmentCount - 1;  // litres per compartment
constexpr int Total = LastVolume + 1;                                            // litres
constexpr int FirstStation = Total + 1, LastStation = FirstStation + CompartmentCount - 1;
constexpr int Mileage = LastStation + 1, Time = Mileage + 1, Drops = Time + 1;
constexpr int FirstProduct = Drops + 1, LastProduct = FirstProduct + CompartmentCount - 1;
constexpr int Shift = LastProduct + 1, TonneKm = Shift + 1, KmPerM3 = TonneKm + 1;
}  // namespace column

constexpr int ColumnCount = column::KmPerM3;
constexpr int FilterLastColumn = column::Shift;  // filter buttons on columns 1..Shift

// Palette indexes of the header's fills.
constexpr int Grey = 48;       // 150, 150, 150
constexpr int LightGrey = 15;  // 192, 192, 192

// One header entry: a single column, or a group of compartment columns. A single column's text
// stands in its cell merged over both header rows, with the fill on row 1; a group's text in
// row 1 merged over the group, with the compartment numbers 1..CompartmentCount in row 2 and
// the fill on both rows.
struct HeaderEntry {
    int firstCol;
    int lastCol;
    const char* text;  // UTF-8
    double width;      // characters of the standard font, each column
    int fill;          // palette index
    bool bold;
    bool isGroup() const { return lastCol > firstCol; }
    Range merged() const
    {
        return isGroup() ? Range{1, firstCol, 1, lastCol} : Range{1, firstCol, HeaderRows, firstCol};
    }
    int fillRows() const { return isGroup() ? HeaderRows : 1; }
};

inline constexpr std::array<HeaderEntry, 15> Header{{
    {column::Date, column::Date, "Дата", 11, Grey, false},
    {column::Weekday, column::Weekday, "День нед.", 5, Grey, false},
    {column::Week, column::Week, "Нед.", 5, Grey, false},
    {column::Month, column::Month, "Мес.", 5, Grey, false},
    {column::Tanker, column::Tanker, "Бензовоз", 15, Grey, false},
    {column::FirstVolume, column::LastVolume, "Объем, литр", 7, LightGrey, false},
    {column::Total, column::Total, "Общ., литр", 8, Grey, false},
    {column::FirstStation, column::LastStation, "АЗС", 7, LightGrey, false},
    {column::Mileage, column::Mileage, "Пробег, км", 8, Grey, false},
    {column::Time, column::Time, "Время дост.", 8, Grey, false},
    {column::Drops, column::Drops, "Сли-вы", 5, Grey, false},
    {column::FirstProduct, column::LastProduct, "Вид н/продукта", 7, LightGrey, false},
    {column::Shift, column::Shift, "Сме-на", 5, Grey, false},
    {column::TonneKm, column::TonneKm, "Тн*км", 8, Grey, true},
    {column::KmPerM3, column::KmPerM3, "Км/куб.м", 8, Grey, true},
}};

static_assert(ColumnCount == 57 && FilterLastColumn == 55, "the sheet's 57 columns, filter buttons on 1..55");

}  // namespace kpi::report::layout
