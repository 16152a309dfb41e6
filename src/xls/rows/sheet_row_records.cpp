#include "xls/rows/sheet_row_records.h"

#include "xls/bytes.h"
#include "xls/declined.h"
#include "xls/record_dump.h"
#include "xls/rows/record_movers.h"

namespace kpi::xls {

namespace {

using record_types::numberOf;
constexpr std::uint16_t Ai = numberOf("BRAI");  // a chart's series: its name, values, categories

// Where a record's formula stands in its body: the offset of its size (cce), the tokens follow.
std::optional<qsizetype> formulaSizeAt(std::uint16_t type)
{
    switch (type) {
    case numberOf("FORMULA"): return 20;
    case numberOf("ARRAY"): return 12;
    case Ai: return 6;
    default: return std::nullopt;
    }
}

}  // namespace

RefusedFile tooShort(std::uint16_t type)
{
    return damaged(QStringLiteral("запись %1 короче своих полей").arg(recordName(type)));
}

QByteArray bodyOf(const Record& r)
{
    if (!r.continueRecords().isEmpty())
        throw declined(QStringLiteral("Запись %1 листа продолжена записью CONTINUE, её ссылки на строки не переносятся")
                           .arg(recordName(r.type())));
    return r.data().toByteArray();
}

std::optional<QString> otherSheetRefusal(const Record& r)
{
    const RecordType* type = recordType(r.type());
    if (type && type->rows == RowUse::Declined && type->why == NotCarried::PivotSource)
        return notCarriedReason(NotCarried::PivotSource);
    return std::nullopt;
}

std::optional<QByteArray> movedFormulaRecord(const Record& r, QByteArrayView bytes, FormulaSite::Kind kind,
                                             const QString& whose, const RowEdit& edit, const SheetReferences& sheets)
{
    if (r.type() == numberOf("OBJ")) {
        FormulaSite site;
        site.kind = kind;
        site.where = whose;
        return movedObjectFormulas(r, bytes, site, edit, sheets);
    }
    const std::optional<qsizetype> sizeAt = formulaSizeAt(r.type());
    if (!sizeAt) return std::nullopt;
    const QByteArrayView body = bytes.sliced(4);
    if (body.size() < *sizeAt + 2) throw tooShort(r.type());
    const qsizetype tokensAt = 4 + *sizeAt + 2, cce = get16(body, *sizeAt);
    if (tokensAt + cce > bytes.size() - r.continueRecords().size())
        throw damaged(QStringLiteral("формула записи %1 длиннее записи").arg(recordName(r.type())));
    FormulaSite site;
    site.kind = kind;
    site.where =
        (r.type() == numberOf("FORMULA") ? QStringLiteral("ячейка %1").arg(cellName(get16(body, 0), get16(body, 2)))
                                         : QStringLiteral("запись %1").arg(recordName(r.type()))) +
        u' ' + whose;
    QByteArray rgce = bytes.sliced(tokensAt, cce).toByteArray();
    if (!moveRowReferences(rgce, edit, site, sheets)) return std::nullopt;
    QByteArray record = bytes.toByteArray();
    record.replace(tokensAt, cce, rgce);
    return record;
}

std::vector<RecordChange> moveRowRecords(const std::vector<Record>& records, const RowEdit& edit,
                                         const RowHeights& heights, const SheetReferences& sheets)
{
    RecordChanges changes;
    CommentMoves comments;
    ConditionalFormatMoves conditionalFormats;
    ValidationMoves validations;
    std::vector<std::size_t> objects;
    ChartRecords chart;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        if (chart.inChart(r)) {
            // A chart inside the sheet: its series, whose references without a sheet name this
            // one, move as the charts' of other sheets do.
            if (const std::optional<QString> reason = otherSheetRefusal(r)) throw declined(*reason);
            if (std::optional<QByteArray> moved = movedFormulaRecord(
                    r, r.bytes(), FormulaSite::Kind::EditedSheet, QStringLiteral("диаграммы на листе"), edit, sheets))
                changes[i] = std::move(moved);
            continue;
        }
        const std::optional<RowUse> use = rowUse(r);
        if (use == RowUse::NoRows) continue;
        // A record of a kind that has its mover is moved; any other declines the edit, for the
        // reason the table gives or as a record the edits do not know.
        switch (r.type()) {
        case numberOf("HORIZONTALPAGEBREAKS"): changes[i] = movedPageBreaks(r, edit); break;
        case numberOf("NOTE"): changes[i] = movedNote(r, edit, comments); break;
        case numberOf("HLINK"):
        case numberOf("HLINKTOOLTIP"): changes[i] = movedHyperlink(r, edit); break;
        case numberOf("CONDFMT"):
        case numberOf("CFEX"): i = conditionalFormats.move(records, i, edit, sheets, changes); break;
        case numberOf("FEAT"): changes[i] = movedFeature(r, edit); break;
        case numberOf("DVAL"):
        case numberOf("DV"): validations.move(records, i, edit, sheets, changes); break;
        case numberOf("PHONETICINFO"): changes[i] = movedPhoneticCells(r, edit); break;
        case numberOf("MSODRAWING"): break;  // the drawing's anchors, once the comments' cells are known
        case numberOf("OBJ"): objects.push_back(i); break;
        default:
            if (use == RowUse::Declined) throw declined(notCarriedReason(recordType(r.type())->why));
            if (use == RowUse::Globals)
                throw declined(QStringLiteral("На листе есть запись %1, место которой в общей части книги, а не на "
                                              "листе: что она значит там, неизвестно")
                                   .arg(recordName(r.type())));
            throw declined(
                QStringLiteral("На листе есть запись %1, ссылки которой на строки при вставке и удалении строк "
                               "не переносятся")
                    .arg(recordName(r.type())));
        }
    }
    conditionalFormats.finish(records, changes);
    validations.finish(records, changes);
    moveDrawingAnchors(records, edit, heights, comments, changes);
    // An object's formulas, in its record as the anchors left it (they may carry the drawing on).
    for (std::size_t i : objects) {
        const auto changed = changes.find(i);
        const QByteArrayView bytes = changed != changes.end() ? QByteArrayView(*changed->second) : records[i].bytes();
        if (std::optional<QByteArray> moved = movedFormulaRecord(records[i], bytes, FormulaSite::Kind::EditedSheet,
                                                                 QStringLiteral("на листе"), edit, sheets))
            changes[i] = std::move(moved);
    }
    std::vector<RecordChange> out;
    for (auto& [i, bytes] : changes) out.push_back({i, std::move(bytes)});
    return out;
}

}  // namespace kpi::xls
