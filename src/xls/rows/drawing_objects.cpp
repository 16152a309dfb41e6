#include "xls/bytes.h"
#include "xls/rows/record_movers.h"

namespace kpi::xls {

namespace {

// An OBJ record is a list of fields, each its type (ft), its size (cb) and its data; the first
// is ftCmo: the object's kind (ot), its id, its flags.
constexpr qsizetype FieldHeaderSize = 4, FieldSizeAt = 2, KindAt = 4, IdAt = 6, CmoSize = 8;
constexpr std::uint16_t FtEnd = 0x00, FtMacro = 0x04, FtPictFmla = 0x09, FtSbsFmla = 0x0E, FtLbsData = 0x13,
                        FtCblsFmla = 0x14, FtCmo = 0x15;

// The fields that hold a formula (an ObjFmla: its size cbFmla, then an ObjectParsedFormula: the
// size of its tokens cce in 15 bits, 4 unused bytes, the tokens), and where in the field the
// ObjFmla starts: a macro (a name, which holds no rows), a picture's source, a control's cell
// (ObjLinkFmla: a scroll bar's, a spinner's, a list's, a check box's), a list's items.
std::optional<qsizetype> formulaFieldAt(std::uint16_t ft)
{
    switch (ft) {
    case FtMacro:
    case FtSbsFmla:
    case FtCblsFmla: return 2;  // the ObjFmla's size is the field's
    case FtPictFmla:
    case FtLbsData: return 4;  // after the field's size (a list's: cbFContinued)
    default: return std::nullopt;
    }
}
constexpr qsizetype TokensSizeAt = 2, TokensAt = 8;
constexpr std::uint16_t TokensSizeMask = 0x7FFF;
// The formula of an embedded object (a picture's) that names no cells: PtgTbl and 4 bytes that
// mean nothing.
constexpr std::uint8_t PtgTbl = 0x02;

// Each field of the OBJ's own body in turn, up to ftEnd: f(ft, at) with `at` where the field
// starts. A list's FtLbsData, the last field but ftEnd, is the last one given: its size field
// (cbFContinued) does not give its size.
template <typename F>
void forEachField(QByteArrayView d, F&& f)
{
    for (qsizetype at = 0; at + FieldHeaderSize <= d.size();) {
        const std::uint16_t ft = get16(d, at);
        if (ft == FtEnd) return;
        f(ft, at);
        if (ft == FtLbsData) return;
        at += FieldHeaderSize + get16(d, at + FieldSizeAt);
    }
}

}  // namespace

ObjectHead objectHead(const Record& obj)
{
    const QByteArrayView d = obj.data();
    if (d.size() < CmoSize || get16(d, 0) != FtCmo) throw tooShort(obj.type());
    return {get16(d, KindAt), get16(d, IdAt)};
}

bool dataGoesOn(const Record& obj)
{
    // A list's fields cut by the record's end: cbFContinued is then their size in the record less 1.
    const QByteArrayView d = obj.data();
    bool goesOn = false;
    forEachField(d, [&](std::uint16_t ft, qsizetype at) {
        const qsizetype size = get16(d, at + FieldSizeAt);
        goesOn = ft == FtLbsData && size != 0 && size == d.size() - at - FieldHeaderSize - 1;
    });
    return goesOn;
}

std::optional<QByteArray> movedObjectFormulas(const Record& obj, QByteArrayView bytes, FormulaSite site,
                                              const RowEdit& edit, const SheetReferences& sheets)
{
    const QByteArrayView d = obj.data();
    // Excel 5.0/95 wrote an object's place on the sheet in its OBJ, which has no ftCmo then.
    if (d.size() < 2 || get16(d, 0) != FtCmo)
        throw declined(QStringLiteral("Объект %1 записан в формате Excel 5.0/95 (запись OBJ без ftCmo): его место и "
                                      "ссылки при вставке и удалении строк не переносятся")
                           .arg(site.where));
    site.where = QStringLiteral("объект %1 %2").arg(objectHead(obj).id).arg(site.where);
    std::optional<QByteArray> moved;
    forEachField(d, [&](std::uint16_t ft, qsizetype at) {
        const std::optional<qsizetype> fieldAt = formulaFieldAt(ft);
        if (!fieldAt) return;
        if (ft == FtLbsData && get16(d, at + FieldSizeAt) == 0) return;  // a list of no fields
        // A list's fields may go on in the record's CONTINUE records, its formula among them.
        const auto cut = [&] {
            if (obj.continueRecords().isEmpty()) throw tooShort(obj.type());
            throw declined(notCarriedReason(NotCarried::LinkedObject));
        };
        const qsizetype fmla = at + *fieldAt;  // the ObjFmla
        if (fmla + 2 > d.size()) cut();
        const qsizetype size = get16(d, fmla);
        if (size == 0) return;  // no formula: not linked
        if (fmla + 2 + size > d.size()) cut();
        if (size < TokensAt - 2) throw tooShort(obj.type());
        const qsizetype cce = get16(d, fmla + TokensSizeAt) & TokensSizeMask;
        if (TokensAt + cce > 2 + size) throw tooShort(obj.type());
        QByteArray rgce = d.sliced(fmla + TokensAt, cce).toByteArray();
        if (!rgce.isEmpty() && std::uint8_t(rgce[0]) == PtgTbl) return;
        if (!moveRowReferences(rgce, edit, site, sheets)) return;
        if (!moved) moved = bytes.toByteArray();
        moved->replace(RecordHeaderSize + fmla + TokensAt, cce, rgce);
    });
    return moved;
}

}  // namespace kpi::xls
