// Cells, rows, formats and files through the spreadsheet interface, checked in the saved .xls
// by python3-xlrd and read back through the interface.
#include "office_test_support.h"

#include "office/start_application.h"
#include "common/error.h"
#include "workbook/spreadsheet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

using namespace kpi::workbook;
using kpi::test::cellOf;

Q_DECLARE_METATYPE(kpi::workbook::Cell)
Q_DECLARE_METATYPE(kpi::workbook::Edge)

namespace {

bool sameCell(const Cell& a, const Cell& b)
{
    return a.kind == b.kind && a.number == b.number && a.text == b.text;
}

QString show(const Cell& c)
{
    switch (c.kind) {
    case Cell::Kind::Empty: return "Empty";
    case Cell::Kind::Number: return QString("Number %1").arg(c.number, 0, 'g', 17);
    case Cell::Kind::Text: return "Text " + c.text;
    case Cell::Kind::Date: return QString("Date %1").arg(c.number);
    case Cell::Kind::Time: return QString("Time %1").arg(c.number);
    case Cell::Kind::DateTime: return QString("DateTime %1").arg(c.number, 0, 'g', 17);
    }
    return {};
}

// The sheet's last row and a column far right: an .xls sheet's on our engine, LibreOffice's own
// (beyond what .xls holds) where it is forced.
bool officeForced()
{
    return qgetenv("KPI_SPREADSHEET") == "libreoffice";
}
const int LastRow = officeForced() ? 1048576 : 65536;
const int FarColumn = officeForced() ? 300 : 256;

#define COMPARE_CELL(actual, expected)                                                                                 \
    QVERIFY2(sameCell(actual, expected), qPrintable(show(actual) + " != " + show(expected)))

// A workbook of two sheets, made once by LibreOffice from a flat ODF spreadsheet.
QString twoSheetWorkbook()
{
    static QTemporaryDir dir;
    const QString path = dir.filePath("two-sheets.xls");
    if (QFileInfo::exists(path)) return path;
    const QString source = dir.filePath("two-sheets.fods");
    QFile f(source);
    f.open(QIODevice::WriteOnly);
    f.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body><office:spreadsheet>
  <table:table table:name="2026"><table:table-row><table:table-cell office:value-type="string"><text:p>первый</text:p></table:table-cell></table:table-row></table:table>
  <table:table table:name="Второй"><table:table-row><table:table-cell office:value-type="string"><text:p>второй</text:p></table:table-cell></table:table-row></table:table>
 </office:spreadsheet></office:body></office:document>
)");
    f.close();
    kpi::test::storeThroughOffice(source, path, "MS Excel 97");
    return path;
}

// Makes an .xls file open on its second sheet, as Excel saves it when that sheet was active:
// WINDOW1's current tab 1, and the "selected" and "shown" flags of WINDOW2 moved to sheet 2.
bool makeSecondSheetActive(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite)) return false;
    QByteArray data = f.readAll();
    const qsizetype window1 = data.indexOf(QByteArray("\x3D\x00\x12\x00", 4));
    const qsizetype first = data.indexOf(QByteArray("\x3E\x02\x12\x00", 4));
    const qsizetype second = data.indexOf(QByteArray("\x3E\x02\x12\x00", 4), first + 1);
    if (window1 < 0 || first < 0 || second < 0) return false;
    data[window1 + 4 + 10] = 1;  // itabCur
    data[window1 + 4 + 11] = 0;
    data[first + 4 + 1] = char(data[first + 4 + 1] & ~0x06);   // fSelected, fPaged of sheet 1 off
    data[second + 4 + 1] = char(data[second + 4 + 1] | 0x06);  // and on for sheet 2
    f.seek(0);
    return f.write(data) == data.size();
}

}  // namespace

class TestCells : public QObject {
    Q_OBJECT

    kpi::test::OfficeSandbox sandbox;
    QTemporaryDir dir;
    std::unique_ptr<Application> app;

    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

private slots:
    void initTestCase() { app = startApplication(); }

    void cleanupTestCase()
    {
        app->quit();
        QCOMPARE(sandbox.leftovers(), QStringList());
    }

