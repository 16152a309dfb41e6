/*
 * Carries out the sheet operations of the workbook module on a LibreOffice worksheet through UNO.
 * Callers count rows and columns from 1, UNO from 0, so positions are checked against Limits and
 * then lowered by one on the way in. The UNO work runs inside calls_->call together with a Russian
 * message saying what could not be done. Single cells are read and written by content type, whole
 * columns and blocks as one data array, and most formatting goes through setRangeProperty. Number
 * format keys are looked up once and kept in formatKeys_, and view operations first make this
 * sheet the active one.
 */
#include "office/uno_sheet.h"

#include "common/error.h"
#include "workbook/column_widths.h"
#include "workbook/palette.h"
#include "workbook/sheet_limits.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/lang/Locale.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/FormulaResult.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XDatabaseRange.hpp>
#include <com/sun/star/sheet/XPrintAreas.hpp>
#include <com/sun/star/sheet/XSheetCellCursor.hpp>
#include <com/sun/star/sheet/XSheetOperation.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/sheet/XUnnamedDatabaseRanges.hpp>
#include <com/sun/star/sheet/XUsedAreaCursor.hpp>
#include <com/sun/star/sheet/XViewFreezable.hpp>
#include <com/sun/star/style/XStyleFamiliesSupplier.hpp>
#include <com/sun/star/table/BorderLine2.hpp>
#include <com/sun/star/table/BorderLineStyle.hpp>
#include <com/sun/star/table/CellContentType.hpp>
#include <com/sun/star/table/CellHoriJustify.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/table/CellVertJustify2.hpp>
#include <com/sun/star/table/TableBorder2.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/table/XTableColumns.hpp>
#include <com/sun/star/table/XTableRows.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/util/XMergeable.hpp>
#include <com/sun/star/util/XNumberFormats.hpp>
#include <com/sun/star/util/XNumberFormatsSupplier.hpp>
#include <com/sun/star/view/XSelectionSupplier.hpp>

#include <algorithm>
#include <array>

