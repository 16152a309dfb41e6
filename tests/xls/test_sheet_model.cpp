// The model of the first worksheet on workbooks made by LibreOffice, Gnumeric and xlwt: it
// reads every cell (value, type, XF), row, column width and merged range as xlrd does; written
// anew without a change, xlrd and LibreOffice read the workbook as before; cells set and rows
// inserted and deleted land where xlrd then finds them; what the model cannot carry is refused
// with its reason and leaves the workbook as it was.
#include "xls/cell_format.h"
#include "xls/compound_file.h"
#include "xls/record_dump.h"
#include "xls/record_types.h"
#include "xls/sheet_model.h"
#include "xls/workbook_file.h"
#include "xls_test_support.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>

using namespace kpi::xls;
using namespace xls_test;

namespace {

QJsonObject xlrdSheet(const QString& path, int sheet = 0)
{
    return pythonJson(QStringLiteral(KPI_XLS_TESTS "/xlrd_read.py"),
                      {QStringLiteral("sheet"), path, QString::number(sheet)});
}

QString columnLetters(std::uint16_t column)
{
    return cellName(0, column).chopped(1);
}

// What the model holds, in the terms of "xlrd_read.py sheet": cells by name (type, value, XF), the ROW
// records by row number, the COLINFO widths by column letters, the merged ranges.
QJsonObject modelJson(const SheetModel& sheet)
{
    static const char* const types[] = {"blank", "number", "text", "boolean", "error", "formula"};
    QJsonObject cells;
    sheet.forEachCell([&](std::uint32_t row, std::uint16_t column, const CellContent& c) {
        const CellKind kind = c.kind == CellKind::Formula ? c.result : c.kind;
        QJsonValue value;
        switch (kind) {
        case CellKind::Number: value = c.number; break;
        case CellKind::Text: value = c.text; break;
        case CellKind::Boolean: value = c.boolean ? 1 : 0; break;
        case CellKind::Error: value = c.error; break;
        default: break;
        }
        cells[cellName(row, column)] = QJsonObject{{"type", types[int(kind)]}, {"value", value}, {"xf", c.xf}};
    });
    QJsonObject rows;
    for (std::uint32_t r = 0; r < sheet.pastLastRow(); ++r) {
        const std::optional<RowFormat> f = sheet.rowFormat(r);
        if (!f) continue;
        rows[QString::number(r + 1)] = QJsonObject{{"height", f->height},
                                                   {"custom_height", f->customHeight},
                                                   {"hidden", f->hidden},
                                                   {"xf", f->xf ? QJsonValue(*f->xf) : QJsonValue()}};
    }
    QJsonObject widths;
    for (std::uint16_t c = 0; c < SheetModel::ColumnLimit; ++c)
        if (const auto w = sheet.columnWidth(c)) widths[columnLetters(c)] = *w;
    QJsonArray merged;
    std::vector<CellRange> merges = sheet.merges();
    std::sort(merges.begin(), merges.end(), [](const CellRange& a, const CellRange& b) {
        return std::tie(a.firstRow, a.lastRow, a.firstColumn, a.lastColumn) <
               std::tie(b.firstRow, b.lastRow, b.firstColumn, b.lastColumn);
    });
    for (const CellRange& m : merges)
        merged.append(cellName(m.firstRow, m.firstColumn) + u':' + cellName(m.lastRow, m.lastColumn));
    return {{"cells", cells}, {"rows", rows}, {"widths", widths}, {"merged", merged}};
}

// xlrd's reading without what the model does not hold: the format properties, the sheet's
// extent; a number in a date format is a number.
QJsonObject withoutFormats(QJsonObject xlrd)
{
    QJsonObject cells = xlrd["cells"].toObject();
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        QJsonObject c = it->toObject();
        c.remove(QStringLiteral("format"));
        if (c["type"] == QStringLiteral("date")) c["type"] = QStringLiteral("number");
        *it = c;
    }
    xlrd["cells"] = cells;
    xlrd.remove(QStringLiteral("nrows"));
    xlrd.remove(QStringLiteral("ncols"));
    return xlrd;
}

// A row of cells gets a ROW record when the sheet is written anew: one that claims nothing
// (the default height, not hidden, no format of its own) says what its absence said.
QJsonObject withoutPlainRows(QJsonObject written, const QJsonObject& original)
{
    QJsonObject rows = written["rows"].toObject();
    const QJsonObject before = original["rows"].toObject();
    for (const QString& r : rows.keys()) {
        const QJsonObject row = rows[r].toObject();
        if (!before.contains(r) && !row["custom_height"].toBool() && !row["hidden"].toBool() && row["xf"].isNull())
            rows.remove(r);
    }
    written["rows"] = rows;
    return written;
}

QStringList sheetFixtures()
{
    return {fixture(QStringLiteral("lo_sheets.xls")),     fixture(QStringLiteral("gnumeric.xls")),
            fixture(QStringLiteral("xlwt.xls")),          fixture(QStringLiteral("lo_rows.xls")),
            fixture(QStringLiteral("gnumeric_rows.xls")), fixture(QStringLiteral("xlwt_rows.xls")),
            fixture(QStringLiteral("lo_formulas.xls"))};
}

// LibreOffice's flat ODF of each workbook, by path.
QStringList officeFods(const QStringList& paths, const QString& folder)
{
    const kpi::test::Run r = kpi::test::run(
        QStringLiteral("soffice"),
        QStringList{QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--nolockcheck"),
                    QStringLiteral("-env:UserInstallation=file://") + folder + QStringLiteral("/profile"),
                    QStringLiteral("--convert-to"), QStringLiteral("fods"), QStringLiteral("--outdir"),
                    folder + QStringLiteral("/out")} +
            paths);
    if (r.exitCode != 0) qWarning().noquote() << "soffice:" << r.err;
    QStringList out;
    for (const QString& p : paths)
        out << QString::fromUtf8(
            readFile(folder + QStringLiteral("/out/") + QFileInfo(p).completeBaseName() + QStringLiteral(".fods")));
    return out;
}

// The parts of a sheet's drawing, as Excel writes them: OfficeArt records (their version and
// instance, type, the size of their data, the data) and the OBJ records of their shapes.
QByteArray officeArt(std::uint16_t versionInstance, std::uint16_t type, const QByteArray& data)
{
    QByteArray r;
    append16(r, versionInstance);
    append16(r, type);
    append32(r, std::uint32_t(data.size()));
    return r + data;
}

// A shape's anchor to rows `top` to `bottom` of columns B:C, at the offsets given (in 1/256 of
// the row's height) into those rows; of flags 0 it moves and sizes with its cells.
QByteArray anchorAt(std::uint16_t top, std::uint16_t bottom, std::uint16_t flags = 0, std::uint16_t topOffset = 0,
                    std::uint16_t bottomOffset = 0)
{
    QByteArray data(18, '\0');
    put16(data, 0, flags);
    put16(data, 2, 1);
    put16(data, 6, top);
    put16(data, 8, topOffset);
    put16(data, 10, 2);
    put16(data, 14, bottom);
    put16(data, 16, bottomOffset);
    return officeArt(0x0000, 0xF010, data);
}

// A shape (OfficeArtSpContainer) of that anchor, with its client data (its OBJ follows) and,
// `textbox`, its client text box (its TXO follows).
QByteArray shapeOf(const QByteArray& anchor, bool textbox = false)
{
    return officeArt(0x000F, 0xF004,
                     anchor + officeArt(0x0000, 0xF011, {}) + (textbox ? officeArt(0x0000, 0xF00D, {}) : QByteArray()));
}

// The drawing's containers (OfficeArtDgContainer, OfficeArtSpgrContainer) around `shapes` bytes
// of shapes, which follow them.
QByteArray drawingHead(qsizetype shapes)
{
    return officeArt(0x000F, 0xF002, officeArt(0x000F, 0xF003, QByteArray(shapes, '\0'))).left(16);
}

// An OBJ's ftCmo: its kind, id and flags.
QByteArray cmo(std::uint16_t kind, std::uint16_t id)
{
    QByteArray field = QByteArray::fromHex("15001200") + QByteArray(18, '\0');
    put16(field, 4, kind);
    put16(field, 6, id);
    put16(field, 8, 0x6011);
    return field;
}
const QByteArray FtEnd(4, '\0');

// An OBJ of a rectangle.
QByteArray rectangleObj(std::uint16_t id)
{
    return recordBytes(record_types::numberOf("OBJ"), cmo(0x02, id) + FtEnd);
}

// An OBJ of a list of two items whose fields (FtLbsData: no formula, none selected, the items'
// texts kept) go on in the CONTINUE record after it, cut after the first text: cbFContinued is
// the size of its fields there less 1.
QByteArray listObj(std::uint16_t id)
{
    QByteArray lbs = QByteArray::fromHex("13000000"
                                         "0000020000000200000001000061");
    put16(lbs, 2, std::uint16_t(lbs.size() - 4 - 1));
    return recordBytes(record_types::numberOf("OBJ"), cmo(0x12, id) + lbs) +
           recordBytes(rt::Continue, QByteArray::fromHex("01000062") + FtEnd);
}

// An OBJ of a `kind` of object with its fields after ftCmo.
QByteArray objWith(std::uint16_t kind, const QByteArray& fields)
{
    return recordBytes(record_types::numberOf("OBJ"), cmo(kind, 1) + fields + FtEnd);
}

