#include "workbook/xls_sheet.h"

#include "common/error.h"
#include "workbook/column_widths.h"
#include "workbook/palette.h"
#include "workbook/sheet_limits.h"
#include "xls/error_values.h"

#include <map>
#include <utility>

namespace kpi::workbook {
namespace {

constexpr SheetLimits Limits{int(xls::SheetModel::RowLimit), int(xls::SheetModel::ColumnLimit)};
constexpr std::uint16_t DefaultXf = 15;
// BIFF8 palette entries start at 8: colour index 1 of the standard palette is entry 8.
constexpr int PaletteOffset = 7;
constexpr xls::BorderLine ThinLine{1, 8};  // thin, black

// The engine's refusal as this module's failure: what was to be done and why not.
template <class F>
auto engineCall(const QString& what, F&& f)
{
    try {
        return f();
    } catch (const kpi::Error& e) {
        QString reason = e.text();
        if (!reason.isEmpty()) reason[0] = reason[0].toLower();
        throw kpi::Error(kpi::err::SpreadsheetFailure, QStringLiteral("%1: %2.").arg(what, reason));
    }
}

Cell cellOf(const xls::CellContent& c)
{
    switch (c.kind == xls::CellKind::Formula ? c.result : c.kind) {
    case xls::CellKind::Number: return Cell::num(c.number);
    case xls::CellKind::Text: return c.text.isEmpty() ? Cell::empty() : Cell::str(c.text);
    case xls::CellKind::Boolean: return Cell::num(c.boolean ? 1 : 0);
    case xls::CellKind::Error: {
        // LibreOffice shows a code that names no error as #N/A.
        const QString name = xls::errorName(c.error);
        return Cell::str(name.isEmpty() ? QStringLiteral("#N/A") : name);
    }
    default: return Cell::empty();
    }
}

xls::CellRange cellRange(const Range& r)
{
    return {std::uint32_t(r.row1 - 1), std::uint32_t(r.row2 - 1), std::uint16_t(r.col1 - 1), std::uint16_t(r.col2 - 1)};
}

}  // namespace

// The number formats LibreOffice gives typed dates and times (keys made with no locale), as
// its export writes them.
class XlsSheet::Inputs {
public:
    explicit Inputs(xls::Globals& globals) : globals_(globals) {}

    xls::CellInput of(const Cell& value, std::uint16_t xf)
    {
        switch (value.kind) {
        case Cell::Kind::Empty: break;
        case Cell::Kind::Text:
            if (!value.text.isEmpty()) return xls::CellInput::textIn(value.text, xf);
            break;
        case Cell::Kind::Number: return xls::CellInput::numberIn(value.number, xf);
        case Cell::Kind::Date: return xls::CellInput::numberIn(value.number, dated(xf, value.kind, "dd\\.mm\\.yyyy"));
        case Cell::Kind::Time: return xls::CellInput::numberIn(value.number, dated(xf, value.kind, "hh:mm"));
        case Cell::Kind::DateTime:
            return xls::CellInput::numberIn(value.number, dated(xf, value.kind, "dd\\.mm\\.yyyy\\ hh:mm"));
        }
        return xls::CellInput::blank(xf);
    }

private:
    std::uint16_t dated(std::uint16_t xf, Cell::Kind kind, const char* code)
    {
        const auto [at, added] = xfs_.try_emplace({xf, kind}, 0);
        if (added) {
            xls::CellFormat format = xls::cellFormat(globals_, xf);
            format.numberFormat = xls::numberFormatFor(globals_, QString::fromLatin1(code));
            at->second = xls::xfFor(globals_, format);
        }
        return at->second;
    }

