#include "xls/bytes.h"
#include "xls/rows/record_movers.h"

namespace kpi::xls {

namespace {

// NOTE of a comment (NoteSh): its cell's row and column, its flags, the id of its object (the
// OBJ whose shape is the comment's box), then its author.
constexpr qsizetype RowAt = 0, ObjectIdAt = 6, FieldsSize = 8;

}  // namespace

QByteArray movedNote(const Record& r, const RowEdit& edit, CommentMoves& moves)
{
    QByteArray body = bodyOf(r);
    if (body.size() < FieldsSize) throw tooShort(r.type());
    const std::optional<std::uint32_t> row = edit.row(get16(body, RowAt));
    if (!row) throw declined(notCarriedReason(NotCarried::DeletedComment));
    // The cells pushed off the sheet are blank (SheetModel::editRows), and a comment's is not.
    if (*row > RowEdit::LastRow) throw declined(notCarriedReason(NotCarried::CommentPushedOff));
    moves[get16(body, ObjectIdAt)] = std::int64_t(*row) - get16(body, RowAt);
    put16(body, RowAt, std::uint16_t(*row));
    return recordBytes(r.type(), body);
}

}  // namespace kpi::xls
