#include "xls/globals.h"

#include "xls/bytes.h"
#include "xls/declined.h"
#include "xls/record_reader.h"
#include "xls/unicode_string.h"

#include <QStringList>

namespace kpi::xls {

namespace {

constexpr std::uint16_t FirstCustomFormat = 164;
constexpr std::uint16_t Window1 = 0x003D;
constexpr std::uint16_t SelfReference = 0x0401;  // SUPBOOK: the workbook itself
constexpr std::uint16_t LastSheetIndex = 0xFFFD;  // higher EXTERNSHEET sheet indices name no sheet

QString builtinName(std::uint8_t code)
{
    static const QStringList names = {
        "Consolidate_Area", "Auto_Open", "Auto_Close", "Extract", "Database", "Criteria", "Print_Area",
        "Print_Titles", "Recorder", "Data_Form", "Auto_Activate", "Auto_Deactivate", "Sheet_Title", "_FilterDatabase"};
    return code < names.size() ? names[code] : QStringLiteral("Built_In_%1").arg(code);
}

SheetEntry readBoundSheet(const Record& r)
{
    RecordReader in(r);
    SheetEntry s;
    s.position = in.u32();
    s.state = in.u8() & 3;
    s.kind = in.u8();
    s.name = in.string8();
    return s;
}

DefinedName readName(const Record& r)
{
    RecordReader in(r);
    const std::uint16_t flags = in.u16();
    in.skip(1);  // keyboard shortcut
    const std::uint8_t length = in.u8();
    const std::uint16_t formulaSize = in.u16();
    in.skip(2);
    DefinedName n;
    n.sheet = in.u16();
    in.skip(4);
    n.builtin = flags & 0x0020;
    const QString name = in.characters(length, in.u8() & 1);
    n.name = n.builtin && !name.isEmpty() ? builtinName(std::uint8_t(name[0].unicode())) : name;
    n.formula = in.bytes(formulaSize);
    return n;
}

}  // namespace

Globals Globals::read(std::vector<Record> records)
{
    Globals g;
    g.records_ = std::move(records);
    for (std::size_t i = 0; i < g.records_.size(); ++i) {
        const Record& r = g.records_[i];
        switch (r.type()) {
        case rt::BoundSheet:
            g.sheets_.push_back(readBoundSheet(r));
            break;
        case rt::Name:
            g.names_.push_back(readName(r));
            break;
        case rt::SupBook: {
            RecordReader in(r);
            in.skip(2);
            g.selfBooks_.push_back(in.u16() == SelfReference);
            break;
        }
        case rt::ExternSheet: {
            RecordReader in(r);
            const std::uint16_t count = in.u16();
            for (int k = 0; k < count; ++k) {
                SheetRange range;
                range.book = in.u16();
                range.first = in.u16();
                range.last = in.u16();
                g.externSheets_.push_back(range);
            }
            break;
        }
        case rt::Font:
            if (r.data().size() < 16) throw damaged(QStringLiteral("запись FONT короче своих полей"));
            g.fonts_.push_back(r.data().toByteArray());
            g.lastFont_ = i;
            break;
        case rt::Format: {
            RecordReader in(r);
            const std::uint16_t index = in.u16();
            g.formats_.emplace_back(index, in.string16());
            g.lastFormat_ = i;
            break;
        }
        case rt::Xf:
            if (r.data().size() < 20) throw damaged(QStringLiteral("запись XF короче своих полей"));
            g.xfs_.push_back(r.data().first(20).toByteArray());
            g.lastXf_ = i;
            break;
        case rt::Sst:
            if (g.sst_) throw damaged(QStringLiteral("в книге две таблицы строк"));
            g.strings_ = StringTable::read(r);
            g.sst_ = i;
            break;
        case rt::ExtSst:
            g.extSst_ = i;
            break;
        default:
            break;
        }
    }
    return g;
}

bool Globals::sheetReferenced(int sheet) const
{
    for (const SheetRange& range : externSheets_) {
        if (range.book >= selfBooks_.size() || !selfBooks_[range.book]) continue;
        const int first = std::min(range.first, range.last);
        const int last = std::max(range.first, range.last);
        if (first <= LastSheetIndex && first <= sheet && sheet <= last) return true;
    }
    return false;
}

std::optional<std::pair<int, int>> Globals::sheetsOf(std::uint16_t index) const
{
    if (index >= externSheets_.size())
        throw damaged(QStringLiteral("формула ссылается на запись %1 списка листов EXTERNSHEET, которой нет").arg(index));
    const SheetRange& range = externSheets_[index];
    if (range.book >= selfBooks_.size() || !selfBooks_[range.book]) return std::nullopt;
    const int first = std::min(range.first, range.last);
    if (first > LastSheetIndex) return std::nullopt;
    return std::pair<int, int>(first, std::max(range.first, range.last));
}

std::optional<QByteArray> Globals::font(std::uint16_t index) const
{
    if (index == 4) return std::nullopt;
    const std::size_t i = index < 4 ? index : index - 1;
    if (i >= fonts_.size()) return std::nullopt;
    return fonts_[i];
}

std::uint16_t Globals::addFont(const QByteArray& body)
{
    if (!lastFont_) throw declined(QStringLiteral("В книге нет шрифтов, за которыми встал бы новый"));
    fonts_.push_back(body);
    ++addedFonts_;
    return std::uint16_t(fonts_.size() < 5 ? fonts_.size() - 1 : fonts_.size());
}

std::optional<QString> Globals::formatCode(std::uint16_t index) const
{
    for (const auto& [i, code] : formats_)
        if (i == index) return code;
    return std::nullopt;
}

std::uint16_t Globals::addFormat(const QString& code)
{
    if (!lastFont_) throw declined(QStringLiteral("В книге нет шрифтов, за которыми встал бы новый формат"));
    std::uint16_t index = FirstCustomFormat;
    for (const auto& [i, c] : formats_) index = std::max<std::uint16_t>(index, i + 1);
    formats_.emplace_back(index, code);
    ++addedFormats_;
    return index;
}

std::uint16_t Globals::addXf(const QByteArray& body)
{
    if (!lastXf_) throw declined(QStringLiteral("В книге нет форматов ячеек, за которыми встал бы новый"));
    xfs_.push_back(body);
    ++addedXfs_;
    return std::uint16_t(xfs_.size() - 1);
}

QByteArray Globals::write(const std::vector<std::uint32_t>& sheetPositions, const StringsPlan& strings) const
{
    QByteArray out;
    std::size_t sheet = 0;
    auto writeStringTable = [&] {
        const WrittenStrings written = writeStrings(strings.used, strings.total);
        const qsizetype at = out.size();
        out.append(written.records);
        out.append(extSstRecord(written, at));
    };
    auto writeAdded = [&](std::size_t index) {
        if (index == lastFont_)
            for (auto f = fonts_.end() - addedFonts_; f != fonts_.end(); ++f) out.append(recordBytes(rt::Font, *f));
        if (index == (lastFormat_ ? lastFormat_ : lastFont_)) {
            for (auto f = formats_.end() - addedFormats_; f != formats_.end(); ++f) {
                QByteArray body;
                append16(body, f->first);
                appendString16(body, f->second);
                out.append(recordBytes(rt::Format, body));
            }
        }
        if (index == lastXf_)
            for (auto x = xfs_.end() - addedXfs_; x != xfs_.end(); ++x) out.append(recordBytes(rt::Xf, *x));
    };
    for (std::size_t i = 0; i < records_.size(); ++i) {
        const Record& r = records_[i];
        if (r.type() == rt::BoundSheet) {
            const QString& name = sheets_[sheet].name;
            QByteArray body = r.data().toByteArray();
            if (readBoundSheet(r).name != name) {  // renamed: the name written anew after the state and kind
                body.truncate(6);
                appendString8(body, name);
            }
            put32(body, 0, sheetPositions.at(sheet++));
            out.append(recordBytes(rt::BoundSheet, body));
            out.append(r.continueRecords());
        } else if (r.type() == Window1 && activeSheet_ && r.data().size() >= 16) {
            QByteArray body = r.data().toByteArray();
            put16(body, 10, std::uint16_t(*activeSheet_));                                     // the active tab
            put16(body, 12, std::min<std::uint16_t>(get16(body, 12), std::uint16_t(*activeSheet_)));  // the first tab shown
            put16(body, 14, 1);                                                                // tabs selected
            out.append(recordBytes(Window1, body));
            out.append(r.continueRecords());
        } else if (!strings.keepAsRead && i == sst_) {
            writeStringTable();
        } else if (!strings.keepAsRead && i == extSst_) {
            // written with the table
        } else {
            if (!strings.keepAsRead && !sst_ && i + 1 == records_.size() && !strings.used.empty()) writeStringTable();
            out.append(r.bytes());
        }
        writeAdded(i);
    }
    return out;
}

}  // namespace kpi::xls
