#include "xls/rows/sheet_row_records.h"

#include "xls/bytes.h"
#include "xls/declined.h"
#include "xls/rows/formula_rows.h"
#include "xls/record_dump.h"
#include "xls/record_types.h"

#include <map>

namespace kpi::xls {

namespace {

using record_types::numberOf;
constexpr std::uint16_t PageBreaks = numberOf("HORIZONTALPAGEBREAKS");
constexpr std::uint16_t Note = numberOf("NOTE");
constexpr std::uint16_t Obj = numberOf("OBJ");
constexpr std::uint16_t MsoDrawing = numberOf("MSODRAWING");
constexpr std::uint16_t CondFmt = numberOf("CONDFMT");
constexpr std::uint16_t Cf = numberOf("CF");
constexpr std::uint16_t DVal = numberOf("DVAL");
constexpr std::uint16_t HLink = numberOf("HLINK");
constexpr std::uint16_t Dv = numberOf("DV");
constexpr std::uint16_t HLinkTooltip = numberOf("HLINKTOOLTIP");
constexpr std::uint16_t Ai = 0x1051;  // a chart's series: its name, values, categories

RefusedFile tooShort(std::uint16_t type)
{
    return damaged(QStringLiteral("запись %1 короче своих полей").arg(recordName(type)));
}

// Whether each record in turn belongs to a chart inside the sheet: a substream of its own, BOF to
// EOF, within the sheet's.
class ChartRecords {
public:
    bool inChart(const Record& r)
    {
        depth_ += r.type() == rt::Bof;
        const bool nested = depth_ > 1;
        depth_ -= r.type() == rt::Eof;
        return nested;
    }

private:
    int depth_ = 0;
};

// Where a record's formula stands in its body: the offset of its size (cce), the tokens follow.
std::optional<qsizetype> formulaSizeAt(std::uint16_t type)
{
    switch (type) {
    case rt::Formula: return 20;
    case rt::Array: return 12;
    case Ai: return 6;
    default: return std::nullopt;
    }
}

// The record's body, or its bytes anew with the body given.
QByteArray bodyOf(const Record& r)
{
    if (!r.continueRecords().isEmpty())
        throw declined(QStringLiteral("Запись %1 листа продолжена записью CONTINUE, её ссылки на строки не переносятся")
                           .arg(recordName(r.type())));
    return r.data().toByteArray();
}

// A list of ranges (Ref8U: first row, last row, first column, last column) moved; ranges whose
// rows all go are left out.
QByteArray movedRanges(QByteArrayView ranges, int count, const RowEdit& edit, int& kept,
                       std::optional<RowSpan>& firstBefore)
{
    QByteArray out;
    kept = 0;
    for (int k = 0; k < count; ++k) {
        const QByteArrayView range = ranges.sliced(8 * k, 8);
        const RowSpan span{get16(range, 0), get16(range, 2)};
        const std::optional<RowSpan> moved = edit.rows(span);
        if (!moved) continue;
        if (moved->last > RowEdit::LastRow || moved->first > moved->last)
            throw declined(QStringLiteral("После вставки строк диапазон листа ушёл бы за его последнюю строку"));
        if (kept == 0) firstBefore = span;
        QByteArray r = range.toByteArray();
        put16(r, 0, std::uint16_t(moved->first));
        put16(r, 2, std::uint16_t(moved->last));
        out += r;
        ++kept;
    }
    return out;
}

// The site of the formulas of a conditional format or validation: counted from the first cell
// of their first range, which goes where the edit puts it (the first of its rows left, after a
// deletion of its top rows).
FormulaSite rangeSite(const QString& where, std::optional<RowSpan> first, const RowEdit& edit)
{
    FormulaSite site;
    site.where = where;
    if (!first) return site;
    const std::uint32_t anchor = edit.deletes(first->first) ? edit.end() : first->first;
    site.anchor = anchor;
    site.anchorAfter = *edit.row(anchor);
    return site;
}

// A SqRefU (a count, then the ranges) at `at` of body, moved; count 0 when none are left.
struct MovedSqRef {
    QByteArray bytes;
    int kept = 0;
    std::optional<RowSpan> firstBefore;
};

MovedSqRef movedSqRef(QByteArrayView body, qsizetype at, std::uint16_t type, const RowEdit& edit)
{
    if (body.size() < at + 2) throw tooShort(type);
    const int count = get16(body, at);
    if (body.size() < at + 2 + 8 * qsizetype(count)) throw tooShort(type);
    MovedSqRef m;
    const QByteArray ranges = movedRanges(body.sliced(at + 2, 8 * count), count, edit, m.kept, m.firstBefore);
    QByteArray out;
    append16(out, std::uint16_t(m.kept));
    m.bytes = out + ranges;
    return m;
}

// A formula stored as its size (cce) and tokens at `at`, moved in place.
void moveFormulaAt(QByteArray& body, qsizetype sizeAt, qsizetype tokensAt, const FormulaSite& site,
                   const SheetReferences& sheets, const RowEdit& edit, std::uint16_t type)
{
    if (body.size() < sizeAt + 2) throw tooShort(type);
    const qsizetype cce = get16(body, sizeAt);
    if (body.size() < tokensAt + cce) throw tooShort(type);
    QByteArray rgce = body.mid(tokensAt, cce);
    moveRowReferences(rgce, edit, site, sheets);
    body.replace(tokensAt, cce, rgce);
}

// A DV record's formulas and ranges moved; none when none of its ranges is left.
std::optional<QByteArray> movedValidation(const Record& r, const RowEdit& edit, const SheetReferences& sheets)
{
    QByteArray body = bodyOf(r);
    qsizetype at = 4;
    for (int k = 0; k < 4; ++k) {  // the prompt's and the error's titles and texts
        if (body.size() < at + 3) throw tooShort(Dv);
        at += 3 + get16(body, at) * ((body[at + 2] & 1) ? 2 : 1);
    }
    const qsizetype first = at;
    if (body.size() < first + 4) throw tooShort(Dv);
    const qsizetype second = first + 4 + get16(body, first);
    if (body.size() < second + 4) throw tooShort(Dv);
    const qsizetype ranges = second + 4 + get16(body, second);
    MovedSqRef moved = movedSqRef(body, ranges, Dv, edit);
    if (moved.kept == 0) return std::nullopt;
    const FormulaSite site = rangeSite(QStringLiteral("проверка данных"), moved.firstBefore, edit);
    moveFormulaAt(body, first, first + 4, site, sheets, edit, Dv);
    moveFormulaAt(body, second, second + 4, site, sheets, edit, Dv);
    body.replace(ranges, body.size() - ranges, moved.bytes);
    return recordBytes(Dv, body);
}

// The shapes of the sheet's drawing: each client anchor (OfficeArtClientAnchorSheet) where it
// stands in the MSODRAWING records, and the OBJ record of its shape. A chart's own drawing (its
// shapes anchored in the chart, not to cells) is no part of it.
struct Anchor {
    std::size_t record = 0;  // the MSODRAWING record holding it
    qsizetype at = 0;        // its 18 bytes in that record's bytes
    std::size_t obj = 0;     // the OBJ after that record
};

std::vector<Anchor> anchors(const std::vector<Record>& records)
{
    struct Piece {
        std::size_t record;
        qsizetype bytesAt;  // where the piece's data starts in the record's bytes
        qsizetype size;
    };
    QByteArray art;
    std::vector<std::pair<qsizetype, Piece>> pieces;  // by where they start in art
    ChartRecords chart;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        if (chart.inChart(r) || r.type() != MsoDrawing) continue;
        pieces.push_back({art.size(), {i, 4, r.data().size()}});
        art.append(r.data());
        qsizetype bytesAt = 4 + r.data().size();
        for (QByteArrayView part : r.continues()) {
            pieces.push_back({art.size(), {i, bytesAt + 4, part.size()}});
            art.append(part);
            bytesAt += 4 + part.size();
        }
    }
    std::vector<Anchor> out;
    constexpr qsizetype HeaderSize = 8, AnchorSize = 18;
    const auto walk = [&](auto&& self, qsizetype from, qsizetype to) -> void {
        for (qsizetype at = from; at < to;) {
            if (to - at < HeaderSize) throw damaged(QStringLiteral("рисунок листа обрывается"));
            const bool container = (get16(art, at) & 0x000F) == 0x000F;
            const std::uint16_t type = get16(art, at + 2);
            const std::uint32_t length = get32(art, at + 4);
            if (length > std::uint32_t(to - at - HeaderSize)) throw damaged(QStringLiteral("рисунок листа обрывается"));
            if (container) self(self, at + HeaderSize, at + HeaderSize + length);
            if (type == 0xF010 && length == AnchorSize) {
                const qsizetype data = at + HeaderSize;
                auto piece = std::prev(std::upper_bound(pieces.begin(), pieces.end(), data,
                                                        [](qsizetype x, const auto& p) { return x < p.first; }));
                if (data + AnchorSize > piece->first + piece->second.size)
                    throw declined(notCarriedReason(NotCarried::CutDrawing));
                Anchor a;
                a.record = piece->second.record;
                a.at = piece->second.bytesAt + (data - piece->first);
                a.obj = a.record;
                while (a.obj < records.size() && records[a.obj].type() != Obj) ++a.obj;
                out.push_back(a);
            }
            at += HeaderSize + qsizetype(length);
        }
    };
    walk(walk, 0, art.size());
    return out;
}

// Whether an OBJ is linked to cells through a formula (a control's cell or list, a picture's
// source, a macro).
bool linksCells(const Record& obj)
{
    const QByteArrayView d = obj.data();
    for (qsizetype at = 0; at + 4 <= d.size();) {
        const std::uint16_t ft = get16(d, at);
        const qsizetype cb = get16(d, at + 2);
        if (ft == 0x00) break;  // ftEnd
        // ftMacro, ftPictFmla, ftSbsFmla, ftCblsFmla, ftLbsData: a formula first, empty unless linked.
        const bool linking = ft == 0x04 || ft == 0x09 || ft == 0x0E || ft == 0x14 || ft == 0x13;
        if (linking && at + 6 <= d.size() && get16(d, at + 4) != 0) return true;
        if (ft == 0x13) break;  // ftLbsData, the last but ftEnd, whose size cb does not tell
        at += 4 + cb;
    }
    return false;
}

// An OBJ's kind (ftCmo's ot); throws for an object linked to cells.
std::uint16_t objectKind(const Record& obj)
{
    const QByteArrayView d = obj.data();
    if (d.size() < 8 || get16(d, 0) != 0x15) throw tooShort(Obj);
    if (linksCells(obj)) throw declined(notCarriedReason(NotCarried::LinkedObject));
    return get16(d, 4);
}

}  // namespace