// A formula in an OBJ (ObjFmla: its size, then an ObjectParsedFormula of one token: the token's
// size, 4 unused bytes, the token; padded to an even size), and what follows it in its field.
QByteArray objFmla(const QByteArray& token, const QByteArray& after = {})
{
    QByteArray f;
    append16(f, std::uint16_t(token.size()));
    f += QByteArray(4, '\0') + token + after;
    if (f.size() % 2) f += '\0';
    QByteArray sized;
    append16(sized, std::uint16_t(f.size()));
    return sized + f;
}

// A reference to row `row` (from 0) of column D, and to rows `first` to `last` of column B.
QByteArray refTo(std::uint16_t row, std::uint8_t ptg = 0x24)
{
    QByteArray t(1, char(ptg));
    append16(t, row);
    append16(t, 3);
    return t;
}
QByteArray areaOf(std::uint16_t first, std::uint16_t last, std::uint8_t ptg = 0x25)
{
    QByteArray t(1, char(ptg));
    append16(t, first);
    append16(t, last);
    append16(t, 1);
    append16(t, 1);
    return t;
}

// Ref8U ranges of column C: their first and last rows (from 0).
QByteArray rangesOf(std::initializer_list<std::pair<std::uint16_t, std::uint16_t>> rows)
{
    QByteArray out;
    for (const auto& [first, last] : rows) {
        append16(out, first);
        append16(out, last);
        append32(out, 0x00020002);
    }
    return out;
}

// A FEAT record of a kind (isf) of cell feature over `ranges` (Ref8U) of `count`, with its data.
QByteArray featureOf(std::uint16_t kind, int count, const QByteArray& ranges, const QByteArray& data)
{
    QByteArray body = recordBytes(record_types::numberOf("FEAT"), {}).left(2) + QByteArray(10, '\0');
    append16(body, kind);
    body += QByteArray(5, '\0');
    append16(body, std::uint16_t(count));
    append32(body, 0);  // cbFeatData: the rest of the record
    append16(body, 0);
    return recordBytes(record_types::numberOf("FEAT"), body + ranges + data);
}
// A protected range's data: no security descriptor, its password's hash, its title "Рейсы".
const QByteArray Protection = QByteArray::fromHex("00000000aaf2000005000120044104390441044b04");

// A conditional format (CONDFMT, id 1) of `count` ranges bounded by rows `bound`, with one rule
// (CF: the cell is between two values, no formulas); its Excel 2007 extension (CFEX) of the rows
// `extended`.
QByteArray conditionalFormatOf(int count, const QByteArray& ranges, std::pair<std::uint16_t, std::uint16_t> bound)
{
    QByteArray body;
    append16(body, 1);
    append16(body, 1 << 1);
    body += rangesOf({bound});
    append16(body, std::uint16_t(count));
    return recordBytes(record_types::numberOf("CONDFMT"), body + ranges) +
           recordBytes(record_types::numberOf("CF"), QByteArray::fromHex("010100000000") + QByteArray(6, '\0'));
}
QByteArray extensionOf(std::pair<std::uint16_t, std::uint16_t> extended)
{
    QByteArray body = QByteArray::fromHex("7b080100") + rangesOf({extended});
    append32(body, 0);  // fIsCF12: it extends a CF rule
    append16(body, 1);
    return recordBytes(0x087B, body + QByteArray::fromHex("00000000010003001000000000000000000000000000000000"));
}

std::uint16_t xfOf(const SheetModel& sheet, std::uint32_t row, std::uint16_t column)
{
    return sheet.cell(row, column)->xf;
}

}  // namespace

class TestSheetModel : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    QString written(const QString& name, EditableWorkbookFile& book)
    {
        const QString path = dir_.filePath(name);
        return writeFile(path, book.write()) ? path : QString();
    }