    // One value written by setCell (A1) and by setBlock (A2): stored as typed, read back alike
    // before the save and after reopening.
    void typedValuesRoundTrip_data()
    {
        QTest::addColumn<Cell>("value");
        QTest::addColumn<QString>("xlsType");
        QTest::addColumn<QString>("xlsFormat");  // "" when any
        QTest::addColumn<Cell>("readBack");
        QTest::newRow("date") << Cell::date(46013) << "date"
                              << "dd\\.mm\\.yyyy" << Cell::num(46013);
        QTest::newRow("time hh:mm") << Cell::time(13.5 / 24) << "date"
                                    << "hh:mm" << Cell::num(13.5 / 24);
        QTest::newRow("date with time") << Cell::dateTime(46013 + 13.5 / 24) << "date"
                                        << "dd\\.mm\\.yyyy\\ hh:mm" << Cell::num(46013 + 13.5 / 24);
        QTest::newRow("number") << Cell::num(1234.5) << "number"
                                << "general" << Cell::num(1234.5);
        QTest::newRow("negative fraction") << Cell::num(-0.1) << "number"
                                           << "general" << Cell::num(-0.1);
        QTest::newRow("text") << Cell::str("пн") << "text"
                              << "" << Cell::str("пн");
        QTest::newRow("Cyrillic with signs") << Cell::str("АИ-95 «Евро», ёж") << "text"
                                             << "" << Cell::str("АИ-95 «Евро», ёж");
        QTest::newRow("text like a date stays text") << Cell::str("01.02.2026") << "text"
                                                     << "" << Cell::str("01.02.2026");
        QTest::newRow("text like a number stays text") << Cell::str("0012") << "text"
                                                       << "" << Cell::str("0012");
        QTest::newRow("text like a formula stays text") << Cell::str("=1+1") << "text"
                                                        << "" << Cell::str("=1+1");
        QTest::newRow("empty") << Cell::empty() << ""
                               << "" << Cell::empty();
    }
    void typedValuesRoundTrip()
    {
        QFETCH(Cell, value);
        QFETCH(QString, xlsType);
        QFETCH(QString, xlsFormat);
        QFETCH(Cell, readBack);
        const QString file = path(QString("typed-%1.xls").arg(QTest::currentDataTag()).replace(' ', '_'));
        {
            auto book = app->addWorkbook();
            Sheet& sheet = book->firstSheet();
            sheet.setCell(1, 1, Cell::str("старое"));  // overwritten, also by Empty
            sheet.setCell(2, 1, Cell::str("старое"));
            sheet.setCell(1, 1, value);
            sheet.setBlock(2, 1, {{value}});
            COMPARE_CELL(sheet.cell(1, 1), readBack);
            COMPARE_CELL(sheet.cell(2, 1), readBack);
            book->saveAs(file);
            book->close();
        }
        const QJsonObject sheet = kpi::test::firstSheet(kpi::test::readXls(file));
        for (const char* name : {"A1", "A2"}) {
            const QJsonObject c = cellOf(sheet, name);
            if (xlsType.isEmpty()) {
                QVERIFY2(c.isEmpty() || c.value("type") == "blank", name);
                continue;
            }
            QCOMPARE(c.value("type").toString(), xlsType);
            if (value.kind == Cell::Kind::Text)
                QCOMPARE(c.value("value").toString(), value.text);
            else
                QCOMPARE(c.value("value").toDouble(), value.number);
            if (!xlsFormat.isEmpty()) QCOMPARE(c.value("format").toString().toLower(), xlsFormat);
        }
        auto book = app->open(file);
        COMPARE_CELL(book->firstSheet().cell(1, 1), readBack);
        const std::vector<Cell> column = book->firstSheet().column(1, 1, 3);
        QCOMPARE(column.size(), std::size_t(3));
        COMPARE_CELL(column[0], readBack);
        COMPARE_CELL(column[1], readBack);
        COMPARE_CELL(column[2], Cell::empty());
        book->close();
    }