std::optional<QString> otherSheetRefusal(const Record& r)
{
    if (r.type() == Obj && linksCells(r)) return notCarriedReason(NotCarried::LinkedObject);
    const RecordType* type = recordType(r.type());
    if (type && type->rows == RowUse::Declined && type->why == NotCarried::PivotSource)
        return notCarriedReason(NotCarried::PivotSource);
    return std::nullopt;
}

std::optional<QByteArray> movedFormulaRecord(const Record& r, QByteArrayView bytes, FormulaSite::Kind kind,
                                             const QString& whose, const RowEdit& edit, const SheetReferences& sheets)
{
    const std::optional<qsizetype> sizeAt = formulaSizeAt(r.type());
    if (!sizeAt) return std::nullopt;
    const QByteArrayView body = bytes.sliced(4);
    if (body.size() < *sizeAt + 2) throw tooShort(r.type());
    const qsizetype tokensAt = 4 + *sizeAt + 2, cce = get16(body, *sizeAt);
    if (tokensAt + cce > bytes.size() - r.continueRecords().size())
        throw damaged(QStringLiteral("формула записи %1 длиннее записи").arg(recordName(r.type())));
    FormulaSite site;
    site.kind = kind;
    site.where = (r.type() == rt::Formula ? QStringLiteral("ячейка %1").arg(cellName(get16(body, 0), get16(body, 2)))
                                          : QStringLiteral("запись %1").arg(recordName(r.type()))) +
                 u' ' + whose;
    QByteArray rgce = bytes.sliced(tokensAt, cce).toByteArray();
    if (!moveRowReferences(rgce, edit, site, sheets)) return std::nullopt;
    QByteArray record = bytes.toByteArray();
    record.replace(tokensAt, cce, rgce);
    return record;
}

