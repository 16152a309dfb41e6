#pragma once
// The record types the engine knows by number: every record [MS-XLS] allows in a worksheet
// (2.1.7.20.5, but the records of a chart inside it) and the globals' records the dump names.
// Each with its name, as `kpi-xls dump` shows it, and what a row edit does with it, decided
// from its fields. The engine's one source of record numbers: the code names a type as
// record_types::numberOf("NAME"). A type the table does not list is shown by its number and
// declines row edits.
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kpi::xls {

class Record;

// What row edits cannot carry exactly, and are declined for (notCarriedReason says it to the
// user).
enum class NotCarried : std::uint8_t {
    PivotTable,
    PivotSource,
    Scenario,
    ExternalData,
    NewConditionalFormat,
    CellFeatures,
    DrawingTopDeleted,
    DrawingOnHiddenRows,
    CutDrawing,
    LinkedObject,
    DeletedComment,
    CommentPushedOff,
    SortRange,
    NewAutoFilter,
    NewRangeData,
    Table,
    LabelRanges,
    WatchedCells,
    WebPublishing,
};

// What a row edit does with a record.
enum class RowUse : std::uint8_t {
    Globals,   // not a worksheet's record: in a worksheet, declined as an unknown record is
    NoRows,    // refers to no row, or is kept in step by the sheet's model: kept as it is
    Moved,     // its rows move with the edit (rows/sheet_row_records.cpp, the sheet's model)
    Declined,  // refers to rows the edits cannot move: declined for `why`
};

struct RecordType {
    std::uint16_t number;
    std::string_view name;
    RowUse rows;
    NotCarried why;  // for RowUse::Declined
};

namespace record_types {
constexpr RecordType globals(std::uint16_t n, std::string_view name)
{
    return {n, name, RowUse::Globals, {}};
}
constexpr RecordType noRows(std::uint16_t n, std::string_view name)
{
    return {n, name, RowUse::NoRows, {}};
}
constexpr RecordType moved(std::uint16_t n, std::string_view name)
{
    return {n, name, RowUse::Moved, {}};
}
constexpr RecordType declined(std::uint16_t n, std::string_view name, NotCarried why)
{
    return {n, name, RowUse::Declined, why};
}

// By number.
// clang-format off
inline constexpr std::array table = {
    moved   (0x0006, "FORMULA"),
    noRows  (0x000A, "EOF"),
    noRows  (0x000C, "CALCCOUNT"),
    noRows  (0x000D, "CALCMODE"),
    noRows  (0x000E, "PRECISION"),
    noRows  (0x000F, "REFMODE"),
    noRows  (0x0010, "DELTA"),
    noRows  (0x0011, "ITERATION"),
    noRows  (0x0012, "PROTECT"),
    noRows  (0x0013, "PASSWORD"),
    noRows  (0x0014, "HEADER"),
    noRows  (0x0015, "FOOTER"),
    globals (0x0017, "EXTERNSHEET"),
    globals (0x0018, "NAME"),
    noRows  (0x0019, "WINDOWPROTECT"),
    noRows  (0x001A, "VERTICALPAGEBREAKS"),  // columns
    moved   (0x001B, "HORIZONTALPAGEBREAKS"),
    moved   (0x001C, "NOTE"),
    // The window's SELECTION and PANE say where the view stands, as the spreadsheet
    // applications leave it when rows are inserted or deleted.
    noRows  (0x001D, "SELECTION"),
    globals (0x0022, "DATEMODE"),
    globals (0x0023, "EXTERNNAME"),
    noRows  (0x0026, "LEFTMARGIN"),
    noRows  (0x0027, "RIGHTMARGIN"),
    noRows  (0x0028, "TOPMARGIN"),
    noRows  (0x0029, "BOTTOMMARGIN"),
    noRows  (0x002A, "PRINTHEADERS"),
    noRows  (0x002B, "PRINTGRIDLINES"),
    globals (0x002F, "FILEPASS"),
    globals (0x0031, "FONT"),
    noRows  (0x0033, "PRINTSIZE"),
    globals (0x003C, "CONTINUE"),
    // The workbook's window: a globals' record, which names no row; one writer puts a copy in
    // every sheet before its WINDOW2, where it names none either.
    noRows  (0x003D, "WINDOW1"),
    globals (0x0040, "BACKUP"),
    noRows  (0x0041, "PANE"),
    globals (0x0042, "CODEPAGE"),
    noRows  (0x004D, "PLS"),  // the printer's settings (a DEVMODE)
    noRows  (0x0050, "DCON"),  // how ranges consolidate; the ranges are its DCONREF, DCONNAME and DCONBIN
    declined(0x0051, "DCONREF", NotCarried::PivotSource),
    declined(0x0052, "DCONNAME", NotCarried::PivotSource),
    noRows  (0x0055, "DEFCOLWIDTH"),
    globals (0x005C, "WRITEACCESS"),
    moved   (0x005D, "OBJ"),
    noRows  (0x005E, "UNCALCED"),
    noRows  (0x005F, "SAVERECALC"),
    noRows  (0x0063, "OBJPROTECT"),
    noRows  (0x007D, "COLINFO"),
    noRows  (0x0080, "GUTS"),
    noRows  (0x0081, "WSBOOL"),
    noRows  (0x0082, "GRIDSET"),
    noRows  (0x0083, "HCENTER"),
    noRows  (0x0084, "VCENTER"),
    globals (0x0085, "BOUNDSHEET"),
    globals (0x0086, "WRITEPROT"),
    globals (0x008C, "COUNTRY"),
    globals (0x008D, "HIDEOBJ"),
    // The sort dialog's settings: its keys are the captions of the columns or rows, as text.
    noRows  (0x0090, "SORT"),
    globals (0x0092, "PALETTE"),
    noRows  (0x0097, "SYNC"),  // where the window scrolls in step with the others: the view's state
    noRows  (0x0098, "LPR"),  // the settings of printing with LINE.PRINT
    noRows  (0x0099, "STANDARDWIDTH"),
    // The autofilter: its range is the sheet's name _FilterDatabase, which moves with the
    // names; these hold which columns filter on what.
    noRows  (0x009B, "FILTERMODE"),
    globals (0x009C, "FNGROUPCOUNT"),
    noRows  (0x009D, "AUTOFILTERINFO"),
    noRows  (0x009E, "AUTOFILTER"),
    noRows  (0x00A0, "SCL"),
    noRows  (0x00A1, "SETUP"),
    noRows  (0x00AB, "GCW"),
    declined(0x00AE, "SCENMAN", NotCarried::Scenario),  // the scenarios' result cells
    declined(0x00AF, "SCENARIO", NotCarried::Scenario),
    // A pivot table: its place on the sheet (SXVIEW), fields, items, lines, rules, formats.
    declined(0x00B0, "SXVIEW", NotCarried::PivotTable),
    declined(0x00B1, "SXVD", NotCarried::PivotTable),
    declined(0x00B2, "SXVI", NotCarried::PivotTable),
    declined(0x00B4, "SXIVD", NotCarried::PivotTable),
    declined(0x00B5, "SXLI", NotCarried::PivotTable),
    declined(0x00B6, "SXPI", NotCarried::PivotTable),
    moved   (0x00BD, "MULRK"),
    moved   (0x00BE, "MULBLANK"),
    globals (0x00C1, "MMS"),
    declined(0x00C5, "SXDI", NotCarried::PivotTable),
    declined(0x00CD, "SXSTRING", NotCarried::ExternalData),  // a text of a query table's or pivot table's query
    globals (0x00D5, "SXSTREAMID"),  // a pivot cache: the stream of its records
    moved   (0x00D6, "RSTRING"),
    moved   (0x00D7, "DBCELL"),
    globals (0x00DA, "BOOKBOOL"),
    declined(0x00DC, "DBORPARAMQRY", NotCarried::ExternalData),  // the query of external data, its parameters
    noRows  (0x00DD, "SCENPROTECT"),
    globals (0x00DE, "OLEOBJECTSIZE"),
    globals (0x00E0, "XF"),
    globals (0x00E1, "INTERFACEHDR"),
    globals (0x00E2, "INTERFACEEND"),
    globals (0x00E3, "SXVS"),  // a pivot cache: the kind of its source
    moved   (0x00E5, "MERGECELLS"),
    noRows  (0x00E9, "BITMAP"),  // the sheet's background picture
    globals (0x00EB, "MSODRAWINGGROUP"),
    moved   (0x00EC, "MSODRAWING"),
    noRows  (0x00ED, "MSODRAWINGSELECTION"),  // which shapes are selected
    moved   (0x00EF, "PHONETICINFO"),  // the phonetic text's font and kind, and the cells that show it
    declined(0x00F0, "SXRULE", NotCarried::PivotTable),
    declined(0x00F1, "SXEX", NotCarried::PivotTable),
    declined(0x00F2, "SXFILT", NotCarried::PivotTable),
    declined(0x00F4, "SXDXF", NotCarried::PivotTable),
    declined(0x00F5, "SXITM", NotCarried::PivotTable),
    declined(0x00F7, "SXSELECT", NotCarried::PivotTable),
    declined(0x00FB, "SXFORMAT", NotCarried::PivotTable),
    globals (0x00FC, "SST"),
    moved   (0x00FD, "LABELSST"),
    globals (0x00FF, "EXTSST"),
    declined(0x0100, "SXVDEX", NotCarried::PivotTable),
    globals (0x013D, "RRTABID"),
    declined(0x015F, "LRNG", NotCarried::LabelRanges),  // the ranges that label rows and columns
    globals (0x0160, "USESELFS"),
    globals (0x0161, "DSF"),
    // A custom view: its top left cell and panes are where the view stands, as SELECTION and
    // PANE are, and the view's own records between these two are the sheet's kinds.
    noRows  (0x01AA, "USERSVIEWBEGIN"),
    noRows  (0x01AB, "USERSVIEWEND"),
    declined(0x01AD, "QSI", NotCarried::ExternalData),
    globals (0x01AE, "SUPBOOK"),
    globals (0x01AF, "PROT4REV"),
    moved   (0x01B0, "CONDFMT"),
    moved   (0x01B1, "CF"),
    moved   (0x01B2, "DVAL"),
    declined(0x01B5, "DCONBIN", NotCarried::PivotSource),
    noRows  (0x01B6, "TXO"),  // a text box's or comment's text
    globals (0x01B7, "REFRESHALL"),
    moved   (0x01B8, "HLINK"),
    noRows  (0x01BA, "CODENAME"),
    globals (0x01BC, "PROT4REVPASS"),
    moved   (0x01BE, "DV"),
    globals (0x01C0, "EXCEL9FILE"),
    globals (0x01C1, "RECALCID"),
    noRows  (0x01C2, "ENTEXU2"),  // after the cells, reserved: nothing in it is read
    noRows  (0x0200, "DIMENSIONS"),  // kept in step by the model
    moved   (0x0201, "BLANK"),
    moved   (0x0203, "NUMBER"),
    moved   (0x0204, "LABEL"),
    moved   (0x0205, "BOOLERR"),
    moved   (0x0207, "STRING"),
    moved   (0x0208, "ROW"),
    noRows  (0x020B, "INDEX"),  // kept in step by the model
    moved   (0x0221, "ARRAY"),
    noRows  (0x0225, "DEFAULTROWHEIGHT"),
    moved   (0x0236, "TABLE"),
    noRows  (0x023E, "WINDOW2"),
    moved   (0x027E, "RK"),
    globals (0x0293, "STYLE"),
    noRows  (0x0418, "BIGNAME"),  // a name and a value the sheet keeps: no cells
    globals (0x041E, "FORMAT"),
    noRows  (0x043C, "CONTINUEBIGNAME"),
    moved   (0x04BC, "SHRFMLA"),
    moved   (0x0800, "HLINKTOOLTIP"),
    declined(0x0801, "WEBPUB", NotCarried::WebPublishing),  // the range published, as text
    // A query table's (or pivot table's) connection, query and fields.
    declined(0x0802, "QSISXTAG", NotCarried::ExternalData),
    declined(0x0803, "DBQUERYEXT", NotCarried::ExternalData),
    declined(0x0804, "EXTSTRING", NotCarried::ExternalData),
    declined(0x0805, "TXTQRY", NotCarried::ExternalData),
    declined(0x0806, "QSIR", NotCarried::ExternalData),
    declined(0x0807, "QSIF", NotCarried::ExternalData),
    noRows  (0x0809, "BOF"),
    declined(0x080A, "OLEDBCONN", NotCarried::ExternalData),
    declined(0x080C, "SXVIEWEX", NotCarried::PivotTable),
    declined(0x080D, "SXTH", NotCarried::PivotTable),
    declined(0x080E, "SXPIEX", NotCarried::PivotTable),
    declined(0x080F, "SXVDTEX", NotCarried::PivotTable),
    declined(0x0810, "SXVIEWEX9", NotCarried::PivotTable),
    // The rest of the record before it, which decides: in a sheet a FEAT's, SXVDTEX's or SXTH's.
    noRows  (0x0812, "CONTINUEFRT"),
    noRows  (0x0862, "SHEETEXT"),
    globals (0x0863, "BOOKEXT"),
    declined(0x0864, "SXADDL", NotCarried::PivotTable),  // a pivot table's or query table's further settings
    noRows  (0x0866, "HFPICTURE"),  // the pictures of the page header and footer
    noRows  (0x0867, "FEATHEADR"),
    moved   (0x0868, "FEAT"),  // protected ranges, ignored errors, smart tags; other kinds declined
    declined(0x086C, "CELLWATCH", NotCarried::WatchedCells),  // a cell of the watch window
    // The tables of the sheet: their common header, each table's range (FEATURE11 or
    // FEATURE12, in the header of the record and in the table) and the rest of it (LIST12,
    // CONTINUEFRT11: its name, style, columns' formats; no range).
    noRows  (0x0871, "FEATHDR11"),
    declined(0x0872, "FEATURE11", NotCarried::Table),
    noRows  (0x0874, "DROPDOWNOBJIDS"),  // object ids for the autofilter's buttons to reuse
    noRows  (0x0875, "CONTINUEFRT11"),
    noRows  (0x0877, "LIST12"),
    declined(0x0878, "FEATURE12", NotCarried::Table),
    declined(0x0879, "CONDFMT12", NotCarried::NewConditionalFormat),
    declined(0x087A, "CF12", NotCarried::NewConditionalFormat),
    // More of a conditional format, CONDFMT's or CONDFMT12's, with its range in the header.
    moved   (0x087B, "CFEX"),
    globals (0x087C, "XFCRC"),
    globals (0x087D, "XFEXT"),
    declined(0x087E, "AUTOFILTER12", NotCarried::NewAutoFilter),  // a column's filter, the range in its header
    // The rest of an AUTOFILTER12, SORTDATA or the like, with the range of it in its header.
    declined(0x087F, "CONTINUEFRT12", NotCarried::NewRangeData),
    noRows  (0x088B, "PLV"),
    noRows  (0x088C, "COMPAT12"),
    globals (0x088E, "TABLESTYLES"),
    globals (0x0892, "STYLEEXT"),
    declined(0x0895, "SORTDATA", NotCarried::SortRange),  // the range sorted and its keys' ranges
    globals (0x0896, "THEME"),
    noRows  (0x089A, "MTRSETTINGS"),
    noRows  (0x089C, "HEADERFOOTER"),  // the even and first pages' header and footer texts
    globals (0x08A3, "FORCEFULLCALCULATION"),
    // A chart's series (its name, values, categories) in a chart inside a sheet or in a chart
    // sheet: its formulas move (linked_formulas.h, sheet_row_records.cpp).
    moved   (0x1051, "BRAI"),
};
// clang-format on

consteval std::uint16_t numberOf(std::string_view name)
{
    for (const RecordType& t : table)
        if (t.name == name) return t.number;
    throw "no such record type";
}
}  // namespace record_types

// The type's entry; none for a type the table does not list.
const RecordType* recordType(std::uint16_t number);

// Whether a record of a type the table does not list is a future record that names no range:
// MS-XLS lets an application that does not know a future record keep it as it is and move only
// the range its header names (the future record architecture), and Excel versions after 2007
// write such records that MS-XLS does not describe (0x08C8 after WINDOW2). Its body starts with
// its own type and flags (FrtHeaderOld) that name no range (fFrtRef) and ask for no warning
// when it is saved by an application that does not know it (fFrtAlert); its type is one of
// the future records' (from 0x0800).
bool futureRecordOfNoRange(const Record& r);

// The reason a row edit is declined for, as the user reads it.
QString notCarriedReason(NotCarried what);

// What a row edit does with the record: its type's. A type the table does not list holds no rows when the record says
// so as a future record (futureRecordOfNoRange); otherwise none.
std::optional<RowUse> rowUse(const Record& r);

}  // namespace kpi::xls