    // A block of 300 trip-like rows in one call; the column read in one call; formats per kind.
    void bulkBlockAndColumn()
    {
        const QString file = path("bulk.xls");
        std::vector<std::vector<Cell>> rows;
        for (int i = 0; i < 300; ++i) {
            std::vector<Cell> row(57);
            row[0] = Cell::date(46000 + i / 10);
            row[1] = Cell::str("ср");
            row[2] = Cell::num(i);
            row[4] = Cell::str(QString("Бензовоз %1").arg(i));
            row[37] = Cell::time((i % 1440) / 1440.0);
            row[56] = Cell::num(i / 3.0);
            if (i % 7 == 0) row.resize(10);  // a short row: the rest of it is written blank
            rows.push_back(row);
        }
        {
            auto book = app->addWorkbook();
            Sheet& sheet = book->firstSheet();
            sheet.setCell(3, 57, Cell::str("затирается"));  // row 3 is short: BE3 becomes blank
            sheet.setBlock(3, 1, rows);
            QCOMPARE(sheet.lastUsedRow(), 302);
            const std::vector<Cell> dates = sheet.column(1, 1, 310);
            QCOMPARE(dates.size(), std::size_t(310));
            COMPARE_CELL(dates[0], Cell::empty());
            COMPARE_CELL(dates[2], Cell::num(46000));
            COMPARE_CELL(dates[301], Cell::num(46029));
            COMPARE_CELL(dates[302], Cell::empty());
            const std::vector<Cell> tankers = sheet.column(5, 3, 302);
            for (int i = 0; i < 300; ++i) COMPARE_CELL(tankers[i], Cell::str(QString("Бензовоз %1").arg(i)));
            // The short rows hold no time: the column has gaps where the rows have other cells.
            const std::vector<Cell> times = sheet.column(38, 4, 303);
            QCOMPARE(times.size(), std::size_t(300));
            for (int i = 1; i < 300; ++i)
                COMPARE_CELL(times[i - 1], i % 7 == 0 ? Cell::empty() : Cell::num((i % 1440) / 1440.0));
            COMPARE_CELL(times[299], Cell::empty());
            COMPARE_CELL(sheet.cell(3, 57), Cell::empty());
            COMPARE_CELL(sheet.cell(4, 38), Cell::num(1 / 1440.0));
            book->saveAs(file);
            book->close();
        }
        const QJsonObject sheet = kpi::test::firstSheet(kpi::test::readXls(file));
        for (int i : {0, 1, 150, 299}) {
            const QString r = QString::number(i + 3);
            QCOMPARE(cellOf(sheet, "A" + r).value("format").toString().toLower(), QString("dd\\.mm\\.yyyy"));
            QCOMPARE(cellOf(sheet, "A" + r).value("value").toDouble(), double(46000 + i / 10));
            QCOMPARE(cellOf(sheet, "B" + r).value("value").toString(), QString("ср"));
            if (i % 7 != 0) {
                QCOMPARE(cellOf(sheet, "AL" + r).value("format").toString().toLower(), QString("hh:mm"));
                QCOMPARE(cellOf(sheet, "AL" + r).value("value").toDouble(), (i % 1440) / 1440.0);
                QCOMPARE(cellOf(sheet, "BE" + r).value("type").toString(), QString("number"));
                QCOMPARE(cellOf(sheet, "BE" + r).value("format").toString(), QString("General"));
            }
        }
    }

