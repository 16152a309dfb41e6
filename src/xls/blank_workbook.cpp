// A new workbook of one empty worksheet, and sheet names. The records are those Excel 97-2003
// writes for a new book ([MS-XLS] 2.1.7.20, the globals and worksheet substreams), read back
// as any workbook is, so that a new workbook is edited and written as an opened one.
#include "xls/workbook.h"

#include "xls/bytes.h"
#include "xls/declined.h"
#include "xls/sheet_index.h"
#include "xls/unicode_string.h"

#include <QStringList>
#include <algorithm>

namespace kpi::xls {

namespace {

namespace nt {  // the record types only a new workbook writes
using record_types::numberOf;
constexpr std::uint16_t InterfaceHdr = numberOf("INTERFACEHDR");
constexpr std::uint16_t Mms = numberOf("MMS");
constexpr std::uint16_t InterfaceEnd = numberOf("INTERFACEEND");
constexpr std::uint16_t WriteAccess = numberOf("WRITEACCESS");
constexpr std::uint16_t CodePage = numberOf("CODEPAGE");
constexpr std::uint16_t Dsf = numberOf("DSF");
constexpr std::uint16_t TabId = numberOf("RRTABID");
constexpr std::uint16_t FnGroupCount = numberOf("FNGROUPCOUNT");
constexpr std::uint16_t WindowProtect = numberOf("WINDOWPROTECT");
constexpr std::uint16_t Protect = numberOf("PROTECT");
constexpr std::uint16_t Password = numberOf("PASSWORD");
constexpr std::uint16_t Prot4Rev = numberOf("PROT4REV");
constexpr std::uint16_t Prot4RevPass = numberOf("PROT4REVPASS");
constexpr std::uint16_t Window1 = numberOf("WINDOW1");
constexpr std::uint16_t Backup = numberOf("BACKUP");
constexpr std::uint16_t HideObj = numberOf("HIDEOBJ");
constexpr std::uint16_t DateMode = numberOf("DATEMODE");
constexpr std::uint16_t Precision = numberOf("PRECISION");
constexpr std::uint16_t RefreshAll = numberOf("REFRESHALL");
constexpr std::uint16_t BookBool = numberOf("BOOKBOOL");
constexpr std::uint16_t Style = numberOf("STYLE");
constexpr std::uint16_t UsesElfs = numberOf("USESELFS");
constexpr std::uint16_t Country = numberOf("COUNTRY");
constexpr std::uint16_t CalcMode = numberOf("CALCMODE");
constexpr std::uint16_t CalcCount = numberOf("CALCCOUNT");
constexpr std::uint16_t RefMode = numberOf("REFMODE");
constexpr std::uint16_t Iteration = numberOf("ITERATION");
constexpr std::uint16_t Delta = numberOf("DELTA");
constexpr std::uint16_t SaveRecalc = numberOf("SAVERECALC");
constexpr std::uint16_t PrintHeaders = numberOf("PRINTHEADERS");
constexpr std::uint16_t PrintGridlines = numberOf("PRINTGRIDLINES");
constexpr std::uint16_t GridSet = numberOf("GRIDSET");
constexpr std::uint16_t Guts = numberOf("GUTS");
constexpr std::uint16_t WsBool = numberOf("WSBOOL");
constexpr std::uint16_t Header = numberOf("HEADER");
constexpr std::uint16_t Footer = numberOf("FOOTER");
constexpr std::uint16_t HCenter = numberOf("HCENTER");
constexpr std::uint16_t VCenter = numberOf("VCENTER");
constexpr std::uint16_t LeftMargin = numberOf("LEFTMARGIN");
constexpr std::uint16_t RightMargin = numberOf("RIGHTMARGIN");
constexpr std::uint16_t TopMargin = numberOf("TOPMARGIN");
constexpr std::uint16_t BottomMargin = numberOf("BOTTOMMARGIN");
constexpr std::uint16_t Setup = numberOf("SETUP");
}  // namespace nt

constexpr std::uint16_t Biff8 = 0x0600;
constexpr std::uint16_t Unicode = 1200;     // CODEPAGE: the strings are UTF-16
constexpr qsizetype WriteAccessSize = 112;  // the user name, padded with spaces
constexpr int SheetNameLimit = 31;

QByteArray u16s(std::initializer_list<std::uint16_t> values)
{
    QByteArray body;
    for (std::uint16_t v : values) append16(body, v);
    return body;
}

QByteArray bof(std::uint16_t kind)
{
    QByteArray body = u16s({Biff8, kind, 0x0DBB, 0x07CC});  // build and year as Excel 97 writes them
    append32(body, 0x000100C1);  // made on Windows, the file last saved by a BIFF8 application
    append32(body, 0x00000006);  // the lowest BIFF version that read it: 8
    return recordBytes(rt::Bof, body);
}

QByteArray record(std::uint16_t type, std::initializer_list<std::uint16_t> values)
{
    return recordBytes(type, u16s(values));
}

QByteArray number(std::uint16_t type, double value)
{
    QByteArray body;
    appendDouble(body, value);
    return recordBytes(type, body);
}

// Arial 10, regular, the window's text colour; the family is Swiss.
QByteArray arial()
{
    QByteArray body = u16s({200, 0, 0x7FFF, 400, 0});
    body.append(char(0)).append(char(2)).append(char(0)).append(char(0));  // underline, family, charset, reserved
    appendString8(body, u"Arial");
    return recordBytes(rt::Font, body);
}

QByteArray format(std::uint16_t index, const QString& code)
{
    QByteArray body = u16s({index});
    appendString16(body, code);
    return recordBytes(rt::Format, body);
}

// An XF record. style: a style XF (parent none) or a cell XF of the Normal style; unused: the
// attribute groups the XF leaves to its parent (bits 2..7 of byte 9).
QByteArray xf(std::uint16_t font, std::uint16_t numberFormat, bool style, std::uint8_t unused)
{
    constexpr std::uint16_t Locked = 0x0001, Style = 0x0004, NoParent = 0xFFF0;
    QByteArray body = u16s({font, numberFormat, std::uint16_t(style ? Locked | Style | NoParent : Locked)});
    body.append(char(0x20));  // bottom aligned
    body.append(char(0)).append(char(0)).append(char(unused));
    append32(body, 0);  // no borders
    append32(body, 0);
    append16(body, 0x20C0);  // no pattern: the window's colours 64 and 65
    return recordBytes(rt::Xf, body);
}

QByteArray builtinStyle(std::uint16_t xfIndex, std::uint8_t style)
{
    QByteArray body = u16s({std::uint16_t(0x8000 | xfIndex)});
    body.append(char(style)).append(char(0xFF));
    return recordBytes(nt::Style, body);
}

QByteArray boundSheet(std::uint32_t position, const QString& name)
{
    QByteArray body;
    append32(body, position);
    body.append(char(0)).append(char(0));  // visible worksheet
    appendString8(body, name);
    return recordBytes(rt::BoundSheet, body);
}

QByteArray globalsSubstream(std::uint32_t sheetPosition, const QString& sheetName)
{
    QByteArray out = bof(0x0005);
    out += record(nt::InterfaceHdr, {Unicode});
    out += record(nt::Mms, {0});
    out += recordBytes(nt::InterfaceEnd, {});
    QByteArray access;
    appendString16(access, u"");
    access.append(QByteArray(WriteAccessSize - access.size(), ' '));
    out += recordBytes(nt::WriteAccess, access);
    out += record(nt::CodePage, {Unicode});
    out += record(nt::Dsf, {0});
    out += record(nt::TabId, {1});
    out += record(nt::FnGroupCount, {14});
    out += record(nt::WindowProtect, {0});
    out += record(nt::Protect, {0});
    out += record(nt::Password, {0});
    out += record(nt::Prot4Rev, {0});
    out += record(nt::Prot4RevPass, {0});
    // Position and size in twips, tabs shown with scroll bars, the first sheet active and
    // alone selected, the tab bar 60 % of the window's width.
    out += record(nt::Window1, {0x0168, 0x001E, 0x1D1E, 0x1860, 0x0038, 0, 0, 1, 600});
    out += record(nt::Backup, {0});
    out += record(nt::HideObj, {0});
    out += record(nt::DateMode, {0});  // dates from 1900
    out += record(nt::Precision, {1});
    out += record(nt::RefreshAll, {0});
    out += record(nt::BookBool, {0});
    for (int i = 0; i < 4; ++i) out += arial();
    // The locale's currency formats Excel writes with every book, in their US spelling.
    out += format(5, QStringLiteral("\"$\"#,##0_);\\(\"$\"#,##0\\)"));
    out += format(6, QStringLiteral("\"$\"#,##0_);[Red]\\(\"$\"#,##0\\)"));
    out += format(7, QStringLiteral("\"$\"#,##0.00_);\\(\"$\"#,##0.00\\)"));
    out += format(8, QStringLiteral("\"$\"#,##0.00_);[Red]\\(\"$\"#,##0.00\\)"));
    out += format(42, QStringLiteral("_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)"));
    out += format(41, QStringLiteral("_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)"));
    out += format(44, QStringLiteral("_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)"));
    out += format(43, QStringLiteral("_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)"));
    // Style XFs 0..14 (Normal, then the outline levels' row and column styles), the default
    // cell XF 15, the styles Comma, Comma [0], Currency, Currency [0] and Percent.
    out += xf(0, 0, true, 0x00);
    for (std::uint16_t font : {1, 1, 2, 2}) out += xf(font, 0, true, 0xF4);
    for (int i = 5; i < 15; ++i) out += xf(0, 0, true, 0xF4);
    out += xf(0, 0, false, 0x00);
    for (std::uint16_t numberFormat : {43, 41, 44, 42, 9}) out += xf(1, numberFormat, true, 0xF8);
    out += builtinStyle(16, 3);
    out += builtinStyle(17, 6);
    out += builtinStyle(18, 4);
    out += builtinStyle(19, 7);
    out += builtinStyle(0, 0);
    out += builtinStyle(20, 5);
    out += record(nt::UsesElfs, {0});
    out += boundSheet(sheetPosition, sheetName);
    out += record(nt::Country, {1, 7});
    out += recordBytes(rt::Sst, QByteArray(8, '\0'));
    out += record(rt::ExtSst, {8});
    out += recordBytes(rt::Eof, {});
    return out;
}

QByteArray worksheetSubstream(qsizetype start)
{
    QByteArray head = bof(0x0010);
    const qsizetype indexAt = head.size();
    QByteArray out = record(nt::CalcMode, {1});
    out += record(nt::CalcCount, {100});
    out += record(nt::RefMode, {1});
    out += record(nt::Iteration, {0});
    out += number(nt::Delta, 0.001);
    out += record(nt::SaveRecalc, {1});
    out += record(nt::PrintHeaders, {0});
    out += record(nt::PrintGridlines, {0});
    out += record(nt::GridSet, {1});
    out += record(nt::Guts, {0, 0, 0, 0});
    out += record(rt::DefaultRowHeight, {0, 255});
    out += record(nt::WsBool, {0x04C1});  // summary rows below and columns right, outline symbols shown
    out += recordBytes(nt::Header, {});
    out += recordBytes(nt::Footer, {});
    out += record(nt::HCenter, {0});
    out += record(nt::VCenter, {0});
    out += number(nt::LeftMargin, 0.75);
    out += number(nt::RightMargin, 0.75);
    out += number(nt::TopMargin, 1);
    out += number(nt::BottomMargin, 1);
    // A4, 100 %, pages from 1, fit 1 × 1 (unused until the sheet is fitted), portrait, 600 dpi,
    // header and footer 0.5" from the edge, one copy.
    QByteArray setup = u16s({9, 100, 1, 1, 1, 0x0002, 600, 600});
    appendDouble(setup, 0.5);
    appendDouble(setup, 0.5);
    append16(setup, 1);
    out += recordBytes(nt::Setup, setup);
    SheetIndex index;
    index.defColWidth = std::uint32_t(start + indexAt + indexRecordSize(0) + out.size());
    out += record(rt::DefColWidth, {8});
    out += recordBytes(rt::Dimensions, QByteArray(14, '\0'));
    // Gridlines, headings, zeros, outline symbols shown; the sheet selected and active.
    out += record(rt::Window2, {0x06B6, 0, 0, 64, 0, 0, 0, 0, 0});
    QByteArray selection;
    selection.append(char(3));              // the top left pane, the only one
    selection += u16s({0, 0, 0, 1, 0, 0});  // A1 active, one range A1:A1
    selection.append(char(0)).append(char(0));
    out += recordBytes(rt::Selection, selection);
    out += recordBytes(rt::Eof, {});
    return head + indexRecord(index) + out;
}

// Excel's rules for a sheet's name; others: the names of the workbook's other sheets.
void checkSheetName(const QString& name, const QStringList& others)
{
    if (name.isEmpty()) throw declined(QStringLiteral("Имя листа не может быть пустым"));
    if (name.size() > SheetNameLimit)
        throw declined(QStringLiteral("Имя листа «%1» длиннее %2 символов").arg(name).arg(SheetNameLimit));
    for (QChar c : QStringLiteral("[]:*?/\\"))
        if (name.contains(c))
            throw declined(QStringLiteral("В имени листа «%1» есть недопустимый знак «%2»").arg(name, c));
    if (name.startsWith(u'\'') || name.endsWith(u'\''))
        throw declined(QStringLiteral("Имя листа «%1» начинается или кончается апострофом").arg(name));
    if (others.contains(name, Qt::CaseInsensitive))
        throw declined(QStringLiteral("Лист с именем «%1» в книге уже есть").arg(name));
}

}  // namespace

Workbook Workbook::blank(const QString& sheetName)
{
    checkSheetName(sheetName, {});
    const qsizetype sheetAt = globalsSubstream(0, sheetName).size();
    return read(RecordStream::read(globalsSubstream(std::uint32_t(sheetAt), sheetName) + worksheetSubstream(sheetAt)));
}

void Workbook::renameSheet(int sheet, const QString& name)
{
    const std::vector<SheetEntry>& sheets = globals_->sheets();
    if (sheet < 0 || std::size_t(sheet) >= sheets.size())
        throw declined(QStringLiteral("В книге нет листа %1").arg(sheet + 1));
    QStringList others;
    for (std::size_t i = 0; i < sheets.size(); ++i)
        if (int(i) != sheet) others << sheets[i].name;
    checkSheetName(name, others);
    globals_->renameSheet(sheet, name);
}

}  // namespace kpi::xls