    xls::Globals& globals_;
    std::map<std::pair<std::uint16_t, Cell::Kind>, std::uint16_t> xfs_;
};

XlsSheet::XlsSheet(xls::Workbook& book) : book_(book), model_(book.firstSheet()) {}

std::uint16_t XlsSheet::xfAt(std::uint32_t row, std::uint16_t col)
{
    return xls::cellXfOf(book_.globals(), formatAt(row, col));
}

std::uint16_t XlsSheet::formatAt(std::uint32_t row, std::uint16_t col) const
{
    if (const std::optional<xls::CellContent> c = model_.cell(row, col)) return c->xf;
    if (const std::optional<xls::RowFormat> r = model_.rowFormat(row); r && r->xf) return *r->xf;
    for (const xls::ColumnRange& c : model_.columns())
        if (c.first <= col && col <= c.last) return c.xf;
    return DefaultXf;
}

void XlsSheet::setName(const QString& name)
{
    engineCall(QStringLiteral("Не удалось назвать лист «%1»").arg(name), [&] { book_.renameSheet(0, name); });
}

QString XlsSheet::name()
{
    return book_.globals().sheets().front().name;
}

Cell XlsSheet::cell(int row, int col)
{
    Limits.checkCell(row, col);
    const std::optional<xls::CellContent> c = model_.cell(std::uint32_t(row - 1), std::uint16_t(col - 1));
    return c ? cellOf(*c) : Cell::empty();
}

void XlsSheet::setCell(int row, int col, const Cell& value)
{
    setBlock(row, col, {{value}});
}

std::vector<Cell> XlsSheet::column(int col, int firstRow, int lastRow)
{
    std::vector<Cell> out;
    if (lastRow < firstRow) return out;
    Limits.checkRange(firstRow, col, lastRow, col);
    out.resize(std::size_t(lastRow - firstRow + 1), Cell::empty());
    model_.forEachInColumn(
        std::uint16_t(col - 1), std::uint32_t(firstRow - 1), std::uint32_t(lastRow - 1),
        [&](std::uint32_t row, const xls::CellContent& c) { out[row + 1 - std::uint32_t(firstRow)] = cellOf(c); });
    return out;
}

// Each row's cells go into the model as runs between the blank values over cells the file does
// not store, which stay unstored, as LibreOffice leaves them. A value the engine refuses stops
// the block there.
void XlsSheet::setBlock(int row, int firstCol, const std::vector<std::vector<Cell>>& rows)
{
    const std::size_t width = Limits.checkBlock(row, firstCol, rows);
    if (width == 0) return;
    const int lastRow = row + int(rows.size()) - 1;
    const QString what = row == lastRow ? QStringLiteral("Не удалось записать ячейку %1").arg(cellName(row, firstCol))
                                        : QStringLiteral("Не удалось записать строки %1–%2").arg(row).arg(lastRow);
    engineCall(what, [&] {
        Inputs inputs(book_.globals());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::uint32_t r = std::uint32_t(row - 1) + std::uint32_t(i);
            std::vector<xls::CellInput> run;
            std::uint16_t runStart = 0;
            const auto flush = [&] {
                if (!run.empty()) model_.setBlock(r, runStart, {run});
                run.clear();
            };
            for (std::size_t j = 0; j < width; ++j) {
                const std::uint16_t c = std::uint16_t(firstCol - 1 + int(j));
                const Cell value = j < rows[i].size() ? rows[i][j] : Cell::empty();
                if (value.isBlank() && !model_.cell(r, c)) {
                    flush();
                    continue;
                }
                if (run.empty()) runStart = c;
                run.push_back(inputs.of(value, xfAt(r, c)));
            }
            flush();
        }
    });
}

int XlsSheet::lastUsedRow()
{
    return int(model_.pastLastRow());
}

void XlsSheet::insertRows(int row, int count)
{
    const QString rows = Limits.checkRows(row, count);
    engineCall(QStringLiteral("Не удалось вставить %1").arg(rows), [&] {
        const std::uint32_t first = std::uint32_t(row - 1);
        model_.insertRows(first, std::uint32_t(count));
        if (first == 0) return;
        // The new rows take the formats of the cells of the row above.
        for (std::uint16_t col = 0; col < xls::SheetModel::ColumnLimit; ++col) {
            const std::optional<xls::CellContent> above = model_.cell(first - 1, col);
            if (!above) continue;
            for (std::uint32_t r = first; r < first + std::uint32_t(count); ++r)
                if (above->xf != formatAt(r, col)) model_.setCell(r, col, xls::CellInput::blank(above->xf));
        }
    });
}