    // Insert takes the formats of the row above; clear removes values and every format;
    // delete moves the rows below up.
    void insertClearDeleteRows()
    {
        const QString file = path("rows.xls");
        {
            auto book = app->addWorkbook();
            Sheet& sheet = book->firstSheet();
            for (int r = 1; r <= 5; ++r) sheet.setCell(r, 1, Cell::str(QString("р%1").arg(r)));
            sheet.setBold({2, 1, 2, 3});
            sheet.setFill({2, 1, 2, 3}, 48);
            sheet.setBorder({2, 1, 2, 3}, Edge::Bottom);
            sheet.setCell(2, 2, Cell::date(46000));

            sheet.insertRows(3, 1);
            COMPARE_CELL(sheet.cell(3, 1), Cell::empty());
            COMPARE_CELL(sheet.cell(4, 1), Cell::str("р3"));
            sheet.setCell(3, 2, Cell::num(46000));
            book->storeCopy(path("rows-inserted.xls"));
            sheet.clearRows(3, 1);
            sheet.setCell(3, 2, Cell::num(7));
            sheet.deleteRows(1, 1);
            COMPARE_CELL(sheet.cell(1, 1), Cell::str("р2"));
            COMPARE_CELL(sheet.cell(3, 1), Cell::str("р3"));
            QCOMPARE(sheet.lastUsedRow(), 5);
            book->saveAs(file);
            book->close();
        }
        // Inserted: row 3 bears row 2's formats (as a spreadsheet user sees it).
        const QJsonObject inserted = kpi::test::firstSheet(kpi::test::readXls(path("rows-inserted.xls")));
        QCOMPARE(cellOf(inserted, "A3").value("fill").toString(), QString("969696"));
        QVERIFY(cellOf(inserted, "A3").value("bold").toBool());
        QCOMPARE(cellOf(inserted, "B3").value("type").toString(), QString("date"));
        // Cleared, then row 1 deleted: the cleared row is row 2 now, with no format left.
        const QJsonObject sheet = kpi::test::firstSheet(kpi::test::readXls(file));
        QCOMPARE(cellOf(sheet, "A1").value("value").toString(), QString("р2"));
        QCOMPARE(cellOf(sheet, "A1").value("fill").toString(), QString("969696"));
        QVERIFY(cellOf(sheet, "A1").value("bold").toBool());
        QCOMPARE(cellOf(sheet, "A1").value("borders").toObject().value("bottom").toInt(), 1);
        for (const char* name : {"A2", "C2"}) {
            const QJsonObject c = cellOf(sheet, name);
            QVERIFY2(c.isEmpty() || c.value("type") == "blank", name);
            QVERIFY2(c.value("fill").toString().isEmpty() && !c.value("bold").toBool(), name);
            QVERIFY2(c.value("borders").toObject().value("bottom").toInt() == 0, name);
        }
        QCOMPARE(cellOf(sheet, "B2").value("type").toString(), QString("number"));  // no date format left
        QCOMPARE(cellOf(sheet, "B2").value("format").toString(), QString("General"));
        QCOMPARE(cellOf(sheet, "A3").value("value").toString(), QString("р3"));
        QCOMPARE(cellOf(sheet, "A5").value("value").toString(), QString("р5"));
    }

