// Inserting, deleting and clearing rows of the modelled sheet. The cells, the ROW records and
// the merged ranges move with their rows, DIMENSIONS and INDEX are made anew on writing; a
// sheet that holds anything else that refers to rows (formulas, conditional formats, comments,
// drawings anchored to cells, page breaks, names, references from other sheets) refuses the
// edit with the reason, since those would point at the wrong rows after it. Names of the
// workbook or of the sheet count unless their formula holds constants only.
#include "xls/sheet_model.h"

#include "xls/bytes.h"
#include "xls/declined.h"
#include "xls/record_dump.h"

#include <algorithm>
#include <set>

namespace kpi::xls {

namespace {

constexpr std::uint16_t MsoDrawing = 0x00EC;
constexpr std::uint16_t HorizontalPageBreaks = 0x001B;
constexpr std::uint16_t OfficeArtClientAnchor = 0xF010;

// Records of a worksheet that refer to no row, or that the model itself keeps in step with
// the rows (INDEX, DIMENSIONS): the sheet's settings, page setup, protection, its window. The
// window's SELECTION and PANE say where the view stands, as the spreadsheet applications
// leave it when rows are inserted or deleted.
bool rowFree(std::uint16_t type)
{
    static const std::set<std::uint16_t> types = {
        0x0809,  // BOF
        0x000A,  // EOF
        0x020B,  // INDEX
        0x0200,  // DIMENSIONS
        0x000C,  // CALCCOUNT
        0x000D,  // CALCMODE
        0x000E,  // PRECISION
        0x000F,  // REFMODE
        0x0010,  // DELTA
        0x0011,  // ITERATION
        0x005E,  // UNCALCED
        0x005F,  // SAVERECALC
        0x002A,  // PRINTHEADERS
        0x002B,  // PRINTGRIDLINES
        0x0082,  // GRIDSET
        0x0080,  // GUTS
        0x0225,  // DEFAULTROWHEIGHT
        0x0081,  // WSBOOL
        0x001A,  // VERTICALPAGEBREAKS (columns)
        0x0014,  // HEADER
        0x0015,  // FOOTER
        0x0083,  // HCENTER
        0x0084,  // VCENTER
        0x0026, 0x0027, 0x0028, 0x0029,  // margins
        0x00A1,  // SETUP
        0x0033,  // PRINTSIZE
        0x0012,  // PROTECT
        0x00DD,  // SCENPROTECT
        0x0063,  // OBJPROTECT
        0x0013,  // PASSWORD
        0x0019,  // WINDOWPROTECT
        0x0055,  // DEFCOLWIDTH
        0x0099,  // STANDARDWIDTH
        0x00AB,  // GCW
        0x023E,  // WINDOW2
        0x00A0,  // SCL
        0x088B,  // PLV
        0x0041,  // PANE
        0x001D,  // SELECTION
        0x01BA,  // CODENAME
        0x0862,  // SHEETEXT
        0x0867,  // FEATHEADR
        0x089A,  // MTRSETTINGS
        0x088C,  // COMPAT12
    };
    return types.count(type) > 0;
}

// Whether an OfficeArt record tree holds a shape anchored to cells; none when the bytes are no
// sound tree.
std::optional<bool> anchored(QByteArrayView art)
{
    constexpr qsizetype HeaderSize = 8;
    for (qsizetype at = 0; at < art.size();) {
        if (art.size() - at < HeaderSize) return std::nullopt;
        const bool container = (get16(art, at) & 0x000F) == 0x000F;
        const std::uint16_t type = get16(art, at + 2);
        const std::uint32_t length = get32(art, at + 4);
        if (type == OfficeArtClientAnchor) return true;
        if (length > std::uint32_t(art.size() - at - HeaderSize)) return std::nullopt;
        if (container) {
            const std::optional<bool> inside = anchored(art.sliced(at + HeaderSize, length));
            if (inside != false) return inside;
        }
        at += HeaderSize + qsizetype(length);
    }
    return false;
}

// Whether a parsed formula holds constants and operators only, so refers to no cell: as
// Gnumeric's Sheet_Title (a text) and Print_Area (#REF!) names do.
bool constantsOnly(QByteArrayView formula)
{
    for (qsizetype at = 0; at < formula.size();) {
        const std::uint8_t token = static_cast<unsigned char>(formula[at++]);
        qsizetype size = 0;
        if (token >= 0x03 && token <= 0x16) size = 0;       // operators, parentheses, a missing argument
        else if (token == 0x1C || token == 0x1D) size = 1;  // an error, a boolean
        else if (token == 0x1E) size = 2;                   // an integer
        else if (token == 0x1F) size = 8;                   // a number
        else if (token == 0x17 && at + 2 <= formula.size())  // a text
            size = 2 + static_cast<unsigned char>(formula[at]) * ((formula[at + 1] & 1) ? 2 : 1);
        else return false;
        at += size;
        if (at > formula.size()) return false;
    }
    return true;
}

}  // namespace

std::optional<QString> SheetModel::rowEditRefusal() const
{
    for (const Row& r : rows_)
        for (const Cell& c : r.cells)
            if (c.kind == CellKind::Formula)
                return QStringLiteral("На листе есть формулы (первая в %1): их ссылки на строки при вставке и удалении строк "
                                      "не переносятся").arg(cellName(r.index, c.column));
    QByteArray drawing;
    int depth = 0;
    for (const Record& r : records_) {
        depth += r.type() == rt::Bof;
        const bool nested = depth > 1;
        depth -= r.type() == rt::Eof;
        if (nested) continue;
        if (r.type() == MsoDrawing) {
            drawing.append(r.data());
            for (QByteArrayView part : r.continues()) drawing.append(part);
            continue;
        }
        if (r.type() == HorizontalPageBreaks && r.data().size() >= 2 && get16(r.data(), 0) == 0) continue;
        if (!rowFree(r.type()))
            return QStringLiteral("На листе есть запись %1, ссылки которой на строки при вставке и удалении строк "
                                  "не переносятся").arg(recordName(r.type()));
    }
    if (anchored(drawing) != false)
        return QStringLiteral("На листе есть рисунки или другие объекты, привязанные к ячейкам");
    if (globals_->sheetReferenced(sheet_))
        return QStringLiteral("На ячейки листа могут ссылаться формулы, имена или диаграммы книги");
    for (const DefinedName& n : globals_->names())
        if ((n.sheet == 0 || n.sheet == sheet_ + 1) && !constantsOnly(n.formula))
            return QStringLiteral("Имя «%1» может ссылаться на строки листа").arg(n.name);
    return std::nullopt;
}

void SheetModel::checkRowEdit() const
{
    if (const std::optional<QString> reason = rowEditRefusal()) throw declined(*reason);
}

void SheetModel::insertRows(std::uint32_t first, std::uint32_t count)
{
    checkRowEdit();
    if (first >= RowLimit) throw declined(QStringLiteral("Строка %1 за пределами листа").arg(first + 1));
    if (count == 0) return;
    std::uint32_t last = 0;  // the last row that moves
    bool moves = false;
    for (const Row& r : rows_)
        if (r.index >= first) moves = true, last = std::max(last, r.index);
    for (const CellRange& m : merges_)
        if (m.lastRow >= first) moves = true, last = std::max(last, m.lastRow);
    if (moves && std::uint64_t(last) + count >= RowLimit)
        throw declined(QStringLiteral("После вставки %1 строк данные листа вышли бы за его последнюю строку %2")
                           .arg(count).arg(RowLimit));
    for (Row& r : rows_)
        if (r.index >= first) r.index += count;
    for (CellRange& m : merges_) {
        if (m.firstRow >= first) m.firstRow += count;
        if (m.lastRow >= first) m.lastRow += count;
    }
    changed_ = true;
}

void SheetModel::deleteRows(std::uint32_t first, std::uint32_t count)
{
    checkRowEdit();
    if (first >= RowLimit) throw declined(QStringLiteral("Строка %1 за пределами листа").arg(first + 1));
    if (count == 0) return;
    const std::uint64_t end = std::uint64_t(first) + count;
    std::erase_if(rows_, [&](const Row& r) { return r.index >= first && r.index < end; });
    for (Row& r : rows_)
        if (r.index >= end) r.index -= count;
    std::vector<CellRange> kept;
    for (CellRange m : merges_) {
        if (m.firstRow >= end) {
            m.firstRow -= count;
            m.lastRow -= count;
        } else if (m.lastRow >= first) {
            const std::int64_t lastRow = m.lastRow >= end ? std::int64_t(m.lastRow) - count : std::int64_t(first) - 1;
            m.firstRow = std::min(m.firstRow, first);
            if (m.firstRow > lastRow) continue;
            m.lastRow = std::uint32_t(lastRow);
        }
        if (m.firstRow == m.lastRow && m.firstColumn == m.lastColumn) continue;
        kept.push_back(m);
    }
    merges_ = std::move(kept);
    changed_ = true;
}

void SheetModel::clearRows(std::uint32_t first, std::uint32_t count)
{
    if (first >= RowLimit) throw declined(QStringLiteral("Строка %1 за пределами листа").arg(first + 1));
    const std::uint64_t end = std::uint64_t(first) + count;
    for (const Row& r : rows_) {
        if (r.index < first || r.index >= end) continue;
        for (const Cell& c : r.cells)
            checkCell(r.index, c.column, CellInput::blank(c.xf));
    }
    for (Row& r : rows_)
        if (r.index >= first && r.index < end) r.cells.clear();
    std::erase_if(rows_, [](const Row& r) { return !r.record && r.cells.empty(); });
    changed_ = true;
}

}  // namespace kpi::xls
