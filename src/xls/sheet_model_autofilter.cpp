// The sheet's autofilter: AUTOFILTERINFO with the number of buttons, the sheet's hidden
// built-in name _FilterDatabase over the filtered range, and the drop-down button of each
// column as Excel draws it: a drawing of the sheet ([MS-ODRAW] OfficeArtDgContainer) in
// MSODRAWING records, one shape and its OBJ record (a drop-down, [MS-XLS] 2.4.181) for each
// button, and the workbook's drawing group in MSODRAWINGGROUP.
#include "xls/sheet_model.h"

#include "xls/bytes.h"
#include "xls/declined.h"
#include "xls/record_dump.h"
#include "xls/sheet_area.h"

namespace kpi::xls {

namespace {

using record_types::numberOf;
constexpr std::uint16_t AutoFilterInfo = numberOf("AUTOFILTERINFO"), FilterMode = numberOf("FILTERMODE"),
                        AutoFilter = numberOf("AUTOFILTER"), AutoFilter12 = numberOf("AUTOFILTER12");
constexpr std::uint16_t MsoDrawing = numberOf("MSODRAWING"), Obj = numberOf("OBJ"),
                        DrawingGroup = numberOf("MSODRAWINGGROUP");
constexpr std::uint8_t FilterDatabase = 0x0D;

constexpr std::uint32_t DrawingId = 1;      // the workbook's only drawing
constexpr std::uint32_t FirstShape = 1024;  // drawing 1's shape identifiers: its group, then the buttons

// An OfficeArt record: its header (version, instance, type, length) and body.
QByteArray art(std::uint16_t version, std::uint16_t instance, std::uint16_t type, const QByteArray& body,
               std::uint32_t length)
{
    QByteArray out;
    append16(out, std::uint16_t(version | instance << 4));
    append16(out, type);
    append32(out, length);
    return out + body;
}

QByteArray art(std::uint16_t version, std::uint16_t instance, std::uint16_t type, const QByteArray& body)
{
    return art(version, instance, type, body, std::uint32_t(body.size()));
}

QByteArray u32s(std::initializer_list<std::uint32_t> values)
{
    QByteArray out;
    for (std::uint32_t v : values) append32(out, v);
    return out;
}

// Properties (OfficeArtFOPT): each an id and a 32-bit value.
QByteArray properties(std::initializer_list<std::pair<std::uint16_t, std::uint32_t>> values)
{
    QByteArray body;
    for (const auto& [id, value] : values) {
        append16(body, id);
        append32(body, value);
    }
    return art(3, std::uint16_t(values.size()), 0xF00B, body);
}

// The drawing group: the shape identifiers drawing 1 takes, the default shape properties, the
// colours of the drawing menus.
QByteArray drawingGroup(std::uint32_t buttons)
{
    const std::uint32_t shapes = buttons + 1;  // the group shape and the buttons
    const QByteArray block = u32s({FirstShape + shapes, 2, shapes, 1, DrawingId, shapes});
    QByteArray body = art(0, 0, 0xF006, block);
    body += properties({{0x00BF, 0x00080008},    // text fitted to the shape
                        {0x0181, 0x08000041},    // fill colour: the window's background
                        {0x01C0, 0x08000040}});  // line colour: the window's text
    body += art(0, 4, 0xF11E, u32s({0x0800000D, 0x0800000C, 0x08000017, 0x100000F7}));
    return recordBytes(DrawingGroup, art(0xF, 0, 0xF000, body));
}

// A button's shape: a host control anchored to its cell.
QByteArray buttonShape(std::uint32_t id, std::uint32_t row, std::uint16_t column)
{
    constexpr std::uint32_t HasAnchor = 0x0200, HasShapeType = 0x0800;
    constexpr std::uint16_t HostControl = 201;
    QByteArray body = art(2, HostControl, 0xF00A, u32s({id, HasAnchor | HasShapeType}));
    body += properties({{0x007F, 0x01040104},    // locked against grouping and selection
                        {0x00BF, 0x00080008},    // text fitted to the shape
                        {0x01BF, 0x00010000},    // no fill hit test
                        {0x01FF, 0x00080000},    // no line
                        {0x03BF, 0x000A0000}});  // not printed
    QByteArray anchor;
    constexpr std::uint16_t MovesWithCells = 0x0001;
    for (std::uint16_t v : {MovesWithCells, column, std::uint16_t(0), std::uint16_t(row), std::uint16_t(0),
                            std::uint16_t(column + 1), std::uint16_t(0), std::uint16_t(row + 1), std::uint16_t(0)})
        append16(anchor, v);
    body += art(0, 0, 0xF010, anchor);
    body += art(0, 0, 0xF011, {});  // its client data: the OBJ record after it
    return art(0xF, 0, 0xF004, body);
}

// The drawing's head: the drawing (its shape count and last shape) and the group of its shapes,
// whose lengths take in the shapes that follow in the later MSODRAWING records.
QByteArray drawingHead(std::uint32_t buttons, std::uint32_t shapesLength)
{
    const std::uint32_t shapes = buttons + 1;
    QByteArray group = art(1, 0, 0xF009, QByteArray(16, '\0'));
    constexpr std::uint32_t Group = 0x0001, Patriarch = 0x0004;
    group += art(2, 0, 0xF00A, u32s({FirstShape, Group | Patriarch}));
    const QByteArray groupShape = art(0xF, 0, 0xF004, group);
    const QByteArray shapesHead = art(0xF, 0, 0xF003, groupShape, std::uint32_t(groupShape.size()) + shapesLength);
    const QByteArray dg = art(0, DrawingId, 0xF008, u32s({shapes, FirstShape + buttons}));
    return art(0xF, 0, 0xF002, dg + shapesHead, std::uint32_t(dg.size() + 8 + groupShape.size()) + shapesLength);
}

// The OBJ record of button `id`: a drop-down of the filter's own (ftCmo, ftSbs, ftLbsData).
QByteArray buttonObject(std::uint16_t id)
{
    constexpr std::uint16_t DropDown = 0x0014;
    constexpr std::uint16_t Locked = 0x0001, InterfaceObject = 0x0100;
    QByteArray body;
    for (std::uint16_t v :
         {std::uint16_t(0x0015), std::uint16_t(18), DropDown, id, std::uint16_t(Locked | InterfaceObject)})
        append16(body, v);
    body.append(QByteArray(12, '\0'));
    append16(body, 0x000C);  // the scroll bar, unused
    append16(body, 20);
    body.append(QByteArray(20, '\0'));
    QByteArray list;
    append16(list, 0);       // no formula for its values
    append16(list, 0);       // no lines
    append16(list, 0);       // none selected
    append16(list, 0x0301);  // the values come from the control (fUseCB); an autofilter's list
    append16(list, 0);       // no edit box
    append16(list, 0x0002);  // a simple drop-down: only its button
    append16(list, 20);      // lines shown
    append16(list, 130);     // the list's least width in pixels
    append16(list, 0);       // its current value: an empty text
    list.append(char(0)).append(char(0));
    append16(body, 0x0013);
    append16(body, std::uint16_t(list.size()));
    body += list;
    body.append(QByteArray(4, '\0'));  // ftEnd
    return recordBytes(Obj, body);
}

}  // namespace

void SheetModel::setAutoFilter(const CellRange& range)
{
    if (range.lastRow >= RowLimit || range.lastColumn >= ColumnLimit || range.firstRow > range.lastRow ||
        range.firstColumn > range.lastColumn)
        throw declined(QStringLiteral("Фильтр за пределами листа"));
    for (std::uint16_t type : {AutoFilterInfo, FilterMode, AutoFilter, AutoFilter12})
        if (!sheetRecords(type).empty()) throw declined(QStringLiteral("На листе уже есть фильтр"));
    if (globals_->hasDrawingGroup() || !sheetRecords(MsoDrawing).empty() || !sheetRecords(Obj).empty())
        throw declined(QStringLiteral("В книге уже есть рисованные объекты, к которым кнопки фильтра не добавляются"));
    const std::vector<std::size_t> window = sheetRecords(rt::Window2);
    if (window.empty()) throw declined(QStringLiteral("На листе нет записи WINDOW2 с его видом"));

    const std::uint32_t buttons = range.lastColumn - range.firstColumn + 1u;
    globals_->addBuiltinName(FilterDatabase, sheet_, true, area3d(globals_->sheetReference(sheet_), range));
    globals_->addDrawingGroup(drawingGroup(buttons));

    std::vector<QByteArray> shapes;
    std::uint32_t shapesLength = 0;
    for (std::uint32_t k = 0; k < buttons; ++k) {
        shapes.push_back(buttonShape(FirstShape + 1 + k, range.firstRow, std::uint16_t(range.firstColumn + k)));
        shapesLength += std::uint32_t(shapes.back().size());
    }
    std::vector<QByteArray> drawing;
    for (std::uint32_t k = 0; k < buttons; ++k) {
        drawing.push_back(recordBytes(MsoDrawing, k == 0 ? drawingHead(buttons, shapesLength) + shapes[k] : shapes[k]));
        drawing.push_back(buttonObject(std::uint16_t(k + 1)));
    }
    spliceRecords(window.front(), window.front(), drawing);
    QByteArray info;
    append16(info, std::uint16_t(buttons));
    const std::size_t dimensions = sheetRecords(rt::Dimensions).front();
    spliceRecords(dimensions, dimensions, {recordBytes(AutoFilterInfo, info)});
}

}  // namespace kpi::xls
