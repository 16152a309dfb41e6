// How the sheet prints: WSBOOL's fit to page, SETUP's orientation and fit, the four margins
// ([MS-XLS] 2.4.351, 2.4.257, 2.4.151) and the print titles, the sheet's built-in name
// Print_Titles over whole rows.
#include "xls/sheet_model.h"

#include "xls/bytes.h"
#include "xls/declined.h"
#include "xls/record_dump.h"
#include "xls/sheet_area.h"

#include <cmath>

namespace kpi::xls {

namespace {

using record_types::numberOf;
constexpr std::uint16_t WsBool = numberOf("WSBOOL");
constexpr std::uint16_t Setup = numberOf("SETUP");
constexpr std::uint16_t LeftMargin = numberOf("LEFTMARGIN"), RightMargin = numberOf("RIGHTMARGIN"),
                        TopMargin = numberOf("TOPMARGIN"), BottomMargin = numberOf("BOTTOMMARGIN");
constexpr std::uint8_t PrintTitles = 0x07;

// The page counts in SETUP count only while this bit is set; without it the sheet prints at
// SETUP's scale.
constexpr std::uint16_t FitToPage = 0x0100;  // WSBOOL
// SETUP flags
constexpr std::uint16_t Portrait = 0x0002, NoPrinterSettings = 0x0004, NoOrientation = 0x0040;
constexpr double MarginLimit = 49;  // inches, as Excel takes them

// Returns a whole SETUP record built on a copy of the one read, so fields not set here, such as
// the number of copies, survive. A body shorter than 34 bytes is dropped entirely and built from
// zeros, which is also how an absent record, passed as an empty view, is made.
QByteArray setupRecord(QByteArrayView read, const PageSettings& settings)
{
    QByteArray body = read.size() >= 34 ? read.first(34).toByteArray() : QByteArray(34, '\0');
    std::uint16_t flags = get16(body, 10);
    // A full record with this flag keeps its first page number and its header and footer
    // distances, since the flag covers only the printer's fields; a paper size already present is
    // kept too.
    if (read.size() < 34 || flags & NoPrinterSettings) {
        // Its printer fields were undefined: A4, 100 %, 600 dpi, one copy.
        if (get16(body, 0) == 0) put16(body, 0, 9);
        put16(body, 2, 100);
        put16(body, 12, 600);
        put16(body, 14, 600);
        put16(body, 32, 1);
        if (read.size() < 34) {
            put16(body, 4, 1);                    // pages numbered from 1
            put64(body, 16, 0x3FE0000000000000);  // header and footer 0.5" from the edge
            put64(body, 24, 0x3FE0000000000000);
        }
    }
    // NoOrientation has to go as well, or the Portrait bit would be ignored. Flags of 0x0044
    // become 0x0002 for portrait and 0 for landscape.
    flags &= ~(NoPrinterSettings | NoOrientation | Portrait);
    if (!settings.landscape) flags |= Portrait;
    put16(body, 10, flags);
    // The narrowing loses nothing, because setPageSetup accepts only 1 to 32767.
    put16(body, 6, std::uint16_t(settings.fitToPagesWide));
    put16(body, 8, 0);  // as many pages tall as the rows need
    return recordBytes(Setup, body);
}

QByteArray marginRecord(std::uint16_t type, double inches)
{
    QByteArray body;
    appendDouble(body, inches);
    return recordBytes(type, body);
}

}  // namespace

// Checks the settings and the records it will rewrite before changing anything, so a refusal there
// leaves the sheet as it was. Then come the titles' name, WSBOOL, the margins and SETUP.
void SheetModel::setPageSetup(const PageSettings& settings)
{
    if (settings.fitToPagesWide < 1 || settings.fitToPagesWide > 32767)
        throw declined(QStringLiteral("Число страниц в ширину %1 вне 1–32767").arg(settings.fitToPagesWide));
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too. 49 itself is out of range.
    for (double m : {settings.topInches, settings.bottomInches, settings.leftInches, settings.rightInches})
        if (!(m >= 0 && m < MarginLimit)) throw declined(QStringLiteral("Поле страницы %1\" вне 0–49\"").arg(m));
    // A negative first row means no print titles, and the last row is then not looked at. Rows
    // count from 0 here and from 1 in the message.
    const bool titles = settings.titleRowFirst >= 0;
    if (titles && (settings.titleRowLast < settings.titleRowFirst || settings.titleRowLast >= int(RowLimit)))
        throw declined(QStringLiteral("Строки %1–%2 для печати на каждой странице за пределами листа")
                           .arg(settings.titleRowFirst + 1)
                           .arg(settings.titleRowLast + 1));
    const std::vector<std::size_t> wsBool = sheetRecords(WsBool);
    const std::vector<std::size_t> setup = sheetRecords(Setup);
    // WSBOOL must exist because its other bits are carried over, while a missing SETUP can be made
    // from defaults.
    if (wsBool.empty())
        throw declined(QStringLiteral("На листе нет записи WSBOOL, где задаётся печать по ширине страниц"));
    // The replacements are built from data() alone, so bytes held in a CONTINUE record would be
    // lost. With no SETUP, WSBOOL simply stands in and is tested twice.
    for (std::size_t at : {wsBool.front(), setup.empty() ? wsBool.front() : setup.front()})
        if (!records_[at].continueRecords().isEmpty())
            throw declined(
                QStringLiteral("Запись %1 листа продолжена записью CONTINUE").arg(recordName(records_[at].type())));
    QByteArray fit = records_[wsBool.front()].data().toByteArray();
    if (fit.size() < 2) throw damaged(QStringLiteral("запись WSBOOL короче своих полей"));
    // The print titles' name first: it is what may be refused.
    if (titles) {
        const std::uint16_t reference = globals_->sheetReference(sheet_);
        // Whole rows are given as a range over every column: title rows 0 to 1 become rows 0 to 1,
        // columns 0 to ColumnLimit - 1.
        const CellRange rows{std::uint32_t(settings.titleRowFirst), std::uint32_t(settings.titleRowLast), 0,
                             ColumnLimit - 1};
        globals_->addBuiltinName(PrintTitles, sheet_, false, area3d(reference, rows));
    }

    put16(fit, 0, get16(fit, 0) | FitToPage);
    spliceRecords(wsBool.front(), wsBool.front() + 1, {recordBytes(WsBool, fit)});

    // The margins, each in place of its record or before SETUP, then SETUP itself.
    const std::pair<std::uint16_t, double> margins[] = {{LeftMargin, settings.leftInches},
                                                        {RightMargin, settings.rightInches},
                                                        {TopMargin, settings.topInches},
                                                        {BottomMargin, settings.bottomInches}};
    // Margins the sheet lacks, kept in the order of the table above. If only LEFTMARGIN was read,
    // it is replaced where it stands and the other three wait here to go in just before SETUP.
    std::vector<QByteArray> before;
    for (const auto& [type, inches] : margins) {
        const std::vector<std::size_t> read = sheetRecords(type);
        if (read.empty())
            before.push_back(marginRecord(type, inches));
        else
            spliceRecords(read.front(), read.front() + 1, {marginRecord(type, inches)});
    }
    const std::vector<std::size_t> setupAt = sheetRecords(Setup);
    std::vector<QByteArray> made = before;
    if (setupAt.empty()) {
        made.push_back(setupRecord({}, settings));
        // Without a SETUP to replace, the new records go before DEFCOLWIDTH, or before DIMENSIONS
        // if there is none. The empty range (at, at) inserts without erasing.
        const std::vector<std::size_t> widths = sheetRecords(rt::DefColWidth);
        const std::size_t at = widths.empty() ? sheetRecords(rt::Dimensions).front() : widths.front();
        spliceRecords(at, at, made);
    } else {
        // setupRecord copies the old data into its own array, so the result no longer depends on
        // the record that the splice erases.
        made.push_back(setupRecord(records_[setupAt.front()].data(), settings));
        spliceRecords(setupAt.front(), setupAt.front() + 1, made);
    }
}

}  // namespace kpi::xls
