#include "xls/globals.h"

#include "xls/bytes.h"
#include "xls/declined.h"
#include "xls/rows/formula_rows.h"
#include "xls/record_reader.h"
#include "xls/unicode_string.h"

#include <QStringList>
#include <algorithm>

namespace kpi::xls {

namespace {

// The most of what the engine adds that an .xls file holds, as MS-XLS (the Excel Binary File
// Format) gives it: the globals' record grammar allows 1 to 510 FONT records (an XF's FontIndex
// should be at most 510, 4 naming none) and 8 to 218 FORMAT records; the XFCRC record counts at
// most 4050 XF records, and an XFExt extends none beyond. Workbooks with more, which other
// programs write, are read and written back as they are: only adding is refused.
constexpr std::size_t MostFonts = 510, MostFormats = 218, MostXfs = 4050;
// A number format of the workbook's own takes an identifier from 164 on (MS-XLS, the IFmt
// structure: at most 392, and should be at most 382). Fewer than 218 FORMAT records leave one
// of 164 to 382 free.
constexpr std::uint16_t FirstCustomFormat = 164;
constexpr std::uint16_t Window1 = record_types::numberOf("WINDOW1");
constexpr std::uint16_t Country = record_types::numberOf("COUNTRY");
constexpr std::uint16_t SelfReference = 0x0401;   // SUPBOOK: the workbook itself
constexpr std::uint16_t LastSheetIndex = 0xFFFD;  // higher EXTERNSHEET sheet indices name no sheet

QString builtinName(std::uint8_t code)
{
    static const QStringList names = {"Consolidate_Area", "Auto_Open",      "Auto_Close",    "Extract",
                                      "Database",         "Criteria",       "Print_Area",    "Print_Titles",
                                      "Recorder",         "Data_Form",      "Auto_Activate", "Auto_Deactivate",
                                      "Sheet_Title",      "_FilterDatabase"};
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

// The refusal to add a record of a kind the workbook holds the most of already.
Error full(const char* what, std::size_t most)
{
    return declined(QStringLiteral("В книге уже столько %1, сколько может быть в файле .xls (%2), ещё один не добавить")
                        .arg(QString::fromUtf8(what))
                        .arg(most));
}

}  // namespace

Globals Globals::read(std::vector<Record> records)
{
    Globals g;
    g.records_ = std::move(records);
    // The names' lists made as long as they get at once: grown, they would take up to twice that.
    const auto names = std::size_t(
        std::count_if(g.records_.begin(), g.records_.end(), [](const Record& r) { return r.type() == rt::Name; }));
    g.names_.reserve(names);
    g.nameRecords_.reserve(names);
    for (std::size_t i = 0; i < g.records_.size(); ++i) {
        const Record& r = g.records_[i];
        switch (r.type()) {
        case rt::BoundSheet: g.sheets_.push_back(readBoundSheet(r)); break;
        case rt::Name:
            g.names_.push_back(readName(r));
            g.nameRecords_.push_back(i);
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
        case rt::ExtSst: g.extSst_ = i; break;
        default: break;
        }
    }
    return g;
}

std::optional<std::pair<int, int>> Globals::sheetsOf(std::uint16_t index) const
{
    if (index >= externSheets_.size())
        throw damaged(
            QStringLiteral("формула ссылается на запись %1 списка листов EXTERNSHEET, которой нет").arg(index));
    const SheetRange& range = externSheets_[index];
    if (range.book >= selfBooks_.size() || !selfBooks_[range.book]) return std::nullopt;
    const int first = std::min(range.first, range.last);
    if (first > LastSheetIndex) return std::nullopt;
    return std::pair<int, int>(first, std::max(range.first, range.last));
}

std::function<void()> Globals::planNameMoves(const RowEdit& edit)
{
    std::vector<std::pair<std::size_t, QByteArray>> moved;
    for (std::size_t k = 0; k < names_.size(); ++k) {
        FormulaSite site;
        site.kind = FormulaSite::Kind::Name;
        site.where = QStringLiteral("имя «%1»").arg(names_[k].name);
        QByteArray formula = names_[k].formula;
        if (!moveRowReferences(formula, edit, site, *this)) continue;
        if (nameRecords_[k] != AddedName && !records_[nameRecords_[k]].continueRecords().isEmpty())
            throw declined(QStringLiteral("Запись имени «%1» продолжена записью CONTINUE, её формула не переносится")
                               .arg(names_[k].name));
        moved.emplace_back(k, formula);
    }
    return [this, moved = std::move(moved)] {
        for (const auto& [k, formula] : moved) {
            const std::size_t i = nameRecords_[k];
            QByteArray* added = nullptr;
            for (auto& [name, record] : addedNames_)
                if (name == k) added = &record;
            QByteArray& record = added ? *added : rewritten_[i];
            QByteArray body = !record.isEmpty() ? record.mid(4) : records_[i].data().toByteArray();
            // The formula follows the name: its characters after their flags byte.
            const qsizetype at = 15 + static_cast<unsigned char>(body[3]) * ((body[14] & 1) ? 2 : 1);
            body.replace(at, formula.size(), formula);
            record = recordBytes(rt::Name, body);
            names_[k].formula = formula;
        }
    };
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
    if (fonts_.size() >= MostFonts) throw full("шрифтов", MostFonts);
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
    if (formats_.size() >= MostFormats) throw full("форматов чисел", MostFormats);
    std::uint16_t index = FirstCustomFormat;
    while (formatCode(index)) ++index;
    formats_.emplace_back(index, code);
    ++addedFormats_;
    return index;
}

std::uint16_t Globals::addXf(const QByteArray& body)
{
    if (!lastXf_) throw declined(QStringLiteral("В книге нет форматов ячеек, за которыми встал бы новый"));
    if (xfs_.size() >= MostXfs) throw full("форматов ячеек", MostXfs);
    xfs_.push_back(body);
    ++addedXfs_;
    return std::uint16_t(xfs_.size() - 1);
}

std::size_t Globals::linkTableEnd() const
{
    std::size_t end = 0;
    for (std::size_t i = 0; i < records_.size(); ++i) {
        const std::uint16_t t = records_[i].type();
        if (t == rt::BoundSheet || t == Country || t == rt::SupBook || t == rt::ExternSheet || t == rt::Name) end = i;
    }
    return end;
}

std::uint16_t Globals::sheetReference(int sheet)
{
    for (std::size_t k = 0; k < externSheets_.size(); ++k) {
        const SheetRange& range = externSheets_[k];
        if (range.book < selfBooks_.size() && selfBooks_[range.book] && range.first == sheet && range.last == sheet)
            return std::uint16_t(k);
    }
    if (!linksAdded_ && (!selfBooks_.empty() || !externSheets_.empty() || !names_.empty()))
        throw declined(QStringLiteral("Ссылки книги на листы не называют лист «%1», а новая к ним не добавляется")
                           .arg(sheets_.at(std::size_t(sheet)).name));
    if (!linksAdded_) selfBooks_.push_back(true);
    linksAdded_ = true;
    externSheets_.push_back({0, std::uint16_t(sheet), std::uint16_t(sheet)});
    return std::uint16_t(externSheets_.size() - 1);
}

void Globals::addBuiltinName(std::uint8_t code, int sheet, bool hidden, const QByteArray& formula)
{
    const QString name = builtinName(code);
    for (const DefinedName& n : names_)
        if (n.builtin && n.name == name && n.sheet == sheet + 1)
            throw declined(
                QStringLiteral("У листа «%1» уже есть имя %2").arg(sheets_.at(std::size_t(sheet)).name, name));
    constexpr std::uint16_t Hidden = 0x0001, Builtin = 0x0020;
    QByteArray body;
    append16(body, std::uint16_t(Builtin | (hidden ? Hidden : 0)));
    body.append(char(0)).append(char(1));  // no keyboard shortcut; the name is one character, its code
    append16(body, std::uint16_t(formula.size()));
    append16(body, 0);
    append16(body, std::uint16_t(sheet + 1));  // the sheet's own name
    append32(body, 0);                         // no menu, description, help or status texts
    body.append(char(0)).append(char(code));
    body.append(formula);
    addedNames_.emplace_back(names_.size(), recordBytes(rt::Name, body));
    names_.push_back({name, true, std::uint16_t(sheet + 1), formula});
    nameRecords_.push_back(AddedName);
}

bool Globals::hasDrawingGroup() const
{
    constexpr std::uint16_t DrawingGroup = record_types::numberOf("MSODRAWINGGROUP");
    return !drawingGroup_.isEmpty() ||
           std::any_of(records_.begin(), records_.end(), [](const Record& r) { return r.type() == DrawingGroup; });
}

QByteArray Globals::write(const std::vector<std::uint32_t>& sheetPositions, const StringsPlan& strings) const
{
    QByteArray out;
    std::size_t sheet = 0;
    const bool linksWritten = linksAdded_ || !addedNames_.empty();
    const std::size_t linksEnd = linksWritten ? linkTableEnd() : 0;
    auto writeStringTable = [&] {
        const WrittenStrings written = writeStrings(strings_, strings.newIndex, strings.total);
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
        if (linksWritten && index == linksEnd) {
            if (linksAdded_) {
                QByteArray book;
                append16(book, std::uint16_t(sheets_.size()));
                append16(book, SelfReference);
                out.append(recordBytes(rt::SupBook, book));
                QByteArray sheets;
                append16(sheets, std::uint16_t(externSheets_.size()));
                for (const SheetRange& range : externSheets_)
                    for (std::uint16_t v : {range.book, range.first, range.last}) append16(sheets, v);
                out.append(recordBytes(rt::ExternSheet, sheets));
            }
            for (const auto& [name, record] : addedNames_) out.append(record);
        }
    };
    for (std::size_t i = 0; i < records_.size(); ++i) {
        const Record& r = records_[i];
        if (!drawingGroup_.isEmpty() && i == (sst_ ? *sst_ : records_.size() - 1)) out.append(drawingGroup_);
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
            put16(body, 10, std::uint16_t(*activeSheet_));  // the active tab
            put16(body, 12,
                  std::min<std::uint16_t>(get16(body, 12), std::uint16_t(*activeSheet_)));  // the first tab shown
            put16(body, 14, 1);                                                             // tabs selected
            out.append(recordBytes(Window1, body));
            out.append(r.continueRecords());
        } else if (!strings.keepAsRead && i == sst_) {
            writeStringTable();
        } else if (!strings.keepAsRead && i == extSst_) {
            // written with the table
        } else {
            if (!strings.keepAsRead && !sst_ && i + 1 == records_.size() && strings.written > 0) writeStringTable();
            const auto rewritten = rewritten_.find(i);
            out.append(rewritten != rewritten_.end() ? QByteArrayView(rewritten->second) : r.bytes());
        }
        writeAdded(i);
    }
    return out;
}

}  // namespace kpi::xls