void XlsSheet::deleteRows(int row, int count)
{
    const QString rows = Limits.checkRows(row, count);
    engineCall(QStringLiteral("Не удалось удалить %1").arg(rows),
               [&] { model_.deleteRows(std::uint32_t(row - 1), std::uint32_t(count)); });
}

void XlsSheet::clearRows(int row, int count)
{
    const QString rows = Limits.checkRows(row, count);
    engineCall(QStringLiteral("Не удалось очистить %1").arg(rows), [&] {
        const std::uint32_t first = std::uint32_t(row - 1);
        model_.clearRows(first, std::uint32_t(count));
        // Every format goes, the rows' own ones too; their heights stay.
        for (std::uint32_t r = first; r < first + std::uint32_t(count); ++r)
            if (std::optional<xls::RowFormat> f = model_.rowFormat(r); f && f->xf) {
                f->xf.reset();
                model_.setRowFormat(r, *f);
            }
    });
}

void XlsSheet::merge(const Range& r)
{
    Limits.checkRange(r.row1, r.col1, r.row2, r.col2);
    if (r.row1 == r.row2 && r.col1 == r.col2) return;  // a single cell is merged already
    engineCall(QStringLiteral("Не удалось объединить ячейки %1").arg(rangeName(r)),
               [&] { model_.merge(cellRange(r)); });
}

void XlsSheet::setColumnWidth(int col1, int col2, double characters)
{
    Limits.checkRange(1, col1, 1, col2);
    if (!(characters >= 0 && characters <= 255))
        throw kpi::Error(kpi::err::SpreadsheetFailure,
                         QStringLiteral("Недопустимая ширина столбца: %1.").arg(characters));
    engineCall(QStringLiteral("Не удалось задать ширину столбцов %1–%2").arg(col1).arg(col2), [&] {
        model_.setColumnWidth(std::uint16_t(col1 - 1), std::uint16_t(col2 - 1),
                              std::uint16_t(excelUnitsForCharacters(characters)));
    });
}

void XlsSheet::reformat(const Range& r, const QString& what, const std::function<int(int, int)>& kind,
                        const std::function<void(xls::CellFormat&, int)>& change)
{
    Limits.checkRange(r.row1, r.col1, r.row2, r.col2);
    engineCall(QStringLiteral("%1 %2").arg(what, rangeName(r)), [&] {
        xls::Globals& globals = book_.globals();
        std::map<std::pair<std::uint16_t, int>, std::uint16_t> changed;  // (old XF, kind) → new XF
        for (int row = r.row1; row <= r.row2; ++row)
            for (int col = r.col1; col <= r.col2; ++col) {
                const std::uint32_t r0 = std::uint32_t(row - 1);
                const std::uint16_t c0 = std::uint16_t(col - 1);
                const std::uint16_t xf = xfAt(r0, c0);
                const auto [at, added] = changed.try_emplace({xf, kind(row - r.row1, col - r.col1)}, 0);
                if (added) {
                    xls::CellFormat format = xls::cellFormat(globals, xf);
                    change(format, at->first.second);
                    at->second = xls::xfFor(globals, format);
                }
                if (at->second != xf) model_.setXf(r0, c0, at->second);
            }
    });
}

void XlsSheet::reformat(const Range& r, const QString& what, const std::function<void(xls::CellFormat&)>& change)
{
    reformat(
        r, what, [](int, int) { return 0; }, [&](xls::CellFormat& f, int) { change(f); });
}