    // Rows by count: the rows below move by the count; inserted rows bear the formats of the
    // row above until cleared, and a clear takes values and every format from the whole rows.
    void rowsByCount()
    {
        const QString file = path("rows-by-count.xls");
        {
            auto book = app->addWorkbook();
            Sheet& sheet = book->firstSheet();
            std::vector<std::vector<Cell>> marks;
            for (int r = 1; r <= 10; ++r) marks.push_back({Cell::str(QString("р%1").arg(r))});
            sheet.setBlock(1, 1, marks);
            sheet.setBold({2, 1, 2, 3});
            sheet.setFill({2, 1, 2, 3}, 48);
            sheet.setBorder({2, 1, 2, 3}, Edge::Bottom);
            sheet.setCell(2, 2, Cell::date(46000));

            sheet.insertRows(3, 4);
            for (int r = 3; r <= 6; ++r) COMPARE_CELL(sheet.cell(r, 1), Cell::empty());
            COMPARE_CELL(sheet.cell(7, 1), Cell::str("р3"));
            COMPARE_CELL(sheet.cell(14, 1), Cell::str("р10"));
            QCOMPARE(sheet.lastUsedRow(), 14);
            for (int r = 3; r <= 6; ++r) {
                sheet.setCell(r, 2, Cell::num(46000 + r));
                sheet.setCell(r, FarColumn, Cell::str("далеко"));
            }
            book->storeCopy(path("rows-by-count-inserted.xls"));

            sheet.clearRows(3, 4);
            for (int r = 3; r <= 6; ++r) {
                COMPARE_CELL(sheet.cell(r, 2), Cell::empty());
                COMPARE_CELL(sheet.cell(r, FarColumn), Cell::empty());
                sheet.setCell(r, 2, Cell::num(r));  // a number, no date format left
            }
            sheet.deleteRows(8, 3);  // р4, р5, р6
            COMPARE_CELL(sheet.cell(7, 1), Cell::str("р3"));
            COMPARE_CELL(sheet.cell(8, 1), Cell::str("р7"));
            COMPARE_CELL(sheet.cell(11, 1), Cell::str("р10"));
            QCOMPARE(sheet.lastUsedRow(), 11);
            book->saveAs(file);
            book->close();
        }
        // Inserted: every new row bears row 2's formats.
        const QJsonObject inserted = kpi::test::firstSheet(kpi::test::readXls(path("rows-by-count-inserted.xls")));
        for (int r = 3; r <= 6; ++r) {
            const QString n = QString::number(r);
            QVERIFY2(cellOf(inserted, "A" + n).value("fill").toString() == "969696", qPrintable(n));
            QVERIFY2(cellOf(inserted, "C" + n).value("bold").toBool(), qPrintable(n));
            QVERIFY2(cellOf(inserted, "B" + n).value("type").toString() == "date", qPrintable(n));
        }
        QCOMPARE(cellOf(inserted, "A7").value("value").toString(), QString("р3"));

        const QJsonObject sheet = kpi::test::firstSheet(kpi::test::readXls(file));
        QCOMPARE(sheet.value("nrows").toInt(), 11);
        QCOMPARE(cellOf(sheet, "A2").value("value").toString(), QString("р2"));
        QCOMPARE(cellOf(sheet, "A2").value("fill").toString(), QString("969696"));
        for (int r = 3; r <= 6; ++r) {
            const QString n = QString::number(r);
            for (const QString& name : {"A" + n, "C" + n}) {
                const QJsonObject c = cellOf(sheet, name);
                QVERIFY2(c.isEmpty() || c.value("type") == "blank", qPrintable(name));
                QVERIFY2(c.value("fill").toString().isEmpty() && !c.value("bold").toBool(), qPrintable(name));
                QVERIFY2(c.value("borders").toObject().value("bottom").toInt() == 0, qPrintable(name));
            }
            QCOMPARE(cellOf(sheet, "B" + n).value("type").toString(), QString("number"));
            QCOMPARE(cellOf(sheet, "B" + n).value("format").toString(), QString("General"));
        }
        const QStringList below{"р3", "р7", "р8", "р9", "р10"};
        for (int i = 0; i < below.size(); ++i)
            QCOMPARE(cellOf(sheet, QString("A%1").arg(7 + i)).value("value").toString(), below[i]);
    }

    // Counts at the sheet's last row (65 536 in .xls, 1 048 576 in LibreOffice): what fits is
    // done, what does not (rows past the end, a value pushed off the sheet, no rows at all) is
    // refused as 1004 and the sheet left as it was.
    void rowsAtTheSheetsEnd_data()
    {
        const int L = LastRow;
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("filled");  // the row that holds a value before
        QTest::addColumn<int>("after");   // the row that holds it after; 0 when it is gone
        QTest::addColumn<bool>("refused");
        QTest::newRow("delete the last two rows") << "delete" << L - 1 << 2 << L << 0 << false;
        QTest::newRow("delete past the end") << "delete" << L << 2 << L << L << true;
        QTest::newRow("insert up to the last row") << "insert" << 5 << 6 << L - 6 << L << false;
        QTest::newRow("insert one row too many") << "insert" << 5 << 7 << L - 6 << L - 6 << true;
        QTest::newRow("insert before a value in the last row") << "insert" << 5 << 1 << L << L << true;
        QTest::newRow("insert the last row") << "insert" << L << 1 << L - 1 << L - 1 << false;
        QTest::newRow("insert past the end") << "insert" << L << 2 << L - 1 << L - 1 << true;
        QTest::newRow("clear the last row") << "clear" << L << 1 << L << 0 << false;
        QTest::newRow("clear past the end") << "clear" << L - 1 << 3 << L << L << true;
        QTest::newRow("no rows") << "delete" << 3 << 0 << 3 << 3 << true;
        QTest::newRow("a negative count") << "insert" << 3 << -1 << 4 << 4 << true;
    }
    void rowsAtTheSheetsEnd()
    {
        QFETCH(QString, op);
        QFETCH(int, row);
        QFETCH(int, count);
        QFETCH(int, filled);
        QFETCH(int, after);
        QFETCH(bool, refused);
        auto book = app->addWorkbook();
        Sheet& sheet = book->firstSheet();
        sheet.setCell(filled, 1, Cell::str("метка"));
        int number = 0;
        QString text;
        try {
            if (op == "insert")
                sheet.insertRows(row, count);
            else if (op == "delete")
                sheet.deleteRows(row, count);
            else
                sheet.clearRows(row, count);
        } catch (const kpi::Error& e) {
            number = e.number();
            text = e.text();
        }
        QCOMPARE(number, refused ? kpi::err::SpreadsheetFailure : 0);
        QVERIFY2(!refused || text.contains(QRegularExpression("[А-Яа-я]")), qPrintable(text));
        if (after > 0) COMPARE_CELL(sheet.cell(after, 1), Cell::str("метка"));
        if (after != filled) COMPARE_CELL(sheet.cell(filled, 1), Cell::empty());
        QCOMPARE(sheet.lastUsedRow(), after);
        book->close();
    }

