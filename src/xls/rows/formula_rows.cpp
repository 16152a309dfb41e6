#include "xls/rows/formula_rows.h"

#include "xls/bytes.h"
#include "xls/declined.h"
#include "xls/formula_tokens.h"

namespace kpi::xls {

namespace {

using namespace ptg;

constexpr std::uint16_t RowRelative = 0x8000;  // in a reference's column field
constexpr std::uint16_t ColumnRelative = 0x4000;
constexpr std::uint8_t AttrChoose = 0x04;

Error unknownToken(const QString& where, std::uint8_t ptg)
{
    return declined(
        QStringLiteral("В формуле (%1) есть элемент 0x%2, ссылки которого на строки при вставке и удалении строк "
                       "не переносятся")
            .arg(where)
            .arg(ptg, 2, 16, QLatin1Char('0')));
}

// Whether a reference's rows move with the edit: it names the edited sheet, directly or through
// EXTERNSHEET.
bool namesEditedSheet(QByteArrayView rgce, qsizetype at, const RowEdit& edit, const FormulaSite& site,
                      const SheetReferences& sheets)
{
    const std::uint8_t base = baseOf(static_cast<std::uint8_t>(rgce[at]));
    if (base != Ref3d && base != Area3d) {
        if (site.kind == FormulaSite::Kind::Name)
            throw declined(QStringLiteral("В формуле (%1) есть ссылка без листа").arg(site.where));
        return site.kind == FormulaSite::Kind::EditedSheet;
    }
    const std::optional<std::pair<int, int>> named = sheets.sheetsOf(get16(rgce, at + 1));
    if (!named || edit.sheet < named->first || edit.sheet > named->second) return false;
    if (named->first != named->second)
        throw declined(QStringLiteral("В формуле (%1) есть ссылка сразу на несколько листов, среди них на изменяемый: "
                                      "Excel переносит такие ссылки не так, как ссылки на один лист")
                           .arg(site.where));
    return true;
}

// A reference whose rows went: its #REF! form, of the same size. The fields stay as they were,
// which readers ignore but for the relative flags: LibreOffice shows those in the #REF! text.
void toError(QByteArray& rgce, qsizetype at)
{
    const auto ptg = static_cast<std::uint8_t>(rgce[at]);
    const std::uint8_t base = baseOf(ptg);
    const std::uint8_t error = base == Ref || base == RefN     ? RefErr
                               : base == Area || base == AreaN ? AreaErr
                               : base == Ref3d                 ? RefErr3d
                                                               : AreaErr3d;
    rgce[at] = char((ptg & 0x60) | (error & 0x1F));
}

// Moves the rows of the reference at `at` (rows at `rows`, one or two of them, each with the
// column field at `columns` + 2k telling whether it counts from the anchor). A row an insertion
// pushes off the sheet goes as a deleted one does. In a name a relative row is an offset from the
// cell the name is used in, which has no row of its own: it stays. Returns whether it changed.
bool moveRows(QByteArray& rgce, qsizetype at, qsizetype rows, qsizetype columns, bool area, bool counted,
              const RowEdit& edit, const FormulaSite& site)
{
    const int ends = area ? 2 : 1;
    std::uint32_t row[2] = {0, 0};
    bool relative[2] = {false, false}, offset[2] = {false, false};
    for (int k = 0; k < ends; ++k) {
        const std::uint16_t stored = get16(rgce, rows + 2 * k);
        const bool flagged = get16(rgce, columns + 2 * k) & RowRelative;
        offset[k] = flagged && site.kind == FormulaSite::Kind::Name;
        relative[k] = flagged && counted;
        if (relative[k] && !site.anchor)
            throw declined(
                QStringLiteral("В формуле (%1) есть относительная ссылка без ячейки, от которой она считается")
                    .arg(site.where));
        row[k] = relative[k] ? std::uint16_t(*site.anchor + stored) : stored;
    }
    std::uint32_t moved[2] = {row[0], row[1]};
    if (offset[0] || offset[1]) {
        if (!area || (offset[0] && offset[1])) return false;
        // An area of a name from an absolute row to an offset: the absolute end moves with its
        // row. Where that row goes, the area would be cut or lost depending on the cell the name
        // is used in, which is not known.
        const int k = offset[0] ? 1 : 0;
        const std::optional<std::uint32_t> r = k == 1 && row[1] == RowEdit::LastRow ? row[1] : edit.row(row[k]);
        if (!r || *r > RowEdit::LastRow)
            throw declined(QStringLiteral("В формуле (%1) есть область от строки, которая удаляется или уходит за "
                                          "последнюю строку листа, до строки, отсчитанной от ячейки, где имя "
                                          "применено: чем она станет, зависит от этой ячейки")
                               .arg(site.where));
        moved[k] = *r;
    } else if (area) {
        if (row[0] > row[1])
            throw damaged(
                QStringLiteral("в формуле (%1) область, первая строка которой ниже последней").arg(site.where));
        const std::optional<RowSpan> span = edit.rows({row[0], row[1]});
        if (!span) {
            toError(rgce, at);
            return true;
        }
        moved[0] = span->first;
        moved[1] = span->last;
    } else {
        const std::optional<std::uint32_t> r = edit.row(row[0]);
        if (!r || *r > RowEdit::LastRow) {
            toError(rgce, at);
            return true;
        }
        moved[0] = *r;
    }
    bool changed = false;
    for (int k = 0; k < ends; ++k) {
        if (offset[k]) continue;
        const std::uint16_t stored = relative[k] ? std::uint16_t(moved[k] - site.anchorAfter) : std::uint16_t(moved[k]);
        changed = changed || stored != get16(rgce, rows + 2 * k);
        put16(rgce, rows + 2 * k, stored);
    }
    return changed;
}

// The size of the PtgExtraArray at `at` of rgcb, the values of an array constant (PtgArray): its
// columns and rows less one, then each value (SerAr: a string as XLUnicodeString, anything else
// in 9 bytes). None when rgcb ends before it does.
std::optional<qsizetype> extraArraySize(QByteArrayView rgcb, qsizetype at)
{
    if (at + 3 > rgcb.size()) return std::nullopt;
    const qsizetype values =
        (qsizetype(static_cast<std::uint8_t>(rgcb[at])) + 1) * (qsizetype(get16(rgcb, at + 1)) + 1);
    qsizetype end = at + 3;
    for (qsizetype v = 0; v < values; ++v) {
        if (end >= rgcb.size()) return std::nullopt;
        if (rgcb[end] != 0x02) {
            end += 9;
        } else {
            if (end + 4 > rgcb.size()) return std::nullopt;
            end += 4 + qsizetype(get16(rgcb, end + 1)) * ((rgcb[end + 3] & 1) ? 2 : 1);
        }
    }
    if (end > rgcb.size()) return std::nullopt;
    return end - at;
}

// The areas a remembered reference expression (ptgMemArea, `expression` its tokens) came to when
// it was worked out last (its PtgExtraMem at `extraAt` of rgcb: a count, then each area as
// Ref8U), moved as the expression's references move; extraAt goes past them. Declined where the
// areas are on the edited sheet and rgcb is not given, where the expression mixes that sheet with
// others or counts from the cell it is worked out at, and where an area would go whole: the
// expression's result is an error then, which Excel remembers with another token.
// Returns whether the areas changed.
bool moveRemembered(QByteArrayView expression, QByteArray* rgcb, std::optional<qsizetype>& extraAt, const RowEdit& edit,
                    const FormulaSite& site, const SheetReferences& sheets)
{
    bool edited = false, elsewhere = false, relative = false;
    for (qsizetype at = 0; at < expression.size();) {
        const qsizetype size = tokenSize(expression, at, site.where);
        const std::uint8_t base = baseOf(static_cast<std::uint8_t>(expression[at]));
        const bool threeD = base == Ref3d || base == Area3d, area = base == Area || base == AreaN || base == Area3d;
        if (base == Ref || base == RefN || threeD || area) {
            const bool here = namesEditedSheet(expression, at, edit, site, sheets);
            edited |= here;
            elsewhere |= !here;
            const qsizetype columns = at + (threeD ? 3 : 1) + (area ? 4 : 2);
            const bool counted = base == RefN || base == AreaN || site.kind == FormulaSite::Kind::Name;
            relative |= here && counted &&
                        ((get16(expression, columns) | (area ? get16(expression, columns + 2) : 0)) & RowRelative);
        }
        at += size;
    }
    const auto remembered = [&](const char* why) {
        return declined(QStringLiteral("В формуле (%1) есть запомненная область (ptgMemArea) изменяемого листа: %2")
                            .arg(site.where, QString::fromUtf8(why)));
    };
    if (!rgcb) {
        if (edited) throw remembered("данные формулы после её элементов, где эта область записана, не переносятся");
        return false;
    }
    const std::optional<qsizetype> areasAt = extraAt ? std::optional<qsizetype>(*extraAt + 2) : std::nullopt;
    const int count = areasAt && *areasAt <= rgcb->size() ? get16(*rgcb, *areasAt - 2) : 0;
    extraAt = areasAt && *areasAt + 8 * qsizetype(count) <= rgcb->size()
                  ? std::optional<qsizetype>(*areasAt + 8 * qsizetype(count))
                  : std::nullopt;
    if (!edited) return false;
    if (!extraAt) throw damaged(QStringLiteral("данные формулы (%1) после её элементов обрываются").arg(site.where));
    if (elsewhere) throw remembered("она собрана из ссылок и на этот лист, и на другие");
    if (relative) throw remembered("её ссылки отсчитаны от ячейки, где формула применена");
    bool changed = false;
    for (int k = 0; k < count; ++k) {
        const qsizetype at = *areasAt + 8 * k;
        const RowSpan before{get16(*rgcb, at), get16(*rgcb, at + 2)};
        if (before.first > before.last)
            throw damaged(QStringLiteral("в формуле (%1) запомненная область, первая строка которой ниже последней")
                              .arg(site.where));
        const std::optional<RowSpan> after = edit.rows(before);
        if (!after) throw remembered("её строки удаляются или уходят за последнюю строку листа целиком");
        changed = changed || after->first != before.first || after->last != before.last;
        put16(*rgcb, at, std::uint16_t(after->first));
        put16(*rgcb, at + 2, std::uint16_t(after->last));
    }
    return changed;
}

bool moveReferences(QByteArray& rgce, QByteArray* rgcb, const RowEdit& edit, const FormulaSite& site,
                    const SheetReferences& sheets)
{
    bool changed = false;
    std::optional<qsizetype> extraAt = 0;  // the next of rgcb's structures, none once it cannot be found
    for (qsizetype at = 0; at < rgce.size();) {
        const qsizetype size = tokenSize(rgce, at, site.where);
        const std::uint8_t ptg = static_cast<std::uint8_t>(rgce[at]);
        switch (baseOf(ptg)) {
        case Attr: break;
        case Array:
            if (rgcb && extraAt) {
                const std::optional<qsizetype> values = extraArraySize(*rgcb, *extraAt);
                extraAt = values ? std::optional<qsizetype>(*extraAt + *values) : std::nullopt;
            }
            break;
        case MemArea: {
            // Its reference expression follows: the loop moves its references in turn.
            const qsizetype cce = get16(rgce, at + 5);
            if (at + size + cce > rgce.size())
                throw damaged(QStringLiteral("формула (%1) обрывается посреди запомненной области").arg(site.where));
            changed |= moveRemembered(QByteArrayView(rgce).sliced(at + size, cce), rgcb, extraAt, edit, site, sheets);
            break;
        }
        case Exp:
        case Tbl:  // the first cell of the formula over several cells, on the same sheet
            if (site.kind == FormulaSite::Kind::EditedSheet) {
                const std::optional<std::uint32_t> r = edit.row(get16(rgce, at + 1));
                if (!r || *r > RowEdit::LastRow)
                    throw declined(QStringLiteral("Формула (%1) — часть формулы, первая ячейка которой удаляется или "
                                                  "уходит за последнюю строку листа")
                                       .arg(site.where));
                changed = changed || *r != get16(rgce, at + 1);
                put16(rgce, at + 1, std::uint16_t(*r));
            }
            break;
        case Ref:
        case RefN:
            if (namesEditedSheet(rgce, at, edit, site, sheets))
                changed |= moveRows(rgce, at, at + 1, at + 3, false, baseOf(ptg) == RefN, edit, site);
            break;
        case Area:
        case AreaN:
            if (namesEditedSheet(rgce, at, edit, site, sheets))
                changed |= moveRows(rgce, at, at + 1, at + 5, true, baseOf(ptg) == AreaN, edit, site);
            break;
        case Ref3d:
        case Area3d:
            if (namesEditedSheet(rgce, at, edit, site, sheets)) {
                const bool area = baseOf(ptg) == Area3d;
                changed |= moveRows(rgce, at, at + 3, area ? at + 7 : at + 5, area, false, edit, site);
            }
            break;
        default: break;
        }
        at += size;
    }
    return changed;
}

}  // namespace

qsizetype tokenSize(QByteArrayView rgce, qsizetype at, const QString& where)
{
    const auto ptg = static_cast<std::uint8_t>(rgce[at]);
    auto need = [&](qsizetype size) {
        if (at + size > rgce.size())
            throw damaged(QStringLiteral("формула (%1) обрывается посреди элемента").arg(where));
        return size;
    };
    switch (baseOf(ptg)) {
    case Exp:
    case Tbl: return need(5);
    case Str: {
        need(3);
        const qsizetype chars = static_cast<std::uint8_t>(rgce[at + 1]);
        return need(3 + chars * ((rgce[at + 2] & 1) ? 2 : 1));
    }
    case Attr:
        need(4);
        if (static_cast<std::uint8_t>(rgce[at + 1]) & AttrChoose)
            return need(4 + 2 * (qsizetype(get16(rgce, at + 2)) + 1));
        return 4;
    case Err:
    case Bool: return need(2);     // an error, a boolean
    case Int: return need(3);      // an integer
    case Num: return need(9);      // a number
    case Array: return need(8);    // its values follow the tokens
    case Func: return need(3);     // a function
    case FuncVar: return need(4);  // a function with a number of arguments
    case Name: return need(5);     // a defined name
    case Ref:
    case RefErr:
    case RefN: return need(5);
    case Area:
    case AreaErr:
    case AreaN: return need(9);
    case MemArea:
    case MemErr:
    case MemNoMem: return need(7);  // an area remembered, as an error or not at all
    case MemFunc: return need(3);   // the size of a reference expression
    case NameX: return need(7);     // a name through EXTERNSHEET
    case Ref3d:
    case RefErr3d: return need(7);
    case Area3d:
    case AreaErr3d: return need(11);
    default:
        if (ptg >= 0x03 && ptg <= 0x16) return 1;  // operators, parentheses, a missing argument
        throw unknownToken(where, ptg);
    }
}

bool moveRowReferences(QByteArray& rgce, const RowEdit& edit, const FormulaSite& site, const SheetReferences& sheets)
{
    return moveReferences(rgce, nullptr, edit, site, sheets);
}

bool moveRowReferences(QByteArray& rgce, QByteArray& rgcb, const RowEdit& edit, const FormulaSite& site,
                       const SheetReferences& sheets)
{
    return moveReferences(rgce, &rgcb, edit, site, sheets);
}

QByteArray sharedFormulaAt(QByteArrayView rgce, std::uint32_t row, std::uint16_t column, const QString& where)
{
    QByteArray cell = rgce.toByteArray();
    for (qsizetype at = 0; at < cell.size();) {
        const qsizetype size = tokenSize(cell, at, where);
        const std::uint8_t ptg = static_cast<std::uint8_t>(cell[at]);
        const std::uint8_t base = baseOf(ptg);
        if (base == RefN || base == AreaN) {
            cell[at] = char(ptg - (RefN - Ref));
            const int ends = base == AreaN ? 2 : 1;
            const qsizetype columns = at + 1 + 2 * ends;
            for (int k = 0; k < ends; ++k) {
                const std::uint16_t field = get16(cell, columns + 2 * k);
                if (field & RowRelative) put16(cell, at + 1 + 2 * k, std::uint16_t(row + get16(cell, at + 1 + 2 * k)));
                if (field & ColumnRelative)
                    put16(cell, columns + 2 * k,
                          std::uint16_t((field & 0xFF00) | std::uint8_t(column + (field & 0xFF))));
            }
        }
        at += size;
    }
    return cell;
}

}  // namespace kpi::xls
