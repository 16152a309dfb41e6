#include "xls/bytes.h"
#include "xls/rows/record_movers.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace kpi::xls {

namespace {

// The sheet's drawing (an OfficeArtDgContainer, carried on through its MSODRAWING records) is a
// tree of records, each with a header: its version and instance (a container's version is 0xF),
// its type, the size of its data.
constexpr qsizetype HeaderSize = 8, TypeAt = 2, SizeAt = 4;
constexpr std::uint16_t VersionMask = 0x000F, ContainerVersion = 0x000F;
// A shape's anchor to the sheet's cells (OfficeArtClientAnchorSheet): its flags, then its top
// left corner (a column and an offset in it, a row and an offset in it) and its bottom right. An
// offset in a row counts 1/256 of the row's height.
constexpr std::uint16_t ClientAnchorType = 0xF010;
constexpr qsizetype AnchorSize = 18, FlagsAt = 0, TopRowAt = 6, TopOffsetAt = 8, BottomRowAt = 14, BottomOffsetAt = 16;
constexpr std::int64_t RowParts = 256;
// fMove: the shape keeps its place on the page when the cells above it move; fSize: it keeps its
// size when rows inside it are inserted or deleted (a shape that keeps its place keeps its size
// too). A shape that moves and sizes with its cells has neither.
constexpr std::uint16_t KeepsPlace = 0x0001, KeepsSize = 0x0002;

// Each shape's anchor where it stands in the records that carry the drawing, and the OBJ record
// of its shape. A chart's own drawing (its shapes anchored in the chart, not to cells) is no part
// of it.
struct Anchor {
    std::size_t record = 0;  // the record holding it
    qsizetype at = 0;        // its bytes in that record's bytes
    std::size_t obj = 0;     // the OBJ after that record
};

// A TXO's CONTINUE records hold its text (each its XLUnicodeStringNoCch: a byte whose lowest bit
// says whether the characters take two bytes, then the characters) until there are cchText
// characters, then its formatting runs until there are cbRuns bytes: of no text, no runs. The
// index of the first CONTINUE record after those.
std::size_t pastText(const Record& txo)
{
    constexpr qsizetype TextLengthAt = 10, RunsSizeAt = 12;
    const QByteArrayView d = txo.data();
    const std::vector<QByteArrayView> parts = txo.continues();
    if (d.size() < RunsSizeAt + 2) return parts.size();
    const qsizetype text = get16(d, TextLengthAt), runs = text == 0 ? 0 : get16(d, RunsSizeAt);
    std::size_t n = 0;
    for (qsizetype chars = 0; n < parts.size() && chars < text; ++n)
        if (!parts[n].isEmpty()) chars += (parts[n].size() - 1) / (parts[n][0] & 1 ? 2 : 1);
    for (qsizetype bytes = 0; n < parts.size() && bytes < runs; ++n) bytes += parts[n].size();
    return n;
}

// The drawing is read from the MSODRAWING records with their CONTINUE records, and from the
// CONTINUE records that follow an object's records where a drawing's data outgrows its record:
// an OBJ's (but a list's whose own fields go on in them), a TXO's past its text and runs, a chart's
// after its EOF. Excel writes a drawing of more than 8224 bytes so.
std::vector<Anchor> anchors(const std::vector<Record>& records)
{
    using record_types::numberOf;
    struct Piece {
        std::size_t record;
        qsizetype bytesAt;  // where the piece's data starts in the record's bytes
        qsizetype size;
    };
    QByteArray art;
    std::vector<std::pair<qsizetype, Piece>> pieces;  // by where they start in art
    // An object's data went on in the CONTINUE records after it: whether the drawing goes on
    // there too cannot be told.
    bool objectContinued = false;
    ChartRecords chart;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        const bool inChart = chart.inChart(r);
        std::size_t from = 0;  // the first of its CONTINUE records that carries the drawing on
        if (inChart) {
            if (r.type() != numberOf("EOF")) continue;
        } else if (r.type() == numberOf("MSODRAWING")) {
            pieces.push_back({art.size(), {i, RecordHeaderSize, r.data().size()}});
            art.append(r.data());
        } else if (r.type() == numberOf("OBJ")) {
            if (dataGoesOn(r)) {
                objectContinued = true;
                continue;
            }
        } else if (r.type() == numberOf("TXO")) {
            from = pastText(r);
        } else {
            continue;
        }
        qsizetype bytesAt = RecordHeaderSize + r.data().size();
        std::size_t n = 0;
        for (QByteArrayView part : r.continues()) {
            if (n++ >= from) {
                pieces.push_back({art.size(), {i, bytesAt + RecordHeaderSize, part.size()}});
                art.append(part);
            }
            bytesAt += RecordHeaderSize + part.size();
        }
    }
    const auto brokenOff = [&] {
        if (objectContinued)
            throw declined(QStringLiteral("Рисунок листа обрывается, а данные объекта на нём продолжены записями "
                                          "CONTINUE: продолжен ли рисунок за ними, не определяется"));
        throw damaged(QStringLiteral("рисунок листа обрывается"));
    };
    std::vector<Anchor> out;
    const auto walk = [&](auto&& self, qsizetype from, qsizetype to) -> void {
        for (qsizetype at = from; at < to;) {
            if (to - at < HeaderSize) brokenOff();
            const bool container = (get16(art, at) & VersionMask) == ContainerVersion;
            const std::uint16_t type = get16(art, at + TypeAt);
            const std::uint32_t length = get32(art, at + SizeAt);
            if (length > std::uint32_t(to - at - HeaderSize)) brokenOff();
            if (container) self(self, at + HeaderSize, at + HeaderSize + length);
            if (type == ClientAnchorType && length == AnchorSize) {
                const qsizetype data = at + HeaderSize;
                auto piece = std::prev(std::upper_bound(pieces.begin(), pieces.end(), data,
                                                        [](qsizetype x, const auto& p) { return x < p.first; }));
                if (data + AnchorSize > piece->first + piece->second.size)
                    throw declined(notCarriedReason(NotCarried::CutDrawing));
                Anchor a;
                a.record = piece->second.record;
                a.at = piece->second.bytesAt + (data - piece->first);
                a.obj = a.record + 1;
                while (a.obj < records.size() && records[a.obj].type() != numberOf("OBJ")) ++a.obj;
                out.push_back(a);
            }
            at += HeaderSize + qsizetype(length);
        }
    };
    walk(walk, 0, art.size());
    return out;
}