    void bordersOnEdges_data()
    {
        QTest::addColumn<Edge>("edge");
        QTest::addColumn<QStringList>("lined");  // "cell:edge" that must have a line; all others none
        const QStringList cells{"B2", "C2", "D2", "B3", "C3", "D3"};
        auto every = [&](const QString& e) {
            QStringList out;
            for (const auto& c : cells) out << c + ":" + e;
            return out;
        };
        QTest::newRow("left") << Edge::Left << every("left");
        QTest::newRow("right") << Edge::Right << every("right");
        QTest::newRow("top") << Edge::Top << every("top");
        QTest::newRow("bottom") << Edge::Bottom << every("bottom");
        QTest::newRow("inside vertical") << Edge::InsideVertical
                                         << QStringList{"B2:right", "C2:left", "C2:right", "D2:left",
                                                        "B3:right", "C3:left", "C3:right", "D3:left"};
    }
    void bordersOnEdges()
    {
        QFETCH(Edge, edge);
        QFETCH(QStringList, lined);
        const QString file = path(QString("border-%1.xls").arg(QTest::currentDataTag()).replace(' ', '_'));
        {
            auto book = app->addWorkbook();
            book->firstSheet().setBorder({2, 2, 3, 4}, edge);
            book->saveAs(file);
            book->close();
        }
        const QJsonObject sheet = kpi::test::firstSheet(kpi::test::readXls(file));
        QStringList found;
        for (const QString name : {"A1", "B1", "B2", "C2", "D2", "E2", "B3", "C3", "D3", "B4"}) {
            const QJsonObject borders = cellOf(sheet, name).value("borders").toObject();
            for (const char* e : {"left", "right", "top", "bottom"}) {
                const int style = borders.value(e).toInt();
                if (style != 0) found << name + ":" + e;
                if (style != 0 && style != 1)
                    QFAIL(qPrintable(QString("%1 %2 is not thin: %3").arg(name, e).arg(style)));
            }
        }
        // Excel stores a line between two cells on either of them; what binds is that each
        // shared edge that must be lined is, and nothing else is.
        auto normal = [](QStringList list) {
            QStringList out;
            for (const QString& s : list) {
                const QString name = s.section(':', 0, 0), e = s.section(':', 1);
                const int col = name.at(0).unicode() - 'A', row = name.mid(1).toInt();
                if (e == "left")
                    out << QString("v%1:%2").arg(col).arg(row);
                else if (e == "right")
                    out << QString("v%1:%2").arg(col + 1).arg(row);
                else if (e == "top")
                    out << QString("h%1:%2").arg(col).arg(row);
                else
                    out << QString("h%1:%2").arg(col).arg(row + 1);
            }
            out.removeDuplicates();
            out.sort();
            return out;
        };
        QCOMPARE(normal(found), normal(lined));
    }