void XlsSheet::setFill(const Range& r, int paletteIndex)
{
    if (!paletteColor(paletteIndex))
        throw kpi::Error(kpi::err::SpreadsheetFailure,
                         QStringLiteral("Недопустимый номер цвета: %1.").arg(paletteIndex));
    reformat(r, QStringLiteral("Не удалось залить ячейки"), [&](xls::CellFormat& f) {
        f.fillPattern = 1;
        f.fillColour = std::uint8_t(paletteIndex + PaletteOffset);
    });
}

void XlsSheet::setBold(const Range& r)
{
    reformat(r, QStringLiteral("Не удалось выделить жирным ячейки"), [](xls::CellFormat& f) { f.font.weight = 700; });
}

// A line on one edge of every cell of the range, the lines a cell has already kept. The inner
// vertical lines are each cell's left line but the first column's and right line but the last's.
void XlsSheet::setBorder(const Range& r, Edge edge)
{
    enum { NotFirst = 1, NotLast = 2 };
    const int lastCol = r.col2 - r.col1;
    reformat(
        r, QStringLiteral("Не удалось провести границы ячеек"),
        [&](int, int col) {
            return edge == Edge::InsideVertical ? (col > 0 ? NotFirst : 0) | (col < lastCol ? NotLast : 0) : 0;
        },
        [&](xls::CellFormat& f, int kind) {
            switch (edge) {
            case Edge::Left: f.left = ThinLine; break;
            case Edge::Right: f.right = ThinLine; break;
            case Edge::Top: f.top = ThinLine; break;
            case Edge::Bottom: f.bottom = ThinLine; break;
            case Edge::InsideVertical:
                if (kind & NotFirst) f.left = ThinLine;
                if (kind & NotLast) f.right = ThinLine;
                break;
            }
        });
}

void XlsSheet::centerHorizontally(const Range& r)
{
    reformat(r, QStringLiteral("Не удалось выровнять ячейки"),
             [](xls::CellFormat& f) { f.horizontal = xls::HorizontalAlignment::Centre; });
}

void XlsSheet::centerVertically(const Range& r)
{
    reformat(r, QStringLiteral("Не удалось выровнять ячейки"),
             [](xls::CellFormat& f) { f.vertical = xls::VerticalAlignment::Centre; });
}

void XlsSheet::wrapText(const Range& r)
{
    reformat(r, QStringLiteral("Не удалось задать перенос текста в ячейках"),
             [](xls::CellFormat& f) { f.wrap = true; });
}

void XlsSheet::autoFilter(const Range& r)
{
    Limits.checkRange(r.row1, r.col1, r.row2, r.col2);
    engineCall(QStringLiteral("Не удалось включить фильтр на ячейках %1").arg(rangeName(r)),
               [&] { model_.setAutoFilter(cellRange(r)); });
}

void XlsSheet::freezePanes(int row, int col)
{
    Limits.checkCell(row, col);
    engineCall(QStringLiteral("Не удалось закрепить области листа"),
               [&] { model_.freezePanes(std::uint32_t(row - 1), std::uint16_t(col - 1)); });
}

void XlsSheet::selectCell(int row, int col)
{
    Limits.checkCell(row, col);
    engineCall(QStringLiteral("Не удалось выделить ячейку %1").arg(cellName(row, col)),
               [&] { model_.selectCell(std::uint32_t(row - 1), std::uint16_t(col - 1)); });
}

void XlsSheet::pageSetup(const PageSetup& setup)
{
    const bool titles = setup.titleRowFirst >= 1 && setup.titleRowLast >= setup.titleRowFirst;
    const xls::PageSettings settings{setup.landscape,
                                     setup.fitToPagesWide,
                                     setup.topInches,
                                     setup.bottomInches,
                                     setup.leftInches,
                                     setup.rightInches,
                                     titles ? setup.titleRowFirst - 1 : -1,
                                     titles ? setup.titleRowLast - 1 : -1};
    engineCall(QStringLiteral("Не удалось задать параметры страницы"), [&] { model_.setPageSetup(settings); });
}

}  // namespace kpi::workbook
