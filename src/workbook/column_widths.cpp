#include "workbook/column_widths.h"

#include "xls/bytes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kpi::workbook {
namespace {

using xls::rt::BoundSheet;
using xls::rt::ColInfo;
constexpr int MaxColumns = 256;

int exportedUnits(int twips, int charTwips)
{
    return int(std::floor((twips + 0.5) * 256 / charTwips));
}
int importedTwips(int units, int charTwips)
{
    return int(double(units) * charTwips / 256 - 0.5);
}

// The COLINFO widths of the worksheet whose BOF is the record at first.
std::vector<ColumnWidth> sheetWidths(const xls::RecordList& records, std::size_t first)
{
    std::vector<ColumnWidth> widths;
    int depth = 0;  // a chart inside the sheet has a substream of its own
    for (std::size_t i = first; i < records.size(); ++i) {
        const xls::Record r = records[i];
        if (r.type() == xls::rt::Bof)
            ++depth;
        else if (r.type() == xls::rt::Eof && --depth == 0)
            break;
        else if (depth == 1 && r.type() == ColInfo && r.data().size() >= 6) {
            const int firstCol = xls::get16(r.data(), 0) + 1;
            const int lastCol = std::min(int(xls::get16(r.data(), 2)) + 1, MaxColumns);
            if (firstCol <= lastCol) widths.push_back({firstCol, lastCol, xls::get16(r.data(), 4)});
        }
    }
    return widths;
}

}  // namespace

std::vector<std::vector<ColumnWidth>> columnWidthsOf(const xls::RecordStream& stream)
{
    const xls::RecordList records = stream.records();
    std::vector<std::vector<ColumnWidth>> sheets;
    for (const xls::Record& sheet : records) {
        if (sheet.type() != BoundSheet) continue;
        sheets.emplace_back();
        if (sheet.data().size() < 6 || sheet.data()[5] != 0) continue;  // a chart, macro or dialog sheet
        const qsizetype start = xls::get32(sheet.data(), 0);
        const auto bof = std::find_if(records.begin(), records.end(),
                                      [&](const xls::Record& r) { return stream.offsetOf(r) == start; });
        if (bof != records.end() && bof->type() == xls::rt::Bof)
            sheets.back() = sheetWidths(records, std::size_t(bof - records.begin()));
    }
    return sheets;
}

int twipsForUnits(int units, int charTwips)
{
    // The export's formula rises with the twips: the smallest twips that reach units, or the
    // one below it where that overshoots by more.
    int twips = std::max(0, int(std::ceil(double(units) * charTwips / 256 - 0.5)));
    while (twips > 0 && exportedUnits(twips - 1, charTwips) >= units) --twips;
    while (exportedUnits(twips, charTwips) < units) ++twips;
    if (twips > 0 && units - exportedUnits(twips - 1, charTwips) < exportedUnits(twips, charTwips) - units) --twips;
    return twips;
}

int charTwipsOfImport(int units, int twips)
{
    int best = 0;
    for (int c = 1; c <= 4 * StandardCharTwips; ++c)
        if (importedTwips(units, c) == twips &&
            (best == 0 || std::abs(c - StandardCharTwips) < std::abs(best - StandardCharTwips)))
            best = c;
    return best;
}

int mm100ForTwips(int twips)
{
    return int(std::lround(twips * 127.0 / 72));
}

int excelUnitsForCharacters(double characters)
{
    return int(std::floor(256 * (7 * characters + 5) / 7));
}

}  // namespace kpi::workbook