namespace kpi::workbook::uno {
namespace {

// The rows and columns a LibreOffice sheet can address.
constexpr SheetLimits Limits{1048576, 16384};

// LineWidth is in hundredths of a millimetre, so 26 is about a quarter of a millimetre; colour 0
// is black.
css::table::BorderLine2 thinLine()
{
    css::table::BorderLine2 line;
    line.Color = 0;
    line.LineStyle = css::table::BorderLineStyle::SOLID;
    line.LineWidth = 26;
    return line;
}

// Adding 0.5 before the cast cuts off the fraction rounds to the nearest hundredth of a
// millimetre, for margins of zero and up: 0.39 inches is 990.6, which becomes 991.1 and then 991.
constexpr sal_Int32 inchesToMm100(double inches)
{
    return sal_Int32(inches * 2540 + 0.5);
}

// The number is tried first, then text; a value that is neither, or an empty string, becomes an
// empty cell. Dates and times come back as plain numbers, because the value alone does not carry
// the cell's display format.
Cell fromAny(const Any& value)
{
    double number = 0;
    if (value >>= number) return Cell::num(number);
    rtl::OUString text;
    if ((value >>= text) && !text.isEmpty()) return Cell::str(qs(text));
    return Cell::empty();
}

// Dates and times go out as their bare numbers, so whoever writes them must also set a number
// format, as setBlock does. An empty cell goes out as an empty string, since a data array is made
// of numbers and strings.
Any toAny(const Cell& c)
{
    switch (c.kind) {
    case Cell::Kind::Number:
    case Cell::Kind::Date:
    case Cell::Kind::Time:
    case Cell::Kind::DateTime: return Any(c.number);
    case Cell::Kind::Text: return Any(ou(c.text));
    case Cell::Kind::Empty: break;
    }
    return Any(rtl::OUString());
}

}  // namespace

UnoSheet::UnoSheet(std::shared_ptr<OfficeCalls> calls, Reference<css::uno::XInterface> document,
                   Reference<css::sheet::XSpreadsheet> sheet)
    : calls_(std::move(calls)), document_(std::move(document)), sheet_(std::move(sheet))
{
}

// Both corners are inclusive. UNO takes the column before the row, so range(1, 1, 2, 3), which is
// A1:C2, becomes getCellRangeByPosition(0, 0, 2, 1).
Reference<css::table::XCellRange> UnoSheet::range(int row1, int col1, int row2, int col2)
{
    Limits.checkRange(row1, col1, row2, col2);
    return sheet_->getCellRangeByPosition(col1 - 1, row1 - 1, col2 - 1, row2 - 1);
}

Reference<css::table::XCellRange> UnoSheet::range(const Range& r)
{
    return range(r.row1, r.col1, r.row2, r.col2);
}

// The range is resolved inside the call, so a bad range and a refused property are both met under
// the same message, which is the text in what followed by the range's name.
void UnoSheet::setRangeProperty(const Range& r, const char* name, const Any& value, const QString& what)
{
    calls_->call(QStringLiteral("%1 %2").arg(what, rangeName(r)), [&] { setProperty(range(r), name, value); });
}

// Counts from 0. It is asked of the sheet on each use and not stored, because the index changes
// when sheets before this one are added, removed or moved.
sal_Int16 UnoSheet::sheetIndex()
{
    Reference<css::sheet::XCellRangeAddressable> addressable(sheet_, UNO_QUERY_THROW);
    return addressable->getRangeAddress().Sheet;
}

// Gives the document's key for the display format of a date, a time or a date with time. Those
// three kinds are the only ones allowed here, since other kinds have no entry in the table and no
// slot in the cache; setCell and setBlock test the kind before calling.
sal_Int32 UnoSheet::formatKey(Cell::Kind kind)
{
    struct Format {
        Cell::Kind kind;
        const char* code;
    };
    // Made with an empty locale, these export to .xls as dd\.mm\.yyyy, hh:mm and
    // dd\.mm\.yyyy\ hh:mm.
    static constexpr Format Formats[] = {
        {Cell::Kind::Date, "DD.MM.YYYY"}, {Cell::Kind::Time, "HH:MM"}, {Cell::Kind::DateTime, "DD.MM.YYYY HH:MM"}};
    const auto format =
        std::find_if(std::begin(Formats), std::end(Formats), [&](const Format& f) { return f.kind == kind; });
    // The position in Formats is also the slot in formatKeys_: Date is 0, Time is 1, DateTime is
    // 2, so the two must keep the same order. This is a reference, so assigning key below fills
    // the cache for the next call.
    sal_Int32& key = formatKeys_[std::size_t(format - std::begin(Formats))];
    if (key >= 0) return key;
    rtl::OUString code = ou(format->code);
    Reference<css::util::XNumberFormatsSupplier> supplier(document_, UNO_QUERY_THROW);
    Reference<css::util::XNumberFormats> formats = supplier->getNumberFormats();
    css::lang::Locale none;
    // queryKey gives -1 when the document has no such format yet. Only then is one added, so a
    // format already there is reused.
    key = formats->queryKey(code, none, false);
    if (key < 0) key = formats->addNew(code, none);
    return key;
}

void UnoSheet::setName(const QString& name)
{
    calls_->call(QStringLiteral("Не удалось назвать лист «%1»").arg(name), [&] {
        Reference<css::container::XNamed> named(sheet_, UNO_QUERY_THROW);
        named->setName(ou(name));
    });
}

QString UnoSheet::name()
{
    return calls_->call(QStringLiteral("Не удалось прочесть имя листа"), [&] {
        Reference<css::container::XNamed> named(sheet_, UNO_QUERY_THROW);
        return qs(named->getName());
    });
}

// Decides by the cell's content type. Numbers come back as Kind::Number even where the cell is
// shown as a date, so a date written by setCell is not read back as one.
Cell UnoSheet::cell(int row, int col)
{
    Limits.checkCell(row, col);
    return calls_->call(QStringLiteral("Не удалось прочесть ячейку %1").arg(cellName(row, col)), [&] {
        Reference<css::table::XCell> c = sheet_->getCellByPosition(col - 1, row - 1);
        switch (c->getType()) {
        case css::table::CellContentType_EMPTY: return Cell::empty();
        case css::table::CellContentType_VALUE: return Cell::num(c->getValue());
        // A formula with a numeric result is read as a number. With a text or error result it
        // leaves the switch and is read below as the text the cell shows. If the result type
        // cannot be extracted, result stays 0 and the text path is taken as well.
        case css::table::CellContentType_FORMULA: {
            Reference<css::beans::XPropertySet> props(c, UNO_QUERY_THROW);
            sal_Int32 result = 0;
            props->getPropertyValue(ou("FormulaResultType2")) >>= result;
            if (result == css::sheet::FormulaResult::VALUE) return Cell::num(c->getValue());
            break;
        }
        default: break;
        }
        Reference<css::text::XText> text(c, UNO_QUERY_THROW);
        QString s = qs(text->getString());
        // A formula that yields an empty string therefore reads the same as a cell with nothing in
        // it.
        return s.isEmpty() ? Cell::empty() : Cell::str(s);
    });
}

// Replaces the content of one cell. A plain number keeps whatever format the cell already has,
// while the date and time kinds also set their own.
void UnoSheet::setCell(int row, int col, const Cell& value)
{
    Limits.checkCell(row, col);
    calls_->call(QStringLiteral("Не удалось записать ячейку %1").arg(cellName(row, col)), [&] {
        Reference<css::table::XCell> c = sheet_->getCellByPosition(col - 1, row - 1);
        switch (value.kind) {
        case Cell::Kind::Empty: {
            using namespace css::sheet::CellFlags;
            // Only content flags are given, so the cell's formatting and its note stay; clearRows
            // uses a wider set.
            Reference<css::sheet::XSheetOperation> op(c, UNO_QUERY_THROW);
            op->clearContents(VALUE | DATETIME | STRING | FORMULA);
            break;
        }
        case Cell::Kind::Text: {
            // setString stores the text as it is, so "=A1" or "007" stays text, where setFormula
            // would interpret it.
            Reference<css::text::XText> text(c, UNO_QUERY_THROW);
            text->setString(ou(value.text));
            break;
        }
        case Cell::Kind::Number: c->setValue(value.number); break;
        case Cell::Kind::Date:
        case Cell::Kind::Time:
        case Cell::Kind::DateTime:
            c->setValue(value.number);
            // Without the format the cell would show the bare serial number of the date or time.
            setProperty(c, "NumberFormat", Any(formatKey(value.kind)));
            break;
        }
    });
}

// Reads the column in one UNO call instead of one per cell. Element i of the result belongs to row
// firstRow + i, and blank cells keep their place as empty cells.
std::vector<Cell> UnoSheet::column(int col, int firstRow, int lastRow)
{
    std::vector<Cell> out;
    // Comes before the limit check, so an empty span such as rows 5 to 4 gives an empty result and
    // not an error.
    if (lastRow < firstRow) return out;
    Limits.checkRange(firstRow, col, lastRow, col);
    calls_->call(QStringLiteral("Не удалось прочесть столбец %1").arg(col), [&] {
        Reference<css::sheet::XCellRangeData> data(range(firstRow, col, lastRow, col), UNO_QUERY_THROW);
        const Sequence<Sequence<Any>> rows = data->getDataArray();
        out.reserve(rows.getLength());
        for (const auto& r : rows) out.push_back(r.getLength() > 0 ? fromAny(r[0]) : Cell::empty());
    });
    return out;
}

// Writes the rows as one rectangle with its top left corner at row, firstCol. Rows shorter than
// the width are filled up with empty values, so what stood in those cells before is overwritten
// too.
void UnoSheet::setBlock(int row, int firstCol, const std::vector<std::vector<Cell>>& rows)
{
    const std::size_t width = Limits.checkBlock(row, firstCol, rows);
    if (width == 0) return;
    // Both ends are inclusive: 3 rows of width 4 placed at row 5, column 2 cover rows 5 to 7 and
    // columns 2 to 5, which is B5:E7.
    const int lastRow = row + int(rows.size()) - 1;
    const int lastCol = firstCol + int(width) - 1;
    calls_->call(QStringLiteral("Не удалось записать строки %1–%2").arg(row).arg(lastRow), [&] {
        Sequence<Sequence<Any>> data(sal_Int32(rows.size()));
        auto* out = data.getArray();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            Sequence<Any> line{sal_Int32(width)};
            auto* cells = line.getArray();
            for (std::size_t j = 0; j < width; ++j)
                cells[j] = j < rows[i].size() ? toAny(rows[i][j]) : Any(rtl::OUString());
            out[i] = line;
        }
        // setDataArray needs an array of exactly the size of the range, which is why each line
        // above was made width long whatever the length of its source row.
        Reference<css::sheet::XCellRangeData> target(range(row, firstCol, lastRow, lastCol), UNO_QUERY_THROW);
        target->setDataArray(data);

        // Dates and times get their display format, one call per run of them down a column.
        auto kindAt = [&](std::size_t i, std::size_t j) {
            return j < rows[i].size() ? rows[i][j].kind : Cell::Kind::Empty;
        };
        // Walks down each column. For Date, Date, Text, Date the format is set twice, on the first
        // two rows and on the fourth. A run also ends where Date changes to Time, because each
        // kind has its own key.
        for (std::size_t j = 0; j < width; ++j) {
            for (std::size_t i = 0; i < rows.size();) {
                Cell::Kind kind = kindAt(i, j);
                std::size_t end = i + 1;
                if (kind == Cell::Kind::Date || kind == Cell::Kind::Time || kind == Cell::Kind::DateTime) {
                    while (end < rows.size() && kindAt(end, j) == kind) ++end;
                    const int col = firstCol + int(j);
                    setProperty(range(row + int(i), col, row + int(end) - 1, col), "NumberFormat",
                                Any(formatKey(kind)));
                }
                // For other kinds end is still i + 1, so the walk moves on by a single row.
                i = end;
            }
        }
    });
}

