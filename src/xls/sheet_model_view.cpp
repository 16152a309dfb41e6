// The sheet's view: the active cell and the frozen panes, in the sheet's WINDOW2 record and
// the PANE and SELECTION records after it ([MS-XLS] 2.4.346, 2.4.189, 2.4.248).
#include "xls/sheet_model.h"

#include "xls/bytes.h"
#include "xls/declined.h"
#include "xls/record_dump.h"

#include <algorithm>

namespace kpi::xls {

namespace {

// WINDOW2 flags
constexpr std::uint16_t Frozen = 0x0008;
constexpr std::uint16_t FrozenNoSplit = 0x0100;
constexpr std::uint16_t Selected = 0x0200;
constexpr std::uint16_t Shown = 0x0400;  // the sheet shown in the workbook's window

// The panes, as PANE and SELECTION number them.
constexpr std::uint8_t BottomRight = 0, TopRight = 1, BottomLeft = 2, TopLeft = 3;

// Rows and columns a window shows at least: a cell this far from the top left one is in view.
constexpr std::uint32_t RowsInView = 20;
constexpr std::uint16_t ColumnsInView = 8;

struct ViewRecord {
    std::uint16_t type;
    QByteArray body;
};

QByteArray selection(std::uint8_t pane, std::uint32_t row, std::uint16_t column)
{
    QByteArray body(1, char(pane));
    for (std::uint16_t v :
         {std::uint16_t(row), column, std::uint16_t(0), std::uint16_t(1), std::uint16_t(row), std::uint16_t(row)})
        append16(body, v);
    body.append(char(column)).append(char(column));
    return body;
}

// The view's records: WINDOW2 and the PLV, SCL, PANE and SELECTION records that follow it.
struct View {
    std::size_t first = 0, last = 0;  // in the sheet's records
    std::vector<ViewRecord> records;

    QByteArray& window2() { return records.front().body; }
    ViewRecord* find(std::uint16_t type, std::optional<std::uint8_t> pane = std::nullopt)
    {
        for (ViewRecord& r : records)
            if (r.type == type && (!pane || static_cast<std::uint8_t>(r.body[0]) == *pane)) return &r;
        return nullptr;
    }
    void remove(std::uint16_t type)
    {
        records.erase(
            std::remove_if(records.begin(), records.end(), [&](const ViewRecord& r) { return r.type == type; }),
            records.end());
    }
    std::vector<QByteArray> made() const
    {
        std::vector<QByteArray> out;
        for (const ViewRecord& r : records) out.push_back(recordBytes(r.type, r.body));
        return out;
    }
};

// windows: the sheet's own WINDOW2 records.
View readView(const std::vector<Record>& records, const std::vector<std::size_t>& windows)
{
    if (windows.empty()) throw declined(QStringLiteral("На листе нет записи WINDOW2 с его видом"));
    View v;
    v.first = v.last = windows.front();
    for (; v.last < records.size(); ++v.last) {
        const Record& r = records[v.last];
        const std::uint16_t t = r.type();
        if (v.last > v.first && t != rt::Plv && t != rt::Scl && t != rt::Pane && t != rt::Selection) break;
        if (!r.continueRecords().isEmpty())
            throw declined(QStringLiteral("Запись %1 листа продолжена записью CONTINUE").arg(recordName(t)));
        const qsizetype least = t == rt::Window2 ? 10 : t == rt::Pane ? 9 : t == rt::Selection ? 9 : 0;
        if (r.data().size() < least) throw damaged(QStringLiteral("запись %1 короче своих полей").arg(recordName(t)));
        v.records.push_back({t, r.data().toByteArray()});
    }
    return v;
}

void checkViewCell(std::uint32_t row, std::uint16_t column)
{
    if (row >= SheetModel::RowLimit || column >= SheetModel::ColumnLimit)
        throw declined(QStringLiteral("Ячейка %1 за пределами листа").arg(cellName(row, column)));
}

}  // namespace

void SheetModel::selectCell(std::uint32_t row, std::uint16_t column)
{
    checkViewCell(row, column);
    View v = readView(records_, sheetRecords(rt::Window2));
    QByteArray& window = v.window2();
    const bool frozen = get16(window, 0) & Frozen;
    ViewRecord* pane = v.find(rt::Pane);
    std::uint8_t active = TopLeft;
    if (pane && frozen) {
        QByteArray& p = pane->body;
        const std::uint16_t columns = get16(p, 0);
        const std::uint16_t rows = get16(p, 2);
        const bool below = rows > 0 && row >= rows;
        const bool right = columns > 0 && column >= columns;
        active = below ? (right ? BottomRight : BottomLeft) : (right ? TopRight : TopLeft);
        // The scrolling pane shows the cell; a frozen one shows it already.
        if (below && (row < get16(p, 4) || row >= get16(p, 4) + RowsInView)) put16(p, 4, std::uint16_t(row));
        if (right && (column < get16(p, 6) || column >= get16(p, 6) + ColumnsInView)) put16(p, 6, column);
        p[8] = char(active);
    } else if (pane) {
        active = static_cast<std::uint8_t>(pane->body[8]);  // a split window: the cell goes into its active pane
    } else {
        if (row < get16(window, 2) || row >= get16(window, 2) + RowsInView) put16(window, 2, std::uint16_t(row));
        if (column < get16(window, 4) || column >= get16(window, 4) + ColumnsInView) put16(window, 4, column);
    }
    put16(window, 0, get16(window, 0) | Selected | Shown);
    if (ViewRecord* s = v.find(rt::Selection, active))
        s->body = selection(active, row, column);
    else
        v.records.push_back({rt::Selection, selection(active, row, column)});
    spliceRecords(v.first, v.last, v.made());
    globals_->activateSheet(sheet_);
}

void SheetModel::freezePanes(std::uint32_t row, std::uint16_t column)
{
    checkViewCell(row, column);
    View v = readView(records_, sheetRecords(rt::Window2));
    QByteArray& window = v.window2();
    v.remove(rt::Pane);
    v.remove(rt::Selection);
    const std::uint16_t flags = get16(window, 0) & ~(Frozen | FrozenNoSplit);
    if (row == 0 && column == 0) {
        put16(window, 0, flags);
        v.records.push_back({rt::Selection, selection(TopLeft, 0, 0)});
        spliceRecords(v.first, v.last, v.made());
        return;
    }
    put16(window, 0, flags | Frozen | FrozenNoSplit);
    put16(window, 2, 0);  // the frozen panes show the sheet from its top left cell
    put16(window, 4, 0);
    const std::uint8_t active = row == 0 ? TopRight : column == 0 ? BottomLeft : BottomRight;
    QByteArray pane;
    for (std::uint16_t v16 : {column, std::uint16_t(row), std::uint16_t(row), column}) append16(pane, v16);
    pane.append(char(active)).append(char(0));
    v.records.push_back({rt::Pane, pane});
    // A SELECTION for each pane, at its top left cell; the active pane's at (row, column).
    v.records.push_back({rt::Selection, selection(TopLeft, 0, 0)});
    if (column > 0) v.records.push_back({rt::Selection, selection(TopRight, 0, column)});
    if (row > 0) v.records.push_back({rt::Selection, selection(BottomLeft, row, 0)});
    if (row > 0 && column > 0) v.records.push_back({rt::Selection, selection(BottomRight, row, column)});
    spliceRecords(v.first, v.last, v.made());
}

}  // namespace kpi::xls