using Heights = std::function<std::uint32_t(std::uint32_t row)>;

// How far below the top of row `from` the corner at `offset` (in 1/256 of its height) into `row`
// stands, in 1/256 of a twip.
std::int64_t distance(const Heights& height, std::uint32_t from, std::uint32_t row, std::uint16_t offset)
{
    std::int64_t d = 0;
    for (std::uint32_t r = from; r < row; ++r) d += height(r) * RowParts;
    return d + std::int64_t(offset) * height(row);
}

// The corner that far below the top of row `from`: its row and the offset into it, to the
// nearest 1/256 of the row's height (hidden rows are passed over). None past the sheet's last row.
std::optional<std::pair<std::uint32_t, std::uint16_t>> cornerAt(const Heights& height, std::uint32_t from,
                                                                std::int64_t d)
{
    for (std::uint32_t r = from; r <= RowEdit::LastRow; ++r) {
        const std::int64_t h = height(r);
        if (d < h * RowParts) return std::pair{r, std::uint16_t(std::min<std::int64_t>((d + h / 2) / h, RowParts - 1))};
        d -= h * RowParts;
    }
    return std::nullopt;
}

}  // namespace

void moveDrawingAnchors(const std::vector<Record>& records, const RowEdit& edit, const RowHeights& heights,
                        const CommentMoves& comments, RecordChanges& changes)
{
    std::map<std::size_t, QByteArray> drawings;
    for (const Anchor& a : anchors(records)) {
        QByteArray& bytes = drawings.try_emplace(a.record, records[a.record].bytes().toByteArray()).first->second;
        const QByteArrayView anchor = QByteArrayView(bytes).sliced(a.at, AnchorSize);
        const std::uint16_t flags = get16(anchor, FlagsAt);
        const RowSpan span{get16(anchor, TopRowAt), get16(anchor, BottomRowAt)};
        // The rows it covers: its bottom edge at the very top of a row leaves that row out.
        const std::uint32_t last =
            get16(anchor, BottomOffsetAt) == 0 && span.last > span.first ? span.last - 1 : span.last;
        const ObjectHead object = a.obj < records.size() ? objectHead(records[a.obj]) : ObjectHead{};
        const auto comment = object.kind == CommentObject ? comments.find(object.id) : comments.end();
        std::int64_t top = span.first, bottom = span.last;
        // An autofilter's or a validation's button, a drop-down, goes with its cells whatever its
        // flags say.
        const bool keepsPlace = (flags & KeepsPlace) && object.kind != DropDownObject;
        const bool keepsSize = flags & (KeepsPlace | KeepsSize);
        if (comment != comments.end()) {
            // A comment's box goes with its cell, wherever it stands (Excel and LibreOffice put it
            // above the cell, over other rows); moved past the sheet's top, it stops there, as high
            // as it was (its rows taken as high as those it comes to).
            top += comment->second;
            bottom += comment->second;
            if (top < 0) {
                const std::int64_t height =
                    std::max<std::int64_t>((std::int64_t(span.last) - span.first) * RowParts +
                                               get16(anchor, BottomOffsetAt) - get16(anchor, TopOffsetAt),
                                           0);
                top = 0;
                bottom = height / RowParts;
                put16(bytes, a.at + TopOffsetAt, 0);
                put16(bytes, a.at + BottomOffsetAt, std::uint16_t(height % RowParts));
            }
        } else if (edit.first > last) {
            continue;  // the edit is below it
        } else if (const bool above = edit.insert ? edit.first <= span.first : edit.end() <= span.first;
                   above && !keepsPlace) {
            top = *edit.row(span.first);  // it moves with its cells
            bottom = *edit.row(span.last);
        } else if (!keepsSize) {
            if (!edit.insert) throw declined(notCarriedReason(NotCarried::CutDrawing));
            bottom = span.last + edit.count;  // inserted inside: it grows, as it moves and sizes with its cells
        } else {
            // It keeps its height: its top stays with its row (on the page, for one that keeps its
            // place), its bottom comes as far below it as it was.
            if (edit.deletes(span.first)) throw declined(notCarriedReason(NotCarried::DrawingTopDeleted));
            const std::uint16_t topOffset = get16(anchor, TopOffsetAt), bottomOffset = get16(anchor, BottomOffsetAt);
            if (heights.before(span.first) == 0 || heights.before(span.last) == 0)
                throw declined(notCarriedReason(NotCarried::DrawingOnHiddenRows));
            const std::int64_t height =
                std::max<std::int64_t>(distance(heights.before, span.first, span.last, bottomOffset) -
                                           distance(heights.before, span.first, span.first, topOffset),
                                       0);
            std::pair<std::uint32_t, std::uint16_t> from{span.first, topOffset};
            if (above) {  // keeps its place while the rows above it move (those above the edit stay)
                const auto moved =
                    cornerAt(heights.after, edit.first, distance(heights.before, edit.first, span.first, topOffset));
                if (!moved) throw declined(notCarriedReason(NotCarried::CutDrawing));
                from = *moved;
            }
            const auto to = cornerAt(heights.after, from.first,
                                     distance(heights.after, from.first, from.first, from.second) + height);
            if (!to) throw declined(notCarriedReason(NotCarried::CutDrawing));
            top = from.first;
            bottom = to->first;
            put16(bytes, a.at + TopOffsetAt, from.second);
            put16(bytes, a.at + BottomOffsetAt, to->second);
        }
        if (bottom > RowEdit::LastRow || top < 0) throw declined(notCarriedReason(NotCarried::CutDrawing));
        put16(bytes, a.at + TopRowAt, std::uint16_t(top));
        put16(bytes, a.at + BottomRowAt, std::uint16_t(bottom));
    }
    for (auto& [i, bytes] : drawings) changes[i] = std::move(bytes);
}

}  // namespace kpi::xls