// Gives the last used row counted from 1, or 0 for an empty sheet.
int UnoSheet::lastUsedRow()
{
    return calls_->call(QStringLiteral("Не удалось найти последнюю строку листа"), [&] {
        Reference<css::sheet::XSheetCellCursor> cursor = sheet_->createCursor();
        Reference<css::sheet::XUsedAreaCursor> used(cursor, UNO_QUERY_THROW);
        // The argument false moves the cursor to the end cell instead of stretching its range up
        // to there.
        used->gotoEndOfUsedArea(false);
        Reference<css::sheet::XCellRangeAddressable> addressable(cursor, UNO_QUERY_THROW);
        css::table::CellRangeAddress end = addressable->getRangeAddress();
        // An empty sheet reports A1 as its end, just like a sheet with only A1 filled. Looking at
        // A1 itself tells the two apart: 0 for the first, 1 for the second.
        if (end.EndRow == 0 && end.EndColumn == 0 &&
            sheet_->getCellByPosition(0, 0)->getType() == css::table::CellContentType_EMPTY)
            return 0;
        return int(end.EndRow) + 1;
    });
}

// The new rows go in before the given one: inserting 2 at row 3 makes rows 3 and 4 new, and the
// former row 3 becomes row 5.
void UnoSheet::insertRows(int row, int count)
{
    const QString rows = Limits.checkRows(row, count);
    calls_->call(QStringLiteral("Не удалось вставить %1").arg(rows), [&] {
        Reference<css::table::XColumnRowRange> sheetRows(sheet_, UNO_QUERY_THROW);
        sheetRows->getRows()->insertByIndex(row - 1, count);
    });
}

