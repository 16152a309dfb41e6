#pragma once
// The spreadsheet application as the program uses it. Rows and columns count from 1.
// Two implementations stand behind it, our Excel 97-2003 engine (xls_*.h here) and a private
// LibreOffice (src/office; office/start_application.h joins the two); nothing of either shows
// here. Every operation that the implementation
// refuses (or a cell or range outside the sheet) throws kpi::Error 1004 with a Russian text that
// names the operation and gives the reason.
#include <QString>
#include <memory>
#include <vector>

namespace kpi::workbook {

// A cell's value. Written as typed input: a date as a date, a time ("hh:mm") as a time, a date
// with its time of day ("dd.mm.yyyy hh:mm") as such, a number as a number, text as text. Read
// back as Empty, Number (dates and times give their serial) or Text.
struct Cell {
    enum class Kind { Empty, Number, Text, Date, Time, DateTime };
    Kind kind = Kind::Empty;
    // Number, Date and DateTime (days since 30 December 1899), Time (fraction of a day)
    double number = 0;
    QString text;  // Text

    static Cell empty() { return {}; }
    static Cell num(double v) { return {Kind::Number, v, {}}; }
    static Cell str(QString s) { return {Kind::Text, 0, std::move(s)}; }
    static Cell date(double serial) { return {Kind::Date, serial, {}}; }
    static Cell time(double dayFraction) { return {Kind::Time, dayFraction, {}}; }
    static Cell dateTime(double serial) { return {Kind::DateTime, serial, {}}; }
    bool isBlank() const { return kind == Kind::Empty || (kind == Kind::Text && text.isEmpty()); }
};

struct Range {
    int row1, col1, row2, col2;
};

enum class Edge { Left, Right, Top, Bottom, InsideVertical };

struct PageSetup {
    bool landscape = true;
    int fitToPagesWide = 1;  // and as many pages tall as the rows need
    double topInches = 0.6, bottomInches = 0.3, leftInches = 0.6, rightInches = 0.3;
    int titleRowFirst = 1, titleRowLast = 1;  // repeated at the top of every page
};

class Sheet {
public:
    virtual ~Sheet() = default;
    virtual void setName(const QString& name) = 0;
    virtual QString name() = 0;

    virtual Cell cell(int row, int col) = 0;
    virtual void setCell(int row, int col, const Cell& value) = 0;
    // Bulk: the values of one column over rows firstRow..lastRow in one call.
    virtual std::vector<Cell> column(int col, int firstRow, int lastRow) = 0;
    // Bulk: a block of rows starting at (row, firstCol) in one call.
    virtual void setBlock(int row, int firstCol, const std::vector<std::vector<Cell>>& rows) = 0;
    // The last row that holds a value or a format (0 when the sheet is empty). LibreOffice
    // keeps formatted blank rows below the data, so this bounds the data rather than ends them.
    virtual int lastUsedRow() = 0;

    // Rows row..row + count - 1 (count at least 1), each in one call. Inserted rows take the
    // formats of the row above them; rows below move down (insert) or up (delete) by count.
    // LibreOffice refuses an insertion that would push a value off the sheet's end.
    virtual void insertRows(int row, int count) = 0;
    virtual void deleteRows(int row, int count) = 0;
    virtual void clearRows(int row, int count) = 0;  // values and every format

    virtual void merge(const Range& r) = 0;
    // As Excel stores a width of that many characters of the standard font, so that it shows so.
    virtual void setColumnWidth(int col1, int col2, double characters) = 0;
    virtual void setFill(const Range& r, int paletteIndex) = 0;  // the standard 56-colour palette
    virtual void setBold(const Range& r) = 0;
    virtual void setBorder(const Range& r, Edge edge) = 0;  // a continuous thin line
    virtual void centerHorizontally(const Range& r) = 0;
    virtual void centerVertically(const Range& r) = 0;
    virtual void wrapText(const Range& r) = 0;
    virtual void autoFilter(const Range& r) = 0;
    // Selects (row, col) and freezes the rows above and the columns left of it.
    virtual void freezePanes(int row, int col) = 0;
    // Makes (row, col) the active cell and this sheet the active one, as the saved file opens;
    // frozen rows and columns stay as they are.
    virtual void selectCell(int row, int col) = 0;
    virtual void pageSetup(const PageSetup& setup) = 0;
};

class Workbook {
public:
    virtual ~Workbook() = default;
    virtual Sheet& firstSheet() = 0;  // the first worksheet, whichever sheet is active
    // Saving writes Excel 97-2003 .xls, replacing a file of the same name. The column widths of
    // an opened file are saved as the file held them, on every sheet (LibreOffice alone would
    // take a little off each time), and the names that the .xls import makes of the file's
    // built-in names are dropped.
    virtual void save() = 0;                          // in place, as .xls
    virtual void saveAs(const QString& path) = 0;     // as .xls under path; the document moves there
    virtual void storeCopy(const QString& path) = 0;  // writes an .xls to path; the document stays where it is
    virtual void close() = 0;
    // Which implementation edits the workbook, and why, in a few Russian words for the run's
    // line in the system journal: our engine, or LibreOffice (with the engine's refusal).
    virtual QString editedBy() const = 0;
};

class Application {
public:
    virtual ~Application() = default;  // ends the application
    virtual std::unique_ptr<Workbook> addWorkbook() = 0;
    virtual std::unique_ptr<Workbook> open(const QString& path) = 0;
    virtual void quit() = 0;  // ends the application and waits for it
};

}  // namespace kpi::workbook
