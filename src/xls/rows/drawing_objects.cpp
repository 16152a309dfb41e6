#include "xls/bytes.h"
#include "xls/rows/record_movers.h"

namespace kpi::xls {

namespace {

// An OBJ record is a list of fields, each its type (ft), its size (cb) and its data; the first
// is ftCmo: the object's kind (ot), its id, its flags.
constexpr qsizetype FieldHeaderSize = 4, FieldSizeAt = 2, KindAt = 4, IdAt = 6, CmoSize = 8;
constexpr std::uint16_t FtEnd = 0x00, FtMacro = 0x04, FtPictFmla = 0x09, FtSbsFmla = 0x0E, FtLbsData = 0x13,
                        FtCblsFmla = 0x14, FtCmo = 0x15;

}  // namespace

bool linksCells(const Record& obj)
{
    const QByteArrayView d = obj.data();
    for (qsizetype at = 0; at + FieldHeaderSize <= d.size();) {
        const std::uint16_t ft = get16(d, at);
        const qsizetype cb = get16(d, at + FieldSizeAt);
        if (ft == FtEnd) break;
        // A macro, a picture's source, a control's cell or list: a formula first (its size),
        // empty unless linked.
        const bool linking =
            ft == FtMacro || ft == FtPictFmla || ft == FtSbsFmla || ft == FtCblsFmla || ft == FtLbsData;
        if (linking && at + FieldHeaderSize + 2 <= d.size() && get16(d, at + FieldHeaderSize) != 0) return true;
        if (ft == FtLbsData) break;  // the last but ftEnd, whose size cb does not tell
        at += FieldHeaderSize + cb;
    }
    return false;
}

bool dataGoesOn(const Record& obj)
{
    // A list's fields cut by the record's end: cbFContinued is then their size in the record less 1.
    const QByteArrayView d = obj.data();
    for (qsizetype at = 0; at + FieldHeaderSize <= d.size();) {
        const std::uint16_t ft = get16(d, at);
        const qsizetype cb = get16(d, at + FieldSizeAt);
        if (ft == FtEnd) break;
        if (ft == FtLbsData) return cb != 0 && cb == d.size() - at - FieldHeaderSize - 1;
        at += FieldHeaderSize + cb;
    }
    return false;
}

ObjectHead objectHead(const Record& obj)
{
    const QByteArrayView d = obj.data();
    if (d.size() < CmoSize || get16(d, 0) != FtCmo) throw tooShort(obj.type());
    if (linksCells(obj)) throw declined(notCarriedReason(NotCarried::LinkedObject));
    return {get16(d, KindAt), get16(d, IdAt)};
}

}  // namespace kpi::xls