// The rows below move up to close the gap; clearRows empties rows without moving anything.
void UnoSheet::deleteRows(int row, int count)
{
    const QString rows = Limits.checkRows(row, count);
    calls_->call(QStringLiteral("Не удалось удалить %1").arg(rows), [&] {
        Reference<css::table::XColumnRowRange> sheetRows(sheet_, UNO_QUERY_THROW);
        sheetRows->getRows()->removeByIndex(row - 1, count);
    });
}

// Leaves the rows in place but takes away their content, notes, formatting and drawn objects.
void UnoSheet::clearRows(int row, int count)
{
    const QString rows = Limits.checkRows(row, count);
    calls_->call(QStringLiteral("Не удалось очистить %1").arg(rows), [&] {
        using namespace css::sheet::CellFlags;
        // Whole rows: as wide as the sheet is, which the first row's own range tells.
        Reference<css::table::XColumnRowRange> sheetRows(sheet_, UNO_QUERY_THROW);
        Reference<css::sheet::XCellRangeAddressable> line(sheetRows->getRows()->getByIndex(row - 1), UNO_QUERY_THROW);
        const sal_Int32 lastCol = line->getRangeAddress().EndColumn;
        // The last row is row + count - 1 counted from 1, hence - 2 from 0: 3 rows from row 5 are
        // indexes 4 to 6.
        Reference<css::sheet::XSheetOperation> block(
            sheet_->getCellRangeByPosition(0, row - 1, lastCol, row + count - 2), UNO_QUERY_THROW);
        block->clearContents(VALUE | DATETIME | STRING | ANNOTATION | FORMULA | HARDATTR | STYLES | OBJECTS | EDITATTR |
                             FORMATTED);
    });
}