std::vector<RecordChange> moveRowRecords(const std::vector<Record>& records, const RowEdit& edit,
                                         const SheetReferences& sheets)
{
    std::map<std::size_t, std::optional<QByteArray>> changed;
    std::map<std::uint16_t, std::int64_t> commentMoves;  // each comment's object: how far its cell moves
    ChartRecords chart;
    std::optional<std::size_t> dval;
    int validationsGone = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        if (chart.inChart(r)) {
            // A chart inside the sheet: its series, whose references without a sheet name this
            // one, move as the charts' of other sheets do.
            if (const std::optional<QString> reason = otherSheetRefusal(r)) throw declined(*reason);
            if (std::optional<QByteArray> moved = movedFormulaRecord(
                    r, r.bytes(), FormulaSite::Kind::EditedSheet, QStringLiteral("диаграммы на листе"), edit, sheets))
                changed[i] = std::move(moved);
            continue;
        }
        const std::optional<RowUse> use = rowUse(r);
        if (use == RowUse::NoRows || r.type() == MsoDrawing || r.type() == Obj) continue;
        if (use == RowUse::Declined) throw declined(notCarriedReason(recordType(r.type())->why));
        // A record the table does not list, or a globals' one, is declined below as unknown.
        switch (use == RowUse::Moved ? r.type() : 0) {
        case PageBreaks: {
            QByteArray body = bodyOf(r);
            if (body.size() < 2 || body.size() < 2 + 6 * qsizetype(get16(body, 0))) throw tooShort(r.type());
            QByteArray out(2, '\0');
            int kept = 0;
            for (int k = 0; k < get16(body, 0); ++k) {
                const QByteArrayView b = QByteArrayView(body).sliced(2 + 6 * k, 6);
                const std::optional<std::uint32_t> row = edit.row(get16(b, 0));
                if (!row) continue;
                if (*row > RowEdit::LastRow)
                    throw declined(
                        QStringLiteral("После вставки строк разрыв страницы ушёл бы за последнюю строку листа"));
                QByteArray moved = b.toByteArray();
                put16(moved, 0, std::uint16_t(*row));
                out += moved;
                ++kept;
            }
            put16(out, 0, std::uint16_t(kept));
            changed[i] = recordBytes(r.type(), out);
            break;
        }
        case Note: {
            QByteArray body = bodyOf(r);
            if (body.size() < 8) throw tooShort(r.type());
            const std::optional<std::uint32_t> row = edit.row(get16(body, 0));
            if (!row) throw declined(notCarriedReason(NotCarried::DeletedComment));
            commentMoves[get16(body, 6)] = std::int64_t(*row) - get16(body, 0);
            put16(body, 0, std::uint16_t(*row));
            changed[i] = recordBytes(r.type(), body);
            break;
        }
        case HLink:
        case HLinkTooltip: {
            QByteArray body = bodyOf(r);
            const qsizetype at = r.type() == HLink ? 0 : 2;
            if (body.size() < at + 8) throw tooShort(r.type());
            int kept = 0;
            std::optional<RowSpan> first;
            const QByteArray range = movedRanges(QByteArrayView(body).sliced(at, 8), 1, edit, kept, first);
            if (kept == 0) {
                changed[i] = std::nullopt;
                break;
            }
            body.replace(at, 8, range);
            changed[i] = recordBytes(r.type(), body);
            break;
        }
        case CondFmt: {
            QByteArray body = bodyOf(r);
            if (body.size() < 14) throw tooShort(r.type());
            MovedSqRef moved = movedSqRef(body, 12, r.type(), edit);
            const int rules = get16(body, 0);
            if (i + rules >= records.size()) throw damaged(QStringLiteral("за записью CONDFMT нет её записей CF"));
            if (moved.kept == 0) {
                for (int k = 0; k <= rules; ++k) changed[i + k] = std::nullopt;
                i += rules;
                break;
            }
            // The bounding range of the ranges left.
            RowSpan bound{RowEdit::LastRow, 0};
            for (int k = 0; k < moved.kept; ++k) {
                bound.first = std::min<std::uint32_t>(bound.first, get16(moved.bytes, 2 + 8 * k));
                bound.last = std::max<std::uint32_t>(bound.last, get16(moved.bytes, 4 + 8 * k));
            }
            put16(body, 4, std::uint16_t(bound.first));
            put16(body, 6, std::uint16_t(bound.last));
            body.replace(12, body.size() - 12, moved.bytes);
            changed[i] = recordBytes(r.type(), body);
            const FormulaSite site = rangeSite(QStringLiteral("условный формат"), moved.firstBefore, edit);
            for (int k = 1; k <= rules; ++k) {
                const Record& rule = records[i + k];
                if (rule.type() != Cf) throw damaged(QStringLiteral("за записью CONDFMT нет её записей CF"));
                QByteArray cf = bodyOf(rule);
                if (cf.size() < 6) throw tooShort(Cf);
                const qsizetype first = get16(cf, 2), second = get16(cf, 4);
                if (cf.size() < 6 + first + second) throw tooShort(Cf);
                const qsizetype at = cf.size() - first - second;
                for (const auto& [start, size] : {std::pair(at, first), std::pair(at + first, second)}) {
                    QByteArray rgce = cf.mid(start, size);
                    moveRowReferences(rgce, edit, site, sheets);
                    cf.replace(start, size, rgce);
                }
                changed[i + k] = recordBytes(Cf, cf);
            }
            i += rules;
            break;
        }
        case DVal: dval = i; break;
        case Dv: {
            std::optional<QByteArray> moved = movedValidation(r, edit, sheets);
            validationsGone += !moved;
            changed[i] = std::move(moved);
            break;
        }
        default:
            throw declined(
                QStringLiteral("На листе есть запись %1, ссылки которой на строки при вставке и удалении строк "
                               "не переносятся")
                    .arg(recordName(r.type())));
        }
    }
    if (validationsGone > 0) {
        if (!dval) throw damaged(QStringLiteral("на листе записи DV без записи DVAL"));
        QByteArray body = bodyOf(records[*dval]);
        if (body.size() < 18) throw tooShort(DVal);
        put32(body, 14, get32(body, 14) - std::uint32_t(validationsGone));
        changed[*dval] = recordBytes(DVal, body);
    }
    // The drawing's shapes.
    std::map<std::size_t, QByteArray> drawings;
    for (const Anchor& a : anchors(records)) {
        QByteArray& bytes = drawings.try_emplace(a.record, records[a.record].bytes().toByteArray()).first->second;
        const QByteArrayView anchor = QByteArrayView(bytes).sliced(a.at, 18);
        const std::uint16_t flags = get16(anchor, 0);
        const RowSpan span{get16(anchor, 6), get16(anchor, 14)};
        // The rows it covers: its bottom edge at the very top of a row leaves that row out.
        const std::uint32_t last = get16(anchor, 16) == 0 && span.last > span.first ? span.last - 1 : span.last;
        std::uint16_t kind = 0;
        if (a.obj < records.size()) kind = objectKind(records[a.obj]);
        const std::uint16_t id =
            a.obj < records.size() && records[a.obj].data().size() >= 8 ? get16(records[a.obj].data(), 6) : 0;
        std::int64_t top = span.first, bottom = span.last;
        if (kind == 0x19 && commentMoves.count(id)) {  // a comment's box goes with its cell
            top += commentMoves[id];
            bottom += commentMoves[id];
        } else if (edit.first > last) {
            continue;  // the edit is below it
        } else if (edit.insert ? edit.first <= span.first : edit.end() <= span.first) {
            // Above it: it moves unless it keeps its place (an autofilter's or a validation's
            // button, a drop-down, goes with its cells whatever its flags say).
            if ((flags & 1) && kind != 0x14) throw declined(notCarriedReason(NotCarried::FixedDrawing));
            top = *edit.row(span.first);
            bottom = *edit.row(span.last);
        } else if (edit.insert && flags == 0) {
            bottom = span.last + edit.count;  // inserted inside: it grows, as it moves and sizes with its cells
        } else {
            throw declined(notCarriedReason(NotCarried::CutDrawing));
        }
        if (bottom > RowEdit::LastRow || top < 0) throw declined(notCarriedReason(NotCarried::CutDrawing));
        put16(bytes, a.at + 6, std::uint16_t(top));
        put16(bytes, a.at + 14, std::uint16_t(bottom));
    }
    for (auto& [i, bytes] : drawings) changed[i] = std::move(bytes);
    std::vector<RecordChange> out;
    for (auto& [i, bytes] : changed) out.push_back({i, std::move(bytes)});
    return out;
}

}  // namespace kpi::xls