private slots:
    void readsAsXlrd_data()
    {
        QTest::addColumn<QString>("path");
        for (const QString& path : sheetFixtures()) QTest::newRow(qPrintable(QFileInfo(path).fileName())) << path;
    }
    void readsAsXlrd()
    {
        QFETCH(QString, path);
        EditableWorkbookFile book = EditableWorkbookFile::read(readFile(path));
        const QJsonObject model = modelJson(book.workbook.firstSheet());
        const QJsonObject xlrd = withoutFormats(xlrdSheet(path));
        QVERIFY(!xlrd.isEmpty());
        QVERIFY(model["cells"].toObject().size() >= 10);
        const QString difference = jsonDifference(model, xlrd);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // The first cell set to what it holds: the sheet and the string table are written anew.
    // xlrd reads every sheet of it, with every cell's format, as it read the original, and
    // LibreOffice makes the same spreadsheet of it.
    void writtenAnewReadAsBefore()
    {
        QStringList originals, rewritten;
        for (const QString& path : sheetFixtures()) {
            EditableWorkbookFile book = EditableWorkbookFile::read(readFile(path));
            SheetModel& sheet = book.workbook.firstSheet();
            const CellContent a1 = *sheet.cell(0, 0);
            sheet.setCell(0, 0,
                          a1.kind == CellKind::Text ? CellInput::textIn(a1.text, a1.xf)
                                                    : CellInput::numberIn(a1.number, a1.xf));
            QVERIFY(sheet.changed());
            const QString out = written(QStringLiteral("rewritten-") + QFileInfo(path).fileName(), book);
            QVERIFY(!out.isEmpty());
            for (int s = 0; s < int(book.workbook.globals().sheets().size()); ++s) {
                const QJsonObject before = xlrdSheet(path, s);
                QVERIFY(!before.isEmpty());
                const QString difference = jsonDifference(withoutPlainRows(xlrdSheet(out, s), before), before);
                QVERIFY2(difference.isEmpty(),
                         qPrintable(QStringLiteral("%1, sheet %2: %3").arg(path).arg(s).arg(difference)));
            }
            originals << path;
            rewritten << out;
        }
        const QStringList before = officeFods(originals, dir_.filePath(QStringLiteral("office-before")));
        const QStringList after = officeFods(rewritten, dir_.filePath(QStringLiteral("office-after")));
        for (qsizetype i = 0; i < originals.size(); ++i) {
            QVERIFY2(before[i].contains(QStringLiteral("<table:table ")), qPrintable(originals[i]));
            QVERIFY2(after[i] == before[i], qPrintable(originals[i]));
        }
    }

    // A sheet written anew holds only what changed: a block of rows that comes out as it was
    // read is taken from the stream as read. The workbook is byte for byte the one made with
    // the same cells at once, whatever moved; only the blocks an edit changed are written anew.
    void unchangedBlocksFromTheStream_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<double>("writtenAnew");  // at most this share of the sheet's bytes
        QTest::newRow("a cell in the last block") << "cell" << 0.05;
        QTest::newRow("a row inserted in the last block") << "insert" << 0.05;
        QTest::newRow("the second row deleted: every row after it moves") << "delete" << 1.0;
        QTest::newRow("the first string goes: every text cell's string moves") << "string" << 1.0;
    }
    void unchangedBlocksFromTheStream()
    {
        QFETCH(QString, edit);
        QFETCH(double, writtenAnew);
        constexpr std::uint32_t Rows = 3200;
        constexpr std::uint16_t Xf = 15;
        // Row r's cells, the edit made (or not yet).
        const auto rowOf = [&](std::uint32_t r, bool edited) {
            std::vector<CellInput> cells{CellInput::numberIn(r, Xf), CellInput::textIn(QStringLiteral("строка"), Xf),
                                         CellInput::numberIn(r + 0.5, Xf)};
            if (r == 0) cells[1] = CellInput::textIn(QStringLiteral("одна"), Xf);  // the table's first string
            if (edited && edit == "cell" && r == Rows - 5) cells[2] = CellInput::numberIn(-1, Xf);
            if (edited && edit == "string" && r == 0) cells[1] = CellInput::numberIn(3, Xf);
            return cells;
        };
        const auto made = [&](bool edited) {
            EditableWorkbookFile book = EditableWorkbookFile::blank(QStringLiteral("Лист1"));
            SheetModel& sheet = book.workbook.firstSheet();
            std::vector<std::uint32_t> rows;
            for (std::uint32_t r = 0; r < Rows; ++r) rows.push_back(r);
            if (edited && edit == "insert") rows.insert(rows.end() - 3, Rows);  // blank for now
            if (edited && edit == "delete") rows.erase(rows.begin() + 1);
            for (std::uint32_t at = 0; at < rows.size(); ++at)
                if (rows[at] < Rows) sheet.setBlock(at, 0, {rowOf(rows[at], edited)});
            return book.write();
        };
        EditableWorkbookFile book = EditableWorkbookFile::read(made(false));
        SheetModel& sheet = book.workbook.firstSheet();
        if (edit == "cell") sheet.setCell(Rows - 5, 2, CellInput::numberIn(-1, Xf));
        if (edit == "insert") sheet.insertRows(Rows - 3, 1);
        if (edit == "delete") sheet.deleteRows(1, 1);
        if (edit == "string") sheet.setCell(0, 1, CellInput::numberIn(3, Xf));
        const Workbook::Layout layout = book.workbook.layout();
        QVERIFY(layout.modelled.size > 100000);
        QVERIFY2(double(layout.modelled.bytes.size()) <= writtenAnew * double(layout.modelled.size),
                 qPrintable(QStringLiteral("%1 of %2 bytes written anew")
                                .arg(layout.modelled.bytes.size())
                                .arg(layout.modelled.size)));
        QCOMPARE(book.write(), made(true));
    }

    // The blocks of rows above the first row an edit touches stay the bytes they were read as,
    // not modelled; what is looked up in them reads as the cells are; the workbook is byte for
    // byte the one the model makes with the same cells at once.
    void rowsAboveTheEditKeptAsRead_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("blocksAsRead");
        QTest::newRow("a column's width: no row touched") << "width" << 100;
        QTest::newRow("a cell set in row 2001") << "cell" << 62;
        QTest::newRow("rows inserted at 2001") << "insert" << 62;
        QTest::newRow("rows deleted from 2001") << "delete" << 62;
        QTest::newRow("rows cleared from 2001") << "clear" << 62;
        QTest::newRow("the last row's string goes: the strings of the rows above move") << "string" << 99;
    }
    void rowsAboveTheEditKeptAsRead()
    {
        QFETCH(QString, edit);
        QFETCH(int, blocksAsRead);
        constexpr std::uint32_t Rows = 3200, At = 2000;
        constexpr std::uint16_t Xf = 15;
        const auto rowOf = [&](std::uint32_t r) {
            return std::vector<CellInput>{
                CellInput::numberIn(r, Xf),
                CellInput::textIn(r == Rows - 1 ? QStringLiteral("последняя") : QStringLiteral("строка %1").arg(r % 7),
                                  Xf),
                CellInput::numberIn(r + 0.5, Xf), CellInput::blank(Xf)};
        };
        const auto apply = [&](SheetModel& sheet) {
            if (edit == "width") sheet.setColumnWidth(0, 0, 5000);
            if (edit == "cell") sheet.setCell(At, 2, CellInput::numberIn(-1, Xf));
            if (edit == "insert") sheet.insertRows(At, 2);
            if (edit == "delete") sheet.deleteRows(At, 3);
            if (edit == "clear") sheet.clearRows(At, 3);
            if (edit == "string") sheet.setCell(Rows - 1, 1, CellInput::numberIn(3, Xf));
        };
        EditableWorkbookFile blank = EditableWorkbookFile::blank(QStringLiteral("Лист1"));
        // The last row's string first: the table's first string, which the others follow.
        blank.workbook.firstSheet().setBlock(Rows - 1, 0, {rowOf(Rows - 1)});
        for (std::uint32_t r = 0; r + 1 < Rows; ++r) blank.workbook.firstSheet().setBlock(r, 0, {rowOf(r)});
        const QByteArray made = blank.write();
        // What the model writes when it holds every row: a cell's format set as it is models all.
        EditableWorkbookFile whole = EditableWorkbookFile::read(made);
        whole.workbook.firstSheet().setXf(0, 0, Xf);
        QCOMPARE(int(whole.workbook.firstSheet().blocksAsRead()), 0);
        apply(whole.workbook.firstSheet());
        EditableWorkbookFile book = EditableWorkbookFile::read(made);
        SheetModel& sheet = book.workbook.firstSheet();
        QCOMPARE(int(sheet.blocksAsRead()), 100);
        // Looked up, nothing is modelled.
        QCOMPARE(sheet.pastLastRow(), Rows);
        QCOMPARE(sheet.cell(1000, 2)->number, 1000.5);
        QCOMPARE(sheet.cell(1000, 1)->text, QStringLiteral("строка 6"));
        QCOMPARE(sheet.cell(1000, 3)->kind, CellKind::Blank);
        QVERIFY(!sheet.cell(1000, 4));
        QVERIFY(sheet.rowFormat(1000));
        double sum = 0;
        std::uint32_t cells = 0, next = 5;
        sheet.forEachInColumn(0, 5, Rows - 1, [&](std::uint32_t row, const CellContent& c) {
            QCOMPARE(row, next++);
            sum += c.number;
        });
        sheet.forEachCell([&](std::uint32_t, std::uint16_t, const CellContent&) { ++cells; });
        QCOMPARE(sum, double(Rows - 1) * Rows / 2 - 10);
        QCOMPARE(cells, 4 * Rows);
        QCOMPARE(int(sheet.blocksAsRead()), 100);
        apply(sheet);
        QCOMPARE(int(sheet.blocksAsRead()), blocksAsRead);
        QCOMPARE(book.write(), whole.write());
        QCOMPARE(int(sheet.blocksAsRead()), blocksAsRead);
    }

    // Rows inserted and deleted on LibreOffice's and xlwt's sheets: cells, ROW records and
    // merged ranges move; a range across the place grows or shrinks; xlrd finds them there.
    void rowEditsMoveCellsRowsAndMerges_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("LibreOffice") << fixture(QStringLiteral("lo_rows.xls"));
        QTest::newRow("Gnumeric") << fixture(QStringLiteral("gnumeric_rows.xls"));
        QTest::newRow("xlwt") << fixture(QStringLiteral("xlwt_rows.xls"));
    }
    void rowEditsMoveCellsRowsAndMerges()
    {
        QFETCH(QString, path);
        const QJsonObject before = xlrdSheet(path);
        EditableWorkbookFile book = EditableWorkbookFile::read(readFile(path));
        SheetModel& sheet = book.workbook.firstSheet();
        QCOMPARE(sheet.rowEditRefusal(), std::nullopt);
        sheet.insertRows(40, 2);  // into the merged E40:E42 (rows 39-41 from 0)
        sheet.deleteRows(4, 3);   // rows 5-7
        const QJsonObject after = xlrdSheet(written(QStringLiteral("rows-") + QFileInfo(path).fileName(), book));
        // Where each row of the original is now (from 1; 0: deleted): rows 1-4 stay, 5-7 go, 8-40
        // move up by 3, 41 on down by 2 and up by 3.
        auto now = [](int r) { return r <= 4 ? r : r <= 7 ? 0 : r <= 40 ? r - 3 : r - 1; };
        const QJsonObject cellsBefore = before["cells"].toObject(), cellsAfter = after["cells"].toObject();
        int compared = 0;
        for (auto it = cellsBefore.begin(); it != cellsBefore.end(); ++it) {
            const qsizetype digits = it.key().indexOf(QRegularExpression(QStringLiteral("\\d")));
            const QString column = it.key().left(digits);
            const int r = it.key().mid(digits).toInt();
            if (now(r) == 0) continue;
            const QString moved = column + QString::number(now(r));
            QVERIFY2(jsonDifference(cellsAfter[moved], *it).isEmpty(),
                     qPrintable(it.key() + u'>' + moved + u' ' + jsonDifference(cellsAfter[moved], *it)));
            ++compared;
        }
        QCOMPARE(cellsAfter.size(), compared);
        QCOMPARE(after["merged"].toArray(), QJsonArray({QStringLiteral("A1:E1"), QStringLiteral("E37:E41")}));
        QJsonObject rows;
        const QJsonObject rowsBefore = before["rows"].toObject();
        for (auto it = rowsBefore.begin(); it != rowsBefore.end(); ++it)
            if (now(it.key().toInt()) != 0) rows[QString::number(now(it.key().toInt()))] = *it;
        QVERIFY(rows["17"].toObject()["custom_height"].toBool());  // the taller row
        const QJsonObject expected{{"rows", rows}};
        const QString difference =
            jsonDifference(withoutPlainRows(QJsonObject{{"rows", after["rows"]}}, expected), expected);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QCOMPARE(after["widths"], before["widths"]);
    }

    // Merged ranges as rows go and come, as Excel treats them: a range a deletion cuts loses the
    // deleted rows (and goes when one cell is left), one inside a deletion goes; an insertion at a
    // range's first row moves it, one inside it makes it taller. LibreOffice's sheet has A1:E1 and
    // E40:E42.
    void mergesFollowTheRows_data()
    {
        QTest::addColumn<bool>("insert");
        QTest::addColumn<std::uint32_t>("first");
        QTest::addColumn<std::uint32_t>("count");
        QTest::addColumn<QStringList>("merged");
        QTest::newRow("deleting the last row of a range") << false << 41u << 1u << QStringList{"A1:E1", "E40:E41"};
        QTest::newRow("deleting across the first row") << false << 38u << 2u << QStringList{"A1:E1", "E39:E40"};
        QTest::newRow("deleting the whole range and more") << false << 38u << 5u << QStringList{"A1:E1"};
        QTest::newRow("deleting all but one cell") << false << 40u << 2u << QStringList{"A1:E1"};
        QTest::newRow("deleting a one-row range") << false << 0u << 1u << QStringList{"E39:E41"};
        QTest::newRow("inserting at a range's first row") << true << 39u << 1u << QStringList{"A1:E1", "E41:E43"};
        QTest::newRow("inserting inside a range") << true << 41u << 3u << QStringList{"A1:E1", "E40:E45"};
    }
    void mergesFollowTheRows()
    {
        QFETCH(bool, insert);
        QFETCH(std::uint32_t, first);
        QFETCH(std::uint32_t, count);
        QFETCH(QStringList, merged);
        EditableWorkbookFile book = EditableWorkbookFile::read(readFile(fixture(QStringLiteral("lo_rows.xls"))));
        SheetModel& sheet = book.workbook.firstSheet();
        if (insert)
            sheet.insertRows(first, count);
        else
            sheet.deleteRows(first, count);
        QCOMPARE(xlrdSheet(written(QStringLiteral("merges.xls"), book))["merged"].toArray(),
                 QJsonArray::fromStringList(merged));
    }

    // Cells set on LibreOffice's sheet: numbers (in full and as RK), texts old and new, blanks,
    // in cells that were there and new ones, rows and columns of the sheet's edges included.
    void setCellsReadByXlrd()
    {
        const QString path = fixture(QStringLiteral("lo_rows.xls"));
        EditableWorkbookFile book = EditableWorkbookFile::read(readFile(path));
        SheetModel& sheet = book.workbook.firstSheet();
        const std::uint16_t money = xfOf(sheet, 2, 2);
        sheet.setCell(2, 2, CellInput::numberIn(0.1 + 0.2, money));
        sheet.setCell(3, 2, CellInput::numberIn(-536870912, money));
        sheet.setCell(4, 1, CellInput::textIn(QStringLiteral("АЗС №3, Северная"), xfOf(sheet, 4, 1)));
        sheet.setCell(5, 1, CellInput::textIn(QStringLiteral("Новая «станция»"), xfOf(sheet, 5, 1)));
        sheet.setCell(6, 3, CellInput::blank(money));
        sheet.setBlock(70, 0,
                       {{CellInput::numberIn(1.5, 15), CellInput::textIn(QStringLiteral("x"), 15)},
                        {CellInput::blank(15), CellInput::numberIn(12.34, 15)}});
        sheet.setCell(65535, 255, CellInput::numberIn(7, 15));
        const QJsonObject after = xlrdSheet(written(QStringLiteral("set.xls"), book));
        const QJsonObject cells = after["cells"].toObject();
        auto check = [&](const char* name, const char* type, const QJsonValue& value, int xf) {
            const QJsonObject c = cells[QString::fromLatin1(name)].toObject();
            QVERIFY2(c["type"] == QString::fromLatin1(type) && c["value"] == value && c["xf"] == xf,
                     qPrintable(QString::fromLatin1(name) + u' ' +
                                QString::fromUtf8(QJsonDocument(c).toJson(QJsonDocument::Compact))));
        };
        check("C3", "number", 0.1 + 0.2, money);
        check("C4", "number", -536870912.0, money);
        check("B5", "text", QStringLiteral("АЗС №3, Северная"), xfOf(sheet, 4, 1));
        check("B6", "text", QStringLiteral("Новая «станция»"), xfOf(sheet, 5, 1));
        check("D7", "blank", QJsonValue(), money);
        check("A71", "number", 1.5, 15);
        check("B71", "text", QStringLiteral("x"), 15);
        check("A72", "blank", QJsonValue(), 15);
        check("B72", "number", 12.34, 15);
        check("IV65536", "number", 7.0, 15);
        QCOMPARE(after["nrows"], 65536);
    }

    // Cells of a formula over several cells cannot be set one by one; other formula cells can.
    void formulaCells()
    {
        const QString path = fixture(QStringLiteral("lo_formulas.xls"));
        EditableWorkbookFile book = EditableWorkbookFile::read(readFile(path));
        SheetModel& sheet = book.workbook.firstSheet();
        QCOMPARE(sheet.cell(0, 3)->result, CellKind::Text);
        QCOMPARE(sheet.cell(0, 3)->text, QStringLiteral("много"));
        QVERIFY(refusal([&] {
                    sheet.setCell(0, 1, CellInput::numberIn(1, 15));
                }).contains(QStringLiteral("общая для нескольких ячеек")));
        QVERIFY(refusal([&] {
                    sheet.setCell(1, 2, CellInput::numberIn(1, 15));
                }).contains(QStringLiteral("формулу массива")));
        QVERIFY(refusal([&] { sheet.clearRows(0, 1); }).contains(QStringLiteral("общая для нескольких ячеек")));
        QVERIFY(!sheet.changed());
        sheet.setCell(2, 1, CellInput::numberIn(-1, 15));
        const QJsonObject cells = xlrdSheet(written(QStringLiteral("formulas.xls"), book))["cells"].toObject();
        QCOMPARE(cells["B3"].toObject()["value"], -1.0);
        QCOMPARE(cells["B4"].toObject()["value"], 8.0);
        QCOMPARE(cells["D1"].toObject()["value"], QStringLiteral("много"));
    }

    // A cell's XF changed alone: whatever the cell holds stays, a rich text's runs and every kind
    // of formula included, as xlrd reads it and as the model reads it again; a cell that was not
    // there becomes a blank one.
    void xfAloneChanges_data()
    {
        QTest::addColumn<QString>("workbook");
        QTest::addColumn<QString>("cell");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::newRow("number") << "xlwt_rows.xls"
                                << "C3" << 2 << 2;
        QTest::newRow("boolean") << "xlwt_rows.xls"
                                 << "E6" << 5 << 4;
        QTest::newRow("error") << "xlwt_rows.xls"
                               << "E14" << 13 << 4;
        QTest::newRow("rich text") << "xlwt_rows.xls"
                                   << "B63" << 62 << 1;
        QTest::newRow("no cell") << "xlwt_rows.xls"
                                 << "F71" << 70 << 5;
        QTest::newRow("shared formula") << "lo_formulas.xls"
                                        << "B1" << 0 << 1;
        QTest::newRow("array formula") << "lo_formulas.xls"
                                       << "C2" << 1 << 2;
        QTest::newRow("formula with a text") << "lo_formulas.xls"
                                             << "D1" << 0 << 3;
    }
    void xfAloneChanges()
    {
        QFETCH(QString, workbook);
        QFETCH(QString, cell);
        QFETCH(int, row);
        QFETCH(int, column);
        const QString path = fixture(workbook);
        EditableWorkbookFile book = EditableWorkbookFile::read(readFile(path));
        SheetModel& sheet = book.workbook.firstSheet();
        const std::optional<CellContent> before = sheet.cell(std::uint32_t(row), std::uint16_t(column));
        CellFormat bold =
            cellFormat(book.workbook.globals(), before ? before->xf : cellXfOf(book.workbook.globals(), 15));
        bold.font.weight = 700;
        const std::uint16_t xf = xfFor(book.workbook.globals(), bold);
        QVERIFY(!before || before->xf != xf);
        sheet.setXf(std::uint32_t(row), std::uint16_t(column), xf);

        const QString edited = written(QFileInfo(path).completeBaseName() + QStringLiteral("-") + cell + ".xls", book);
        QJsonObject was = xlrdSheet(path)["cells"].toObject()[cell].toObject();
        const QJsonObject now = xlrdSheet(edited)["cells"].toObject()[cell].toObject();
        if (!before) was = QJsonObject{{"type", "blank"}, {"value", QJsonValue()}};
        QCOMPARE(now["type"], was["type"]);
        QCOMPARE(now["value"], was["value"]);
        QCOMPARE(now["xf"], int(xf));
        QVERIFY(now["format"].toObject()["bold"].toBool());
        const auto runs = [&](const QString& file) {
            return pythonJson(QStringLiteral(KPI_XLS_TESTS "/xlrd_read.py"), {QStringLiteral("runs"), file})[cell];
        };
        QCOMPARE(runs(edited), runs(path));

        EditableWorkbookFile again = EditableWorkbookFile::read(readFile(edited));
        const std::optional<CellContent> after =
            again.workbook.firstSheet().cell(std::uint32_t(row), std::uint16_t(column));
        QVERIFY(after);
        QCOMPARE(after->kind, before ? before->kind : CellKind::Blank);
        QCOMPARE(after->xf, xf);
    }

    // A cell changed in a workbook with formulas: their cached results may be out of date, and
    // the sheet says so (UNCALCED after its BOF); LibreOffice calculates the sum again. A
    // workbook without formulas gets no UNCALCED.
    void formulasToCalculateAgain_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("uncalced");
        QTest::newRow("formulas") << fixture(QStringLiteral("lo_sheets.xls")) << true;
        QTest::newRow("no formulas") << fixture(QStringLiteral("lo_rows.xls")) << false;
    }
    void formulasToCalculateAgain()
    {
        QFETCH(QString, path);
        QFETCH(bool, uncalced);
        EditableWorkbookFile book = EditableWorkbookFile::read(readFile(path));
        SheetModel& sheet = book.workbook.firstSheet();
        sheet.setCell(1, 2, CellInput::numberIn(1000000, sheet.cell(1, 2)->xf));
        const QString out = written(QStringLiteral("calculate.xls"), book);
        const RecordStream records = RecordStream::read(*CompoundFile::read(readFile(out)).stream(u"Workbook"));
        const auto bof = std::find_if(records.records().begin() + 1, records.records().end(),
                                      [](const Record& r) { return r.type() == rt::Bof; });
        QCOMPARE((bof + 1)->type() == rt::Uncalced, uncalced);
        if (!uncalced) return;
        const QString folder = dir_.filePath(QStringLiteral("calculated"));
        const QStringList fods = officeFods({out}, folder);
        QVERIFY2(fods[0].contains(QStringLiteral("office:value=\"1049032.75\"")), "LibreOffice's sum of column C");
    }

    void setCellRefused_data()
    {
        QTest::addColumn<std::uint32_t>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<double>("number");
        QTest::addColumn<int>("xf");
        QTest::addColumn<QString>("reason");
        QTest::newRow("row past the sheet") << 65536u << 0 << 1.0 << 15 << "за пределами листа";
        QTest::newRow("column past the sheet") << 0u << 256 << 1.0 << 15 << "за пределами листа";
        QTest::newRow("no such XF") << 0u << 0 << 1.0 << 4000 << "Формата ячеек 4000 нет";
        QTest::newRow("a style's XF") << 0u << 0 << 1.0 << 0 << "формат стиля";
        QTest::newRow("not a number") << 0u << 0 << std::nan("") << 15 << "это не число";
        QTest::newRow("infinity") << 0u << 0 << HUGE_VAL << 15 << "это не число";
    }
    void setCellRefused()
    {
        QFETCH(std::uint32_t, row);
        QFETCH(int, column);
        QFETCH(double, number);
        QFETCH(int, xf);
        QFETCH(QString, reason);
        EditableWorkbookFile book = EditableWorkbookFile::read(readFile(fixture(QStringLiteral("lo_rows.xls"))));
        SheetModel& sheet = book.workbook.firstSheet();
        const QString text =
            refusal([&] { sheet.setCell(row, std::uint16_t(column), CellInput::numberIn(number, std::uint16_t(xf))); });
        QVERIFY2(text.contains(reason), qPrintable(text));
        QVERIFY(!sheet.changed());
        QCOMPARE(sheet.cell(0, 0)->text, QStringLiteral("Рейсы за декабрь 2026"));
    }

    // A block is set whole or not at all.
    void blockSetWholeOrNotAtAll()
    {
        EditableWorkbookFile book = EditableWorkbookFile::read(readFile(fixture(QStringLiteral("lo_rows.xls"))));
        SheetModel& sheet = book.workbook.firstSheet();
        const QString text = refusal([&] {
            sheet.setBlock(
                2, 2,
                {{CellInput::numberIn(5, 15), CellInput::numberIn(6, 15)}, {CellInput::numberIn(std::nan(""), 15)}});
        });
        QVERIFY2(text.contains(QStringLiteral("C4")), qPrintable(text));
        QVERIFY(!sheet.changed());
        QCOMPARE(sheet.cell(2, 2)->number, 1000.0);
    }

    // Records of a worksheet that hold no rows, as Excel writes them: row edits take the sheet
    // (they declined it once), the rows move down and back up and the record is written back as
    // it was. Records that hold rows the engine does not move (a watched cell, label ranges) are
    // declined with the reason.
    // xlwt.xls with `record` (headers and all) in its first sheet before its first record of type
    // goesBefore: the path of the workbook written; empty when the sheet has no such record.
    QString xlwtWith(const QByteArray& record, int goesBefore)
    {
        CompoundFile file = CompoundFile::read(readFile(fixture(QStringLiteral("xlwt.xls"))));
        const RecordStream xlwt = RecordStream::read(*file.stream(u"Workbook"));
        QByteArray stream;
        qsizetype at = -1;
        int eofs = 0;
        for (const Record& r : xlwt.records()) {
            if (at < 0 && eofs == 1 && r.type() == goesBefore) {
                at = stream.size();
                stream.append(record);
            }
            eofs += r.type() == rt::Eof;
            stream.append(r.bytes());
        }
        if (at < 0) return {};
        stream.append(xlwt.tail());
        for (qsizetype p = 0; p < at; p += 4 + get16(stream, p + 2))
            if (get16(stream, p) == rt::BoundSheet && get32(stream, p + 4) > std::uint32_t(at))
                put32(stream, p + 4, get32(stream, p + 4) + std::uint32_t(record.size()));
        file.replaceStream(u"Workbook", stream);
        const QString path = dir_.filePath(QStringLiteral("with-%1.xls").arg(QTest::currentDataTag()));
        return writeFile(path, file.write()) ? path : QString();
    }

    void recordsOfNoRows_data()
    {
        using record_types::numberOf;
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<int>("goesBefore");  // the record of xlwt's first sheet it goes before, as Excel orders them
        QTest::addColumn<QString>("reason");  // empty: the rows move
        const auto frt = [](std::uint16_t type) { return recordBytes(type, {}).left(2) + QByteArray(10, '\0'); };
        QTest::newRow("PLS") << recordBytes(numberOf("PLS"),
                                            QByteArray::fromHex("0000") + QByteArray("Printer settings"))
                             << int(numberOf("SETUP")) << QString();
        QTest::newRow("HEADERFOOTER") << recordBytes(numberOf("HEADERFOOTER"),
                                                     frt(numberOf("HEADERFOOTER")) + QByteArray(26, '\0'))
                                      << int(numberOf("PROTECT")) << QString();
        QTest::newRow("PHONETICINFO of no cells")
            << recordBytes(numberOf("PHONETICINFO"), QByteArray::fromHex("000037000000")) << int(rt::Eof) << QString();
        QTest::newRow("BITMAP") << recordBytes(numberOf("BITMAP"),
                                               QByteArray::fromHex("0900010010000000"
                                                                   "0c00000001000100010018000000ff00"))
                                << int(numberOf("PROTECT")) << QString();
        QTest::newRow("DROPDOWNOBJIDS") << recordBytes(numberOf("DROPDOWNOBJIDS"), frt(numberOf("DROPDOWNOBJIDS")) +
                                                                                       QByteArray::fromHex("01000500"))
                                        << int(rt::Dimensions) << QString();
        QTest::newRow("0x01C2") << recordBytes(0x01C2, QByteArray::fromHex("00000000")) << int(rt::MergeCells)
                                << QString();
        // The sort dialog's keys: a column's caption.
        QTest::newRow("SORT") << recordBytes(numberOf("SORT"), QByteArray::fromHex("0000080000") + QByteArray(1, '\0') +
                                                                   QByteArray("Column B") + QByteArray(1, '\0'))
                              << int(rt::Dimensions) << QString();
        // The window scrolls in step with the others from D2.
        QTest::newRow("SYNC") << recordBytes(numberOf("SYNC"), QByteArray::fromHex("03000100"))
                              << int(numberOf("HORIZONTALPAGEBREAKS")) << QString();
        QTest::newRow("DCON") << recordBytes(numberOf("DCON"), QByteArray::fromHex("0800000000000000"))
                              << int(rt::Window2) << QString();
        // A custom view: its GUID, tab, zoom, header colour, pane, flags, top left cell (row 5),
        // split, then its selection (A5).
        QTest::newRow("USERSVIEWBEGIN, USERSVIEWEND")
            << recordBytes(numberOf("USERSVIEWBEGIN"), QByteArray::fromHex("00112233445566778899aabbccddeeff"
                                                                           "01000000640000004000000003000000"
                                                                           "3c8004000400040000000300"
                                                                           "0000000000000000000000000000f03f"
                                                                           "ffff0000")) +
                   recordBytes(rt::Selection, QByteArray::fromHex("030400000000000100040004000000")) +
                   recordBytes(numberOf("USERSVIEWEND"), QByteArray::fromHex("0100"))
            << int(rt::Eof) << QString();
        // The tables' header of a sheet whose tables are gone: the next table's identifier.
        QTest::newRow("FEATHDR11") << recordBytes(numberOf("FEATHDR11"),
                                                  frt(numberOf("FEATHDR11")) +
                                                      QByteArray::fromHex("050001ffffffffffffffff"
                                                                          "020000000000"))
                                   << int(rt::Eof) << QString();
        // The workbook's window in a sheet, as one writer copies it there.
        QTest::newRow("WINDOW1 in a sheet")
            << recordBytes(numberOf("WINDOW1"), QByteArray::fromHex("68010e011738722438000000000001005802"))
            << int(rt::Window2) << QString();
        // A record MS-XLS does not describe, as Excel 2010 writes it after WINDOW2: a future
        // record (its type and no flags first) keeps as it is; one whose flags say it names a
        // range (fFrtRef) declines.
        QTest::newRow("a future record of no range")
            << recordBytes(0x08C8, QByteArray::fromHex("c808000000000000400000000008000000")) << int(rt::Eof)
            << QString();
        QTest::newRow("a future record of a range")
            << recordBytes(0x08C8, QByteArray::fromHex("c808010002000300000001000008000000")) << int(rt::Eof)
            << "0x08c8";
        // Cell B3 in the watch window.
        QTest::newRow("CELLWATCH") << recordBytes(numberOf("CELLWATCH"),
                                                  QByteArray::fromHex("6c0801000200020001000100") + QByteArray(4, '\0'))
                                   << int(rt::Eof) << "контрольного значения";
        // Rows 1 to 3 of column A label the rows.
        QTest::newRow("LRNG") << recordBytes(numberOf("LRNG"), QByteArray::fromHex("010000000200000000000000"))
                              << int(rt::Eof) << "диапазоны подписей";
    }
    void recordsOfNoRows()
    {
        QFETCH(QByteArray, record);
        QFETCH(int, goesBefore);
        QFETCH(QString, reason);
        const QString path = xlwtWith(record, goesBefore);
        QVERIFY(!path.isEmpty());

        EditableWorkbookFile book = EditableWorkbookFile::read(readFile(path));
        SheetModel& sheet = book.workbook.firstSheet();
        if (!reason.isEmpty()) {
            const std::optional<QString> text = sheet.rowEditRefusal();
            QVERIFY(text);
            QVERIFY2(text->contains(reason), qPrintable(*text));
            return;
        }
        QCOMPARE(sheet.rowEditRefusal(), std::nullopt);
        sheet.insertRows(0, 2);
        QVERIFY(book.workbook.write().contains(record));
        const QJsonObject before = xlrdSheet(path);
        const QJsonObject after = xlrdSheet(written(QStringLiteral("rows-") + QFileInfo(path).fileName(), book));
        QCOMPARE(after["nrows"].toInt(), before["nrows"].toInt() + 2);
        const QJsonObject cellsAfter = after["cells"].toObject();
        // xlwt stores no result for its total B31 = SUM(B2:B30): once the rows move, the engine
        // works it out.
        QJsonObject cellsBefore = before["cells"].toObject();
        QVERIFY(!cellsBefore.isEmpty());
        double total = 0;
        for (int r = 2; r <= 30; ++r) total += cellsBefore[QStringLiteral("B%1").arg(r)].toObject()["value"].toDouble();
        QJsonObject sum = cellsBefore["B31"].toObject();
        QCOMPARE(sum["value"], QJsonValue(QString()));
        sum["type"] = QStringLiteral("number");
        sum["value"] = total;
        cellsBefore["B31"] = sum;
        for (auto it = cellsBefore.begin(); it != cellsBefore.end(); ++it) {
            const qsizetype digits = it.key().indexOf(QRegularExpression(QStringLiteral("\\d")));
            const QString moved = it.key().left(digits) + QString::number(it.key().mid(digits).toInt() + 2);
            QCOMPARE(cellsAfter[moved], it.value());
        }
        sheet.deleteRows(0, 2);
        QVERIFY(book.workbook.write().contains(record));
        const QJsonObject back = xlrdSheet(written(QStringLiteral("back-") + QFileInfo(path).fileName(), book));
        QCOMPARE(back["nrows"], before["nrows"]);
        QCOMPARE(back["cells"], cellsBefore);
    }

    // Row edits the engine cannot make exactly are refused with the reason; nothing changes.
    void rowEditsRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("insert");
        QTest::addColumn<int>("first");
        QTest::addColumn<QString>("reason");
        QTest::newRow("into an array formula")
            << fixture(QStringLiteral("lo_formulas.xls")) << true << 1 << "формулу массива";
        QTest::newRow("across an array formula")
            << fixture(QStringLiteral("lo_formulas.xls")) << false << 1 << "формулу массива";
        QTest::newRow("a comment's row") << fixture(QStringLiteral("lo_rows_comment.xls")) << false << 4
                                         << "комментарий";
    }
    void rowEditsRefused()
    {
        QFETCH(QString, path);
        QFETCH(bool, insert);
        QFETCH(int, first);
        QFETCH(QString, reason);
        const QByteArray original = readFile(path);
        EditableWorkbookFile book = EditableWorkbookFile::read(original);
        SheetModel& sheet = book.workbook.firstSheet();
        QCOMPARE(sheet.rowEditRefusal(), std::nullopt);
        const QString text = refusal(
            [&] { insert ? sheet.insertRows(std::uint32_t(first), 1) : sheet.deleteRows(std::uint32_t(first), 1); });
        QVERIFY2(text.contains(reason), qPrintable(text));
        QVERIFY(!sheet.changed());
        QCOMPARE(book.workbook.write(), *CompoundFile::read(original).stream(u"Workbook"));
    }

    // Rows an insertion pushes off the sheet go with what they hold of their own where that is a
    // row height or blank formatted cells (the row of lo_rows' last blank cell, another row's
    // ROW record), as Excel lets them go; a cell with content there refuses the insertion and
    // nothing changes. An insertion below the last row in use moves nothing and is done.
    void insertionPastTheLastRow_data()
    {
        QTest::addColumn<QString>("lastRow");  // what row 65536 holds once the rows are in
        QTest::addColumn<QString>("reason");   // none: the insertion is done
        QTest::newRow("a blank formatted cell") << "blank" << QString();
        QTest::newRow("a row height") << "height" << QString();
        QTest::newRow("a number") << "number"
                                  << "непустая ячейка C65536 вышла бы за последнюю строку";
    }
    void insertionPastTheLastRow()
    {
        QFETCH(QString, lastRow);
        QFETCH(QString, reason);
        EditableWorkbookFile book = EditableWorkbookFile::read(readFile(fixture(QStringLiteral("lo_rows.xls"))));
        SheetModel& sheet = book.workbook.firstSheet();
        const std::uint32_t last = sheet.pastLastRow() - 1;  // its C cell blank
        sheet.insertRows(last + 1, 100);
        QCOMPARE(sheet.pastLastRow(), last + 1);
        sheet.insertRows(last, SheetModel::RowLimit - last - 1);  // the last row in use is the sheet's last
        QCOMPARE(sheet.pastLastRow(), SheetModel::RowLimit);
        if (lastRow == u"height") {
            sheet.clearRows(SheetModel::RowLimit - 1, 1);
            sheet.setRowFormat(SheetModel::RowLimit - 1, {600, true, false, std::nullopt});
        } else if (lastRow == u"number") {
            sheet.setCell(SheetModel::RowLimit - 1, 2, CellInput::numberIn(7, 15));
        }
        const QByteArray before = book.workbook.write();
        const auto insert = [&] { sheet.insertRows(0, 2); };
        if (!reason.isEmpty()) {
            const QString text = refusal(insert);
            QVERIFY2(text.contains(reason), qPrintable(text));
            QCOMPARE(book.workbook.write(), before);
            return;
        }
        insert();
        QVERIFY(sheet.pastLastRow() <= last + 2);  // the rows in use before it came down by 2
        const QJsonObject after = xlrdSheet(written(QStringLiteral("pushed-off-%1.xls").arg(lastRow), book));
        QCOMPARE(after["nrows"], int(sheet.pastLastRow()));
    }

    // What an insertion pushes off the sheet besides cells: a page break before a row pushed off
    // goes, as the row does; a comment pushed off declines (its cell is not blank).
    void recordsPushedOff_data()
    {
        using record_types::numberOf;
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QByteArray>("after");  // the record once 2 rows are inserted; empty: refused
        // Breaks before rows 6 and 65536 (from 0: 5 and 65535), over columns A to IV.
        const QByteArray breaks = QByteArray::fromHex("0200"
                                                      "05000000ff00"
                                                      "ffff0000ff00");
        QTest::newRow("page breaks") << recordBytes(numberOf("HORIZONTALPAGEBREAKS"), breaks)
                                     << recordBytes(numberOf("HORIZONTALPAGEBREAKS"),
                                                    QByteArray::fromHex("0100"
                                                                        "07000000ff00"));
        // The comment of A65535 (from 0: 65534), object 1, author "a".
        QTest::newRow("a comment") << recordBytes(numberOf("NOTE"), QByteArray::fromHex("feff000000000100010000610000"))
                                   << QByteArray();
    }
    void recordsPushedOff()
    {
        QFETCH(QByteArray, record);
        QFETCH(QByteArray, after);
        const QString path = xlwtWith(record, rt::Eof);
        QVERIFY(!path.isEmpty());
        EditableWorkbookFile book = EditableWorkbookFile::read(readFile(path));
        SheetModel& sheet = book.workbook.firstSheet();
        if (after.isEmpty()) {
            const QString text = refusal([&] { sheet.insertRows(0, 2); });
            QVERIFY2(text.contains(QStringLiteral("комментарий ушёл бы за последнюю строку")), qPrintable(text));
            return;
        }
        sheet.insertRows(0, 2);
        const QByteArray written = book.workbook.write();
        QVERIFY(!written.contains(record));
        QCOMPARE(written.count(after), 1);
    }

    // Sheets the model declines, with the reason.
    void sheetsDeclined_data()
    {
        QTest::addColumn<QByteArray>("first");  // records of the first sheet after DIMENSIONS
        QTest::addColumn<QString>("reason");
        QTest::newRow("RSTRING") << recordBytes(rt::RString, QByteArray::fromHex("000000000f00010000610000"))
                                 << "RSTRING";
        QTest::newRow("a cell twice") << recordBytes(rt::Rk, QByteArray::fromHex("000000000f0002000000")) +
                                             recordBytes(rt::Rk, QByteArray::fromHex("000000000f0006000000"))
                                      << "ячейка A1 записана дважды";
        QTest::newRow("STRING with no formula")
            << recordBytes(rt::String, QByteArray::fromHex("01000061")) << "не за формулой";
        QTest::newRow("cells split by other records")
            << recordBytes(rt::Rk, QByteArray::fromHex("000000000f0002000000")) +
                   recordBytes(0x023E, QByteArray(18, '\0')) +
                   recordBytes(rt::Rk, QByteArray::fromHex("010000000f0002000000"))
            << "Ячейки листа разделены другими записями (WINDOW2)";
        QTest::newRow("column past the sheet")
            << recordBytes(rt::Rk, QByteArray::fromHex("000000010f0002000000")) << "за пределами листа";
        QTest::newRow("MULRK of the wrong size")
            << recordBytes(rt::MulRk, QByteArray::fromHex("000000000f00020000000500")) << "не сходится";
        // The same faults in blocks closed by their DBCELL, which the model keeps as read when
        // they hold together.
        const QByteArray a1 = recordBytes(rt::Rk, QByteArray::fromHex("000000000f0002000000"));
        const QByteArray dbCell = recordBytes(rt::DbCell, QByteArray(6, '\0'));
        QTest::newRow("a cell twice in one block") << a1 + a1 + dbCell << "ячейка A1 записана дважды";
        QTest::newRow("a cell twice, the second in a later block")
            << a1 + dbCell + recordBytes(rt::Rk, QByteArray::fromHex("280000000f0002000000")) + dbCell + a1 + dbCell
            << "ячейка A1 записана дважды";
        QTest::newRow("column past the sheet in a block")
            << a1 + dbCell + recordBytes(rt::Rk, QByteArray::fromHex("280000010f0002000000")) + dbCell
            << "за пределами листа";
    }

    // Blocks of rows kept as read, and those read into the model: a block out of the order of
    // rows, and a row whose cells a later block goes on with.
    void blocksKeptAsRead_data()
    {
        QTest::addColumn<QByteArray>("first");  // records of the first sheet after DIMENSIONS
        QTest::addColumn<int>("blocksAsRead");
        const auto rk = [](std::uint16_t row, std::uint16_t column) {
            QByteArray body = QByteArray::fromHex("000000000f0002000000");
            put16(body, 0, row);
            put16(body, 2, column);
            return recordBytes(rt::Rk, body);
        };
        const QByteArray dbCell = recordBytes(rt::DbCell, QByteArray(6, '\0'));
        QTest::newRow("two blocks") << rk(0, 0) + rk(0, 1) + dbCell + rk(40, 0) + dbCell << 2;
        QTest::newRow("a LABEL in the second block: the first")
            << rk(0, 0) + rk(0, 1) + dbCell + recordBytes(rt::Label, QByteArray::fromHex("280000000f0001000061")) +
                   dbCell
            << 1;
        QTest::newRow("no DBCELL") << rk(0, 0) + rk(0, 1) + rk(40, 0) << 0;
        QTest::newRow("a block of two blocks' rows") << rk(0, 0) + rk(0, 1) + rk(40, 0) + dbCell << 0;
        QTest::newRow("columns out of order in the first block")
            << rk(0, 1) + rk(0, 0) + dbCell + rk(40, 0) + dbCell << 0;
        QTest::newRow("a row split between blocks") << rk(0, 0) + dbCell + rk(40, 0) + dbCell + rk(0, 1) + dbCell << 0;
        QTest::newRow("blocks out of the order of rows") << rk(40, 0) + dbCell + rk(0, 0) + rk(0, 1) + dbCell << 0;
    }
    void blocksKeptAsRead()
    {
        QFETCH(QByteArray, first);
        QFETCH(int, blocksAsRead);
        Workbook book = withFirstSheet(first);
        SheetModel& sheet = book.firstSheet();
        QCOMPARE(int(sheet.blocksAsRead()), blocksAsRead);
        QList<std::pair<std::uint32_t, std::uint16_t>> cells;
        sheet.forEachCell([&](std::uint32_t row, std::uint16_t column, const CellContent&) {
            cells.append({row, column});
        });
        const QList<std::pair<std::uint32_t, std::uint16_t>> expected{{0, 0}, {0, 1}, {40, 0}};
        QCOMPARE(cells, expected);
        QVERIFY(sheet.cell(0, 1));
        QVERIFY(sheet.cell(40, 0));
        QCOMPARE(sheet.pastLastRow(), 41u);
    }
    void sheetsDeclined()
    {
        QFETCH(QByteArray, first);
        QFETCH(QString, reason);
        Workbook book = withFirstSheet(first);
        const QString text = refusal([&] { book.firstSheet(); });
        QVERIFY2(text.contains(reason), qPrintable(text));
    }

    // A sheet's drawing of two shapes, the second one's data carried on in a CONTINUE record the
    // way Excel writes a drawing past 8224 bytes: after the first shape's OBJ, after its TXO's
    // text and runs, after its chart. Rows inserted above move both shapes. The CONTINUE records
    // of a list's OBJ hold its own fields; a drawing that breaks off after them is declined, as
    // it may go on there; one that breaks off where nothing carries it on is damaged.
    void drawingCarriedOn_data()
    {
        using record_types::numberOf;
        QTest::addColumn<QByteArray>("first");  // records of the first sheet after DIMENSIONS
        QTest::addColumn<QString>("reason");    // empty: the shapes move
        const QByteArray one = shapeOf(anchorAt(10, 12)), two = shapeOf(anchorAt(20, 22));
        const auto drawing = [](const QByteArray& art) { return recordBytes(numberOf("MSODRAWING"), art); };
        const auto carriedOn = [](const QByteArray& art) { return recordBytes(rt::Continue, art); };
        const QByteArray head = drawingHead(one.size() + two.size());
        QTest::newRow("after an OBJ") << drawing(head + one) + rectangleObj(1) + carriedOn(two) + rectangleObj(2)
                                      << QString();
        const QByteArray boxed = shapeOf(anchorAt(10, 12), true);
        const QByteArray text = recordBytes(numberOf("TXO"), QByteArray::fromHex("1202000000000000000003001000"
                                                                                 "00000000")) +
                                carriedOn(QByteArray::fromHex("00616263")) +
                                carriedOn(QByteArray::fromHex("00000000000000000300000000000000"));
        QTest::newRow("after a TXO's text and runs")
            << drawing(drawingHead(boxed.size() + two.size()) + boxed.chopped(8)) + rectangleObj(1) +
                   drawing(boxed.right(8)) + text + carriedOn(two) + rectangleObj(2)
            << QString();
        const QByteArray chart =
            recordBytes(rt::Bof, QByteArray::fromHex("00062000") + QByteArray(12, '\0')) + recordBytes(rt::Eof, {});
        QTest::newRow("after a chart") << drawing(head + one) + rectangleObj(1) + chart + carriedOn(two) +
                                              rectangleObj(2)
                                       << QString();
        QTest::newRow("a list's own fields")
            << drawing(head + one) + listObj(1) + drawing(two) + rectangleObj(2) << QString();
        QTest::newRow("after a list's own fields")
            << drawing(head + one) + listObj(1) + carriedOn(two) + rectangleObj(2) << "продолжен ли рисунок";
        QTest::newRow("broken off") << drawing(head + one) + rectangleObj(1) << "повреждена: рисунок листа обрывается";
    }
    void drawingCarriedOn()
    {
        QFETCH(QByteArray, first);
        QFETCH(QString, reason);
        const auto [text, written] = edited(first, [](SheetModel& sheet) { sheet.insertRows(0, 2); });
        if (!reason.isEmpty()) {
            QVERIFY2(text.contains(reason), qPrintable(text));
            return;
        }
        QVERIFY2(text.isEmpty(), qPrintable(text));
        QVERIFY(written.contains(anchorAt(12, 14)));
        QVERIFY(written.contains(anchorAt(22, 24)));
        QVERIFY(!written.contains(anchorAt(10, 12)) && !written.contains(anchorAt(20, 22)));
    }

    // A shape that keeps its size, from the middle of row 3 to a quarter into row 6 (from 0: rows
    // 2 to 5), row 4 (from 0: 3) twice as high as the others (510 twips, the others of the default
    // 255): it keeps its height in twips, its bottom found anew from the rows' heights (rows
    // inserted are of the default height). One that moves with its cells (fSize) keeps its top
    // in its row; one that keeps its place (fMove and fSize) stays where it was on the page. What
    // cannot be carried exactly is declined: its top row deleted, a corner on a hidden row.
    void shapeKeepsItsHeight_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("insert");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("hiddenBottom");  // row 6 (from 0: 5) hidden
        QTest::addColumn<QByteArray>("moved");   // its anchor after the edit; empty: declined for `reason`
        QTest::addColumn<QString>("reason");
        QTest::newRow("rows inserted inside")
            << 2 << true << 3 << 2 << false << anchorAt(2, 5, 2, 128, 160) << QString();
        QTest::newRow("a row deleted inside")
            << 2 << false << 4 << 1 << false << anchorAt(2, 5, 2, 128, 64) << QString();
        QTest::newRow("fixed, rows inserted above")
            << 3 << true << 0 << 2 << false << anchorAt(2, 5, 3, 128, 160) << QString();
        QTest::newRow("fixed, a row deleted above")
            << 3 << false << 0 << 1 << false << anchorAt(2, 5, 3, 64, 64) << QString();
        QTest::newRow("fixed, rows inserted inside")
            << 3 << true << 3 << 2 << false << anchorAt(2, 5, 3, 128, 160) << QString();
        QTest::newRow("its top row deleted") << 2 << false << 2 << 1 << false << QByteArray() << "верхний край";
        QTest::newRow("fixed, its top row deleted") << 3 << false << 1 << 2 << false << QByteArray() << "верхний край";
        QTest::newRow("its bottom on a hidden row") << 2 << true << 3 << 2 << true << QByteArray() << "скрытой строке";
    }
    void shapeKeepsItsHeight()
    {
        QFETCH(int, flags);
        QFETCH(bool, insert);
        QFETCH(int, first);
        QFETCH(int, count);
        QFETCH(bool, hiddenBottom);
        QFETCH(QByteArray, moved);
        QFETCH(QString, reason);
        const auto row = [](std::uint16_t index, std::uint16_t height, std::uint16_t options) {
            QByteArray body(16, '\0');
            put16(body, 0, index);
            put16(body, 6, height);
            put16(body, 12, 0x0100 | options);
            put16(body, 14, 15);
            return recordBytes(rt::Row, body);
        };
        const QByteArray shape = shapeOf(anchorAt(2, 5, std::uint16_t(flags), 128, 64));
        const QByteArray records =
            row(3, 510, 0x0040) + (hiddenBottom ? row(5, 255, 0x0020) : QByteArray()) +
            recordBytes(record_types::numberOf("MSODRAWING"), drawingHead(shape.size()) + shape) + rectangleObj(1);
        const auto [text, written] = edited(records, [&](SheetModel& sheet) {
            if (insert)
                sheet.insertRows(std::uint32_t(first), std::uint32_t(count));
            else
                sheet.deleteRows(std::uint32_t(first), std::uint32_t(count));
        });
        if (moved.isEmpty()) {
            QVERIFY2(text.contains(reason), qPrintable(text));
            return;
        }
        QVERIFY2(text.isEmpty(), qPrintable(text));
        QVERIFY(written.contains(moved));
    }

    // Objects linked to cells, their OBJ records as Excel writes them, with rows 5 and 6 deleted:
    // the cell of a check box, scroll bar and list, a list's items, a camera picture's range move
    // as a cell's references do (one to a deleted row becomes #REF!); a macro's name and an
    // embedded object's placeholder (PtgTbl) hold no rows and stay.
    void objectFormulas_data()
    {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<QByteArray>("moved");
        const auto linked = [](std::uint16_t ft, const QByteArray& token) {
            QByteArray f;
            append16(f, ft);
            return f + objFmla(token);
        };
        const auto list = [&](const QByteArray& items, const QByteArray& cell) {
            return linked(0x0E, cell) + QByteArray::fromHex("1300ee1f") + objFmla(items) + QByteArray(8, '\0');
        };
        const auto picture = [](const QByteArray& token, const QByteArray& after) {
            const QByteArray f = objFmla(token, after);
            QByteArray field = QByteArray::fromHex("0900");
            append16(field, std::uint16_t(f.size()));
            return field + f;
        };
        QTest::newRow("check box") << objWith(0x0B, linked(0x14, refTo(9))) << objWith(0x0B, linked(0x14, refTo(7)));
        QTest::newRow("check box of a deleted cell")
            << objWith(0x0B, linked(0x14, refTo(4))) << objWith(0x0B, linked(0x14, refTo(4, 0x2A)));
        QTest::newRow("scroll bar") << objWith(0x11, linked(0x0E, refTo(20))) << objWith(0x11, linked(0x0E, refTo(18)));
        QTest::newRow("list") << objWith(0x12, list(areaOf(2, 11), refTo(30)))
                              << objWith(0x12, list(areaOf(2, 9), refTo(28)));
        QTest::newRow("list of deleted items")
            << objWith(0x12, list(areaOf(4, 5), refTo(30))) << objWith(0x12, list(areaOf(4, 5, 0x2B), refTo(28)));
        QTest::newRow("camera picture") << objWith(0x08, picture(areaOf(9, 10), {}))
                                        << objWith(0x08, picture(areaOf(7, 8), {}));
        const QByteArray embedded = picture(QByteArray::fromHex("0209000300"), QByteArray::fromHex("030000"));
        QTest::newRow("embedded object") << objWith(0x08, embedded) << objWith(0x08, embedded);
        const QByteArray macro = linked(0x04, QByteArray::fromHex("2301000000"));
        QTest::newRow("button's macro") << objWith(0x07, macro) << objWith(0x07, macro);
    }
    void objectFormulas()
    {
        QFETCH(QByteArray, object);
        QFETCH(QByteArray, moved);
        const auto [text, written] = edited(object, [](SheetModel& sheet) { sheet.deleteRows(4, 2); });
        QVERIFY2(text.isEmpty(), qPrintable(text));
        QVERIFY(written.contains(moved));
    }

    // Cell features (FEAT: protected ranges, errors ignored, a cell's smart tags) and a conditional
    // format's Excel 2007 extension (CFEX) with rows 21 to 25 deleted: their ranges move as a
    // conditional format's do, a range whose rows all go is left out, a record with none left goes;
    // a CFEX's range stays its format's bounding range, and goes with it. Kinds of feature whose
    // data the engine does not read, and a CFEX that is not its format's, are declined.
    void featuresMove_data()
    {
        QTest::addColumn<QByteArray>("records");  // records of the first sheet after DIMENSIONS
        QTest::addColumn<QByteArray>("moved");    // in the records written; empty: the records go
        QTest::addColumn<QString>("reason");      // empty: the edit is made
        QTest::newRow("protected ranges") << featureOf(2, 3, rangesOf({{2, 41}, {20, 24}, {30, 30}}), Protection)
                                          << featureOf(2, 2, rangesOf({{2, 36}, {25, 25}}), Protection) << QString();
        QTest::newRow("a protected range deleted")
            << featureOf(2, 1, rangesOf({{20, 24}}), Protection) << QByteArray() << QString();
        QTest::newRow("errors ignored") << featureOf(3, 1, rangesOf({{10, 30}}), QByteArray::fromHex("01000000"))
                                        << featureOf(3, 1, rangesOf({{10, 25}}), QByteArray::fromHex("01000000"))
                                        << QString();
        const QByteArray tags = QByteArray::fromHex("908262000100030004000000");
        QTest::newRow("a cell's smart tags")
            << featureOf(4, 1, rangesOf({{40, 40}}), tags) << featureOf(4, 1, rangesOf({{35, 35}}), tags) << QString();
        QTest::newRow("smart tags of two ranges")
            << featureOf(4, 2, rangesOf({{40, 40}, {41, 41}}), tags) << QByteArray() << "(FEAT)";
        QTest::newRow("a kind of feature unknown")
            << featureOf(5, 1, rangesOf({{40, 40}}), {}) << QByteArray() << "(FEAT)";
        QTest::newRow("a conditional format's extension")
            << conditionalFormatOf(2, rangesOf({{10, 12}, {22, 23}}), {10, 23}) + extensionOf({10, 23})
            << conditionalFormatOf(1, rangesOf({{10, 12}}), {10, 12}) + extensionOf({10, 12}) << QString();
        QTest::newRow("the extension of a format deleted")
            << conditionalFormatOf(1, rangesOf({{21, 22}}), {21, 22}) + extensionOf({21, 22}) << QByteArray()
            << QString();
        QTest::newRow("an extension not its format's")
            << conditionalFormatOf(1, rangesOf({{10, 12}}), {10, 12}) + extensionOf({10, 13}) << QByteArray() << "CFEX";
    }
    void featuresMove()
    {
        QFETCH(QByteArray, records);
        QFETCH(QByteArray, moved);
        QFETCH(QString, reason);
        const auto [text, written] = edited(records, [](SheetModel& sheet) { sheet.deleteRows(20, 5); });
        if (!reason.isEmpty()) {
            QVERIFY2(text.contains(reason), qPrintable(text));
            return;
        }
        QVERIFY2(text.isEmpty(), qPrintable(text));
        if (!moved.isEmpty()) {
            QVERIFY(written.contains(moved));
            return;
        }
        for (qsizetype at = 0; at < records.size(); at += 4 + get16(records, at + 2))
            QVERIFY(!written.contains(records.mid(at, 4 + get16(records, at + 2))));
    }

    // A COLINFO without one or both of its last two bytes, which are unused, as some writers
    // make it and Excel reads it: its columns, width, format and flags are read, and row edits
    // take the sheet. Shorter, it holds no flags and is damaged.
    void shortColumnInfo_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("11 bytes") << 11;
        QTest::newRow("10 bytes") << 10;
        QTest::newRow("9 bytes") << 9;
    }
    void shortColumnInfo()
    {
        QFETCH(int, size);
        const QByteArray body = QByteArray::fromHex("000002000c0f0f000200ab00").left(size);
        Workbook book = withFirstSheet(recordBytes(rt::ColInfo, body));
        if (size < 10) {
            const QString text = refusal([&] { book.firstSheet(); });
            QVERIFY2(text.contains(QStringLiteral("повреждена")), qPrintable(text));
            return;
        }
        SheetModel& sheet = book.firstSheet();
        QCOMPARE(sheet.rowEditRefusal(), std::nullopt);
        QCOMPARE(sheet.columns().size(), std::size_t(1));
        const ColumnRange c = sheet.columns().front();
        QCOMPARE(c.last, std::uint16_t(2));
        QCOMPARE(c.width, std::uint16_t(0x0F0C));
        QCOMPARE(c.xf, std::uint16_t(15));
        QCOMPARE(c.flags, std::uint16_t(2));
        QCOMPARE(c.unused, std::uint16_t(size == 11 ? 0xAB : 0));
    }