void UnoSheet::merge(const Range& r)
{
    calls_->call(QStringLiteral("Не удалось объединить ячейки %1").arg(rangeName(r)), [&] {
        Reference<css::util::XMergeable> mergeable(range(r), UNO_QUERY_THROW);
        mergeable->merge(true);
    });
}

void UnoSheet::setColumnWidth(int col1, int col2, double characters)
{
    Limits.checkRange(1, col1, 1, col2);
    // Written as a negated range test so that NaN, for which every comparison is false, is refused
    // too.
    if (!(characters >= 0 && characters <= 255))
        throw kpi::Error(kpi::err::SpreadsheetFailure,
                         QStringLiteral("Недопустимая ширина столбца: %1.").arg(characters));
    calls_->call(QStringLiteral("Не удалось задать ширину столбцов %1–%2").arg(col1).arg(col2), [&] {
        // Row 1 serves only to reach the columns; the width applies to them as a whole.
        Reference<css::table::XColumnRowRange> columns(range(1, col1, 1, col2), UNO_QUERY_THROW);
        // As Excel stores that many characters, in the twips of the standard font that export so.
        const int twips = twipsForUnits(excelUnitsForCharacters(characters), StandardCharTwips);
        setProperty(columns->getColumns(), "Width", Any(sal_Int32(mm100ForTwips(twips))));
    });
}

void UnoSheet::setFill(const Range& r, int paletteIndex)
{
    std::optional<std::uint32_t> rgb = paletteColor(paletteIndex);
    // A palette number without a colour is refused here, before the document is touched.
    if (!rgb)
        throw kpi::Error(kpi::err::SpreadsheetFailure,
                         QStringLiteral("Недопустимый номер цвета: %1.").arg(paletteIndex));
    setRangeProperty(r, "CellBackColor", Any(sal_Int32(*rgb)), QStringLiteral("Не удалось залить ячейки"));
}

void UnoSheet::setBold(const Range& r)
{
    // CharWeight is a float property, and 150 is the value UNO defines as bold.
    setRangeProperty(r, "CharWeight", Any(float(150)), QStringLiteral("Не удалось выделить жирным ячейки"));
}