    // An edge drawn over cells whose lines differ adds to what each cell has.
    void bordersAddToOtherLines()
    {
        const QString file = path("borders-added.xls");
        {
            auto book = app->addWorkbook();
            Sheet& sheet = book->firstSheet();
            sheet.setBorder({3, 1, 3, 3}, Edge::Bottom);  // the block's last row only
            sheet.setBorder({2, 2, 2, 2}, Edge::Top);     // one cell only
            for (Edge e : {Edge::Left, Edge::Right, Edge::InsideVertical, Edge::Top}) sheet.setBorder({1, 1, 3, 3}, e);
            book->saveAs(file);
            book->close();
        }
        const QJsonObject sheet = kpi::test::firstSheet(kpi::test::readXls(file));
        for (const char* name : {"A3", "B3", "C3"})
            QVERIFY2(cellOf(sheet, name).value("borders").toObject().value("bottom").toInt() == 1, name);
        for (const char* name : {"A1", "C2", "B3"}) {
            const QJsonObject b = cellOf(sheet, name).value("borders").toObject();
            QVERIFY2(b.value("left").toInt() == 1 && b.value("right").toInt() == 1 && b.value("top").toInt() == 1,
                     name);
        }
    }

    void fillsByPaletteIndex_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("rgb");
        QTest::newRow("48 grey") << 48 << "969696";
        QTest::newRow("15 light grey") << 15 << "C0C0C0";
        QTest::newRow("3 red") << 3 << "FF0000";
        QTest::newRow("56") << 56 << "333333";
    }
    void fillsByPaletteIndex()
    {
        QFETCH(int, index);
        QFETCH(QString, rgb);
        const QString file = path(QString("fill-%1.xls").arg(index));
        {
            auto book = app->addWorkbook();
            book->firstSheet().setFill({1, 1, 2, 2}, index);
            book->saveAs(file);
            book->close();
        }
        const QJsonObject sheet = kpi::test::firstSheet(kpi::test::readXls(file));
        for (const char* name : {"A1", "B1", "A2", "B2"}) QCOMPARE(cellOf(sheet, name).value("fill").toString(), rgb);
        QVERIFY(cellOf(sheet, "C1").value("fill").toString().isEmpty());
    }

    // Names with Cyrillic, spaces and URL signs; save in place, copy elsewhere, open both.
    void fileNames_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::newRow("dated") << "Формуляры"
                               << "Формуляр по КПЭ доставки_22.12.2026.xls";
        QTest::newRow("URL signs") << "папка #1 100%"
                                   << "КПЭ ?&=+;@ [1].xls";
        QTest::newRow("Latin") << "plain"
                               << "kpi.xls";
    }
    void fileNames()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QVERIFY(QDir(dir.path()).mkpath(folder));
        const QString file = QDir(path(folder)).filePath(name);
        const QString copy = QDir(path(folder)).filePath("копия " + name);
        {
            auto book = app->addWorkbook();
            book->firstSheet().setCell(1, 1, Cell::str("первая"));
            book->saveAs(file);
            book->firstSheet().setCell(1, 1, Cell::str("копия"));
            book->storeCopy(copy);  // the document stays at file
            book->firstSheet().setCell(1, 1, Cell::str("вторая"));
            book->save();
            book->close();
        }
        QCOMPARE(cellOf(kpi::test::firstSheet(kpi::test::readXls(file)), "A1").value("value").toString(),
                 QString("вторая"));
        QCOMPARE(cellOf(kpi::test::firstSheet(kpi::test::readXls(copy)), "A1").value("value").toString(),
                 QString("копия"));
        auto book = app->open(copy);
        COMPARE_CELL(book->firstSheet().cell(1, 1), Cell::str("копия"));
        book->firstSheet().setCell(2, 1, Cell::num(5));
        book->save();
        book->close();
        QCOMPARE(cellOf(kpi::test::firstSheet(kpi::test::readXls(copy)), "A2").value("value").toDouble(), 5.0);
        QCOMPARE(QDir(path(folder)).entryList(QDir::Files | QDir::Hidden).size(), 2);  // no lock files
    }

    // A workbook saved with its second sheet active is still read and written on the first.
    void firstSheetWhicheverIsActive()
    {
        const QString file = path("two-sheets.xls");
        QVERIFY(QFile::copy(twoSheetWorkbook(), file));
        QVERIFY(makeSecondSheetActive(file));
        QCOMPARE(kpi::test::readXls(file).value("active_sheet").toInt(), 1);  // the fixture holds
        {
            auto book = app->open(file);
            Sheet& sheet = book->firstSheet();
            QCOMPARE(sheet.name(), QString("2026"));
            COMPARE_CELL(sheet.cell(1, 1), Cell::str("первый"));
            sheet.insertRows(1, 1);
            sheet.setCell(1, 1, Cell::str("новый"));
            book->save();
            book->close();
        }
        const QJsonObject dump = kpi::test::readXls(file);
        const QJsonArray sheets = dump.value("sheets").toArray();
        QCOMPARE(cellOf(sheets[0].toObject(), "A1").value("value").toString(), QString("новый"));
        QCOMPARE(cellOf(sheets[0].toObject(), "A2").value("value").toString(), QString("первый"));
        QCOMPARE(cellOf(sheets[1].toObject(), "A1").value("value").toString(), QString("второй"));
        QVERIFY(cellOf(sheets[1].toObject(), "A2").isEmpty());
    }

    // The active cell as the saved file opens: on the first sheet, whichever sheet the file was
    // saved on, below the frozen header rows, which stay frozen.
    void selectedCell_data()
    {
        QTest::addColumn<bool>("savedOnSecondSheet");
        QTest::addColumn<int>("row");
        QTest::newRow("a few rows below the frozen ones") << false << 10;
        QTest::newRow("far down the sheet") << false << 5000;
        QTest::newRow("book saved on its second sheet") << true << 40;
    }
    void selectedCell()
    {
        QFETCH(bool, savedOnSecondSheet);
        QFETCH(int, row);
        const QString file = path(QString("selected-%1.xls").arg(QTest::currentDataTag()));
        {
            auto book = app->open(twoSheetWorkbook());
            book->firstSheet().freezePanes(3, 1);
            book->saveAs(file);
            book->close();
        }
        if (savedOnSecondSheet) {
            QVERIFY(makeSecondSheetActive(file));
            QCOMPARE(kpi::test::readXls(file).value("active_sheet").toInt(), 1);
        }
        {
            auto book = app->open(file);
            book->firstSheet().selectCell(row, 1);
            book->save();
            book->close();
        }
        const QJsonObject dump = kpi::test::readXls(file);
        QCOMPARE(dump.value("active_sheet").toInt(), 0);
        const QJsonObject sheet = kpi::test::firstSheet(dump);
        QVERIFY(sheet.value("selected").toBool());
        QCOMPARE(sheet.value("active_cell").toString(), QString("A%1").arg(row));
        QVERIFY(sheet.value("frozen").toBool());
        QCOMPARE(sheet.value("freeze_rows").toInt(), 2);
        QCOMPARE(sheet.value("freeze_cols").toInt(), 0);
    }

    // What the application refuses becomes kpi::Error 1004 with a Russian text.
    void refusalsBecomeErrors_data()
    {
        QTest::addColumn<int>("what");
        QTest::newRow("open a missing file") << 0;
        QTest::newRow("save where no folder can be") << 1;
        QTest::newRow("save a book never saved") << 2;
        QTest::newRow("cell outside the sheet") << 3;
        QTest::newRow("colour outside the palette") << 4;
    }
    void refusalsBecomeErrors()
    {
        QFETCH(int, what);
        QFile plain(path("файл.txt"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        auto book = app->addWorkbook();
        try {
            switch (what) {
            case 0: app->open(path("нет такого.xls")); break;
            case 1: book->saveAs(path("файл.txt/книга.xls")); break;
            case 2: book->save(); break;
            case 3: book->firstSheet().cell(0, 1); break;
            case 4: book->firstSheet().setFill({1, 1, 1, 1}, 57); break;
            }
            QFAIL("no error");
        } catch (const kpi::Error& e) {
            QCOMPARE(e.number(), kpi::err::SpreadsheetFailure);
            QVERIFY2(e.text().contains(QRegularExpression("[А-Яа-я]")), qPrintable(e.text()));
        }
        book->firstSheet().setCell(1, 1, Cell::num(1));  // the application still works
        book->close();
    }
};

QTEST_GUILESS_MAIN(TestCells)
#include "test_cells.moc"