private:
    // The reason `edit` of withFirstSheet(first)'s first sheet was refused for; the workbook
    // written after it, when it was made.
    struct Edited {
        QString refusal;
        QByteArray written;
    };
    static Edited edited(const QByteArray& first, const std::function<void(SheetModel&)>& edit)
    {
        Workbook book = withFirstSheet(first);
        const QString text = refusal([&] { edit(book.firstSheet()); });
        return {text, text.isEmpty() ? book.write() : QByteArray()};
    }

    // A workbook of the globals of xlwt's and a first sheet of BOF, DIMENSIONS, the records, EOF.
    static Workbook withFirstSheet(const QByteArray& first)
    {
        const RecordStream xlwt =
            RecordStream::read(*CompoundFile::read(readFile(fixture(QStringLiteral("xlwt.xls")))).stream(u"Workbook"));
        QByteArray globals;
        for (const Record& r : xlwt.records()) {
            globals.append(r.bytes());
            if (r.type() == rt::Eof) break;
        }
        QByteArray sheet = recordBytes(rt::Bof, QByteArray::fromHex("00061000") + QByteArray(12, '\0'));
        sheet.append(recordBytes(rt::Dimensions, QByteArray(14, '\0')) + first + recordBytes(rt::Eof, {}));
        // Both BOUNDSHEETs point at the one sheet's position; the second is then refused as a
        // second sheet there, so the globals keep only the first.
        QByteArray stream;
        std::uint32_t sheets = 0;
        const RecordStream both = RecordStream::read(globals + sheet);
        for (const Record& r : both.records()) {
            if (r.type() == rt::BoundSheet && sheets++ > 0) continue;
            if (r.type() == rt::Bof && !stream.isEmpty()) break;
            stream.append(r.bytes());
        }
        for (qsizetype at = 0; at < stream.size(); at += 4 + get16(stream, at + 2))
            if (get16(stream, at) == rt::BoundSheet) put32(stream, at + 4, std::uint32_t(stream.size()));
        return Workbook::read(RecordStream::read(stream + sheet));
    }
};

QTEST_GUILESS_MAIN(TestSheetModel)
#include "test_sheet_model.moc"