void UnoSheet::setBorder(const Range& r, Edge edge)
{
    // As a table border with only the lines concerned marked valid: the lines a cell already
    // has stay. (The per-cell border properties would first reduce every cell of the range to
    // the lines all of them share.) A line on one edge of every cell is the range's outer line
    // on that side plus its inner lines in that direction.
    css::table::TableBorder2 border;
    const css::table::BorderLine2 line = thinLine();
    switch (edge) {
    // On B2:D4 the left line is drawn at the left of column B and the vertical lines between B, C
    // and D, so each cell gets a line on its left.
    case Edge::Left:
        border.LeftLine = line;
        border.IsLeftLineValid = true;
        border.VerticalLine = line;
        border.IsVerticalLineValid = true;
        break;
    case Edge::Right:
        border.RightLine = line;
        border.IsRightLineValid = true;
        border.VerticalLine = line;
        border.IsVerticalLineValid = true;
        break;
    case Edge::Top:
        border.TopLine = line;
        border.IsTopLineValid = true;
        border.HorizontalLine = line;
        border.IsHorizontalLineValid = true;
        break;
    case Edge::Bottom:
        border.BottomLine = line;
        border.IsBottomLineValid = true;
        border.HorizontalLine = line;
        border.IsHorizontalLineValid = true;
        break;
    // The outer sides are left out, so a range one column wide gets no line at all.
    case Edge::InsideVertical:
        border.VerticalLine = line;
        border.IsVerticalLineValid = true;
        break;
    }
    setRangeProperty(r, "TableBorder2", Any(border), QStringLiteral("Не удалось провести границы ячеек"));
}

void UnoSheet::centerHorizontally(const Range& r)
{
    setRangeProperty(r, "HoriJustify", Any(css::table::CellHoriJustify_CENTER),
                     QStringLiteral("Не удалось выровнять ячейки"));
}

void UnoSheet::centerVertically(const Range& r)
{
    // VertJustify takes an integer constant, unlike HoriJustify above, which takes an enum, hence
    // the cast before it goes into the Any.
    setRangeProperty(r, "VertJustify", Any(sal_Int32(css::table::CellVertJustify2::CENTER)),
                     QStringLiteral("Не удалось выровнять ячейки"));
}

void UnoSheet::wrapText(const Range& r)
{
    setRangeProperty(r, "IsTextWrapped", Any(true), QStringLiteral("Не удалось задать перенос текста в ячейках"));
}

void UnoSheet::autoFilter(const Range& r)
{
    // The address below is put together by hand and does not pass through range(), so the limits
    // are checked here.
    Limits.checkRange(r.row1, r.col1, r.row2, r.col2);
    calls_->call(QStringLiteral("Не удалось включить фильтр на ячейках %1").arg(rangeName(r)), [&] {
        Reference<css::beans::XPropertySet> doc(document_, UNO_QUERY_THROW);
        Reference<css::sheet::XUnnamedDatabaseRanges> ranges(doc->getPropertyValue(ou("UnnamedDatabaseRanges")),
                                                             UNO_QUERY_THROW);
        const sal_Int16 index = sheetIndex();
        css::table::CellRangeAddress address(index, r.col1 - 1, r.row1 - 1, r.col2 - 1, r.row2 - 1);
        // A sheet has a single unnamed database range. Setting it replaces the earlier one, and it
        // then has to be fetched again by sheet index to switch its filter on.
        ranges->setByTable(address);
        Reference<css::sheet::XDatabaseRange> dbRange(ranges->getByTable(index), UNO_QUERY_THROW);
        setProperty(dbRange, "AutoFilter", Any(true));
    });
}

// The document's view with this sheet shown in it; the document is loaded with a view even
// under --headless.
Reference<css::frame::XController> UnoSheet::viewShowingSheet()
{
    Reference<css::frame::XModel> model(document_, UNO_QUERY_THROW);
    Reference<css::frame::XController> controller = model->getCurrentController();
    // Thrown as a UNO exception, like a failing UNO call; freezePanes and selectCell both run this
    // inside calls_->call.
    if (!controller.is()) throw css::uno::RuntimeException(ou("у книги нет окна"));
    Reference<css::sheet::XSpreadsheetView> view(controller, UNO_QUERY_THROW);
    // Selecting and freezing act on the sheet the view shows, so this must come first. The sheet
    // stays active afterwards.
    view->setActiveSheet(sheet_);
    return controller;
}

// The given cell is the first one that scrolls: row 3, column 2 keeps two rows and one column in
// place. freezeAtPosition takes the number of columns first, then of rows.
void UnoSheet::freezePanes(int row, int col)
{
    Limits.checkCell(row, col);
    calls_->call(QStringLiteral("Не удалось закрепить области листа"), [&] {
        Reference<css::frame::XController> view = viewShowingSheet();
        Reference<css::view::XSelectionSupplier> selection(view, UNO_QUERY_THROW);
        selection->select(Any(range(row, col, row, col)));
        Reference<css::sheet::XViewFreezable> freezable(view, UNO_QUERY_THROW);
        freezable->freezeAtPosition(col - 1, row - 1);
    });
}

void UnoSheet::selectCell(int row, int col)
{
    Limits.checkCell(row, col);
    calls_->call(QStringLiteral("Не удалось выделить ячейку %1").arg(cellName(row, col)), [&] {
        Reference<css::view::XSelectionSupplier> selection(viewShowingSheet(), UNO_QUERY_THROW);
        selection->select(Any(range(row, col, row, col)));
    });
}

// Page settings belong to a page style and not to the sheet, so they are changed in the style this
// sheet names and reach every sheet that uses the same style. Only the title rows are set on the
// sheet itself.
void UnoSheet::pageSetup(const PageSetup& setup)
{
    calls_->call(QStringLiteral("Не удалось задать параметры страницы"), [&] {
        Reference<css::beans::XPropertySet> sheetProps(sheet_, UNO_QUERY_THROW);
        rtl::OUString styleName;
        sheetProps->getPropertyValue(ou("PageStyle")) >>= styleName;
        Reference<css::style::XStyleFamiliesSupplier> families(document_, UNO_QUERY_THROW);
        Reference<css::container::XNameAccess> pageStyles(families->getStyleFamilies()->getByName(ou("PageStyles")),
                                                          UNO_QUERY_THROW);
        Reference<css::beans::XPropertySet> style(pageStyles->getByName(styleName), UNO_QUERY_THROW);

        sal_Int32 width = 0, height = 0;
        style->getPropertyValue(ou("Width")) >>= width;
        style->getPropertyValue(ou("Height")) >>= height;
        style->setPropertyValue(ou("IsLandscape"), Any(setup.landscape));
        // The paper size has to be turned along with the landscape flag. A portrait page of 21000
        // by 29700 with landscape wanted gives true == true and is swapped; one already 29700 by
        // 21000 gives false == true and stays.
        if ((width < height) == setup.landscape) {
            style->setPropertyValue(ou("Width"), Any(height));
            style->setPropertyValue(ou("Height"), Any(width));
        }
        style->setPropertyValue(ou("ScaleToPagesX"), Any(sal_Int16(setup.fitToPagesWide)));
        // Zero sets no limit on the height, so the sheet is fitted in width and runs to as many
        // pages down as it needs.
        style->setPropertyValue(ou("ScaleToPagesY"), Any(sal_Int16(0)));
        // With a header or footer on, the exported top margin would include it.
        style->setPropertyValue(ou("HeaderIsOn"), Any(false));
        style->setPropertyValue(ou("FooterIsOn"), Any(false));
        style->setPropertyValue(ou("TopMargin"), Any(inchesToMm100(setup.topInches)));
        style->setPropertyValue(ou("BottomMargin"), Any(inchesToMm100(setup.bottomInches)));
        style->setPropertyValue(ou("LeftMargin"), Any(inchesToMm100(setup.leftInches)));
        style->setPropertyValue(ou("RightMargin"), Any(inchesToMm100(setup.rightInches)));

        Reference<css::sheet::XPrintAreas> print(sheet_, UNO_QUERY_THROW);
        // Title rows count from 1 and must form a proper span; rows 1 to 2 become indexes 0 to 1.
        // Anything else switches repeated titles off, including those the sheet had before.
        if (setup.titleRowFirst >= 1 && setup.titleRowLast >= setup.titleRowFirst) {
            // Only the rows of this address matter, so both columns are simply 0.
            print->setTitleRows(
                css::table::CellRangeAddress(sheetIndex(), 0, setup.titleRowFirst - 1, 0, setup.titleRowLast - 1));
            print->setPrintTitleRows(true);
        } else {
            print->setPrintTitleRows(false);
        }
    });
}

}  // namespace kpi::workbook::uno
