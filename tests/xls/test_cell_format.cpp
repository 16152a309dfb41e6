// Cell formats on workbooks made by LibreOffice, Gnumeric and xlwt: every cell XF reads as xlrd
// decodes it; asking for a format read gives its own XF back and adds nothing; a new format
// adds its XF (and FONT, FORMAT) once, and xlrd and LibreOffice read the cell that uses it in it;
// no more of them than an .xls file holds.
#include "xls/cell_format.h"
#include "xls/compound_file.h"
#include "xls/sheet_model.h"
#include "xls/workbook_file.h"
#include "xls_test_support.h"

#include <QJsonArray>
#include <QTemporaryDir>

using namespace kpi::xls;
using namespace xls_test;

namespace {

QJsonArray lineJson(const BorderLine& line)
{
    return {line.style, line.colour};
}

// A cell XF's format as "xlrd_read.py formats" shows it.
QJsonObject formatJson(const Globals& globals, const CellFormat& f)
{
    const QString code = numberFormatCode(globals, f.numberFormat);
    return {{"style", false},
            {"font", QJsonObject{{"name", f.font.name},
                                 {"height", f.font.height},
                                 {"weight", f.font.weight},
                                 {"italic", f.font.italic},
                                 {"strikeout", f.font.strikeout},
                                 {"underline", f.font.underline},
                                 {"colour", f.font.colour}}},
            {"format", code.isEmpty() ? QJsonValue() : QJsonValue(code)},
            {"halign", int(f.horizontal)},
            {"valign", int(f.vertical)},
            {"wrap", f.wrap},
            {"borders", QJsonObject{{"left", lineJson(f.left)},
                                    {"right", lineJson(f.right)},
                                    {"top", lineJson(f.top)},
                                    {"bottom", lineJson(f.bottom)}}},
            {"fill", QJsonArray{f.fillPattern, f.fillColour}}};
}

QJsonArray xlrdFormats(const QString& path)
{
    const kpi::test::Run r = kpi::test::run(
        QStringLiteral(KPI_PYTHON3), {QStringLiteral(KPI_XLS_TESTS "/xlrd_read.py"), QStringLiteral("formats"), path});
    if (r.exitCode != 0) qWarning().noquote() << r.err;
    return QJsonDocument::fromJson(r.out.toUtf8()).array();
}

QStringList formatFixtures()
{
    return {fixture(QStringLiteral("lo_rows.xls")), fixture(QStringLiteral("gnumeric_rows.xls")),
            fixture(QStringLiteral("xlwt_rows.xls")), fixture(QStringLiteral("lo_sheets.xls"))};
}

}  // namespace

class TestCellFormat : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private slots:
    void formatsReadAsXlrd_data()
    {
        QTest::addColumn<QString>("path");
        for (const QString& path : formatFixtures()) QTest::newRow(qPrintable(QFileInfo(path).fileName())) << path;
    }
    void formatsReadAsXlrd()
    {
        QFETCH(QString, path);
        const EditableWorkbookFile book = EditableWorkbookFile::read(readFile(path));
        const Globals& globals = book.workbook.globals();
        const QJsonArray xlrd = xlrdFormats(path);
        QCOMPARE(xlrd.size(), qsizetype(globals.xfCount()));
        int cellXfs = 0;
        for (std::uint16_t i = 0; i < globals.xfCount(); ++i) {
            QJsonObject expected = xlrd[i].toObject();
            if (expected["style"].toBool()) {
                QVERIFY(refusal([&] { cellFormat(globals, i); }).contains(QStringLiteral("формат стиля")));
                continue;
            }
            const QJsonObject read = formatJson(globals, cellFormat(globals, i));
            if (read["format"].isNull()) expected["format"] = QJsonValue();  // a built-in format of the user's locale
            const QString difference = jsonDifference(read, expected);
            QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("XF %1: %2").arg(i).arg(difference)));
            ++cellXfs;
        }
        QVERIFY(cellXfs >= 2);
    }

    // Each cell XF, asked for by its own format, is itself; nothing is added.
    void formatReadGivesItsXf_data() { formatsReadAsXlrd_data(); }
    void formatReadGivesItsXf()
    {
        QFETCH(QString, path);
        EditableWorkbookFile book = EditableWorkbookFile::read(readFile(path));
        Globals& globals = book.workbook.globals();
        for (std::uint16_t i = 0; i < globals.xfCount(); ++i) {
            if (get16(globals.xf(i), 4) & 0x0004) continue;  // a style's
            QCOMPARE(xfFor(globals, cellFormat(globals, i)), i);
        }
        QVERIFY(!globals.grown());
    }

    // The money cell C3 of LibreOffice's sheet (a hair line below) made bold, grey, boxed left
    // and right, centred, wrapped, with three decimals: one new FORMAT, FONT and XF, the same the second time;
    // xlrd reads C3 so, and so does LibreOffice (its own .xls of the workbook read by xlrd).
    void newFormatAddedOnce()
    {
        const QString path = fixture(QStringLiteral("lo_rows.xls"));
        EditableWorkbookFile book = EditableWorkbookFile::read(readFile(path));
        Globals& globals = book.workbook.globals();
        SheetModel& sheet = book.workbook.firstSheet();
        const std::size_t xfs = globals.xfCount(), fonts = globals.fontCount(), formats = globals.formats().size();
        CellFormat f = cellFormat(globals, sheet.cell(2, 2)->xf);
        f.font.weight = 700;
        f.font.italic = true;
        f.numberFormat = numberFormatFor(globals, QStringLiteral("0.000"));
        f.fillPattern = 1;
        f.fillColour = 22;
        f.left = f.right = {1, 8};
        f.horizontal = HorizontalAlignment::Centre;
        f.wrap = true;
        const std::uint16_t xf = xfFor(globals, f);
        QCOMPARE(xf, std::uint16_t(xfs));
        QCOMPARE(xfFor(globals, f), xf);
        QCOMPARE(numberFormatFor(globals, QStringLiteral("0.000")), f.numberFormat);
        QCOMPARE(globals.xfCount(), xfs + 1);
        QCOMPARE(globals.fontCount(), fonts + 1);  // no bold italic Arial yet
        QCOMPARE(globals.formats().size(), formats + 1);
        QVERIFY(f.numberFormat >= 164);
        QCOMPARE(cellFormat(globals, xf), [&] {
            CellFormat g = f;
            g.base = xf;
            return g;
        }());
        sheet.setCell(2, 2, CellInput::numberIn(1234.5678, xf));

        const QString edited = dir_.filePath(QStringLiteral("formatted.xls"));
        QVERIFY(writeFile(edited, book.write()));
        const QString folder = dir_.filePath(QStringLiteral("office"));
        const kpi::test::Run office = kpi::test::run(
            QStringLiteral("soffice"),
            {QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--nolockcheck"),
             QStringLiteral("-env:UserInstallation=file://") + folder + QStringLiteral("/profile"),
             QStringLiteral("--convert-to"), QStringLiteral("xls:MS Excel 97"), QStringLiteral("--outdir"), folder,
             edited});
        QCOMPARE(office.exitCode, 0);
        for (const QString& file : {edited, folder + QStringLiteral("/formatted.xls")}) {
            const QJsonObject c3 =
                pythonJson(QStringLiteral(KPI_XLS_TESTS "/xlrd_read.py"), {QStringLiteral("sheet"), file})["cells"]
                    .toObject()["C3"]
                    .toObject();
            const QJsonObject expected{
                {"bold", true},       {"borders", QJsonObject{{"left", 1}, {"right", 1}, {"top", 0}, {"bottom", 7}}},
                {"fill", "C0C0C0"},   {"format", "0.000"},
                {"halign", "center"}, {"valign", "bottom"},
                {"wrap", true}};
            const QString difference = jsonDifference(c3["format"], expected);
            QVERIFY2(difference.isEmpty(), qPrintable(file + u' ' + difference));
            QCOMPARE(c3["value"], 1234.5678);
        }
    }

    void numberFormats()
    {
        EditableWorkbookFile book = EditableWorkbookFile::read(readFile(fixture(QStringLiteral("lo_rows.xls"))));
        Globals& globals = book.workbook.globals();
        // LibreOffice writes a FORMAT record of its own for General: that one is found.
        QCOMPARE(numberFormatCode(globals, numberFormatFor(globals, QStringLiteral("General"))),
                 QStringLiteral("General"));
        QCOMPARE(numberFormatFor(globals, QStringLiteral("0.00%")), std::uint16_t(10));
        const std::uint16_t date = numberFormatFor(globals, QStringLiteral("dd\\.mm\\.yyyy"));  // LibreOffice's own
        QCOMPARE(numberFormatCode(globals, date), QStringLiteral("dd\\.mm\\.yyyy"));
        QVERIFY(!globals.grown());
        const std::uint16_t first = numberFormatFor(globals, QStringLiteral("# ##0,00\" км\""));
        const std::uint16_t second = numberFormatFor(globals, QStringLiteral("0.0000"));
        QVERIFY(first >= 164 && second == first + 1);
        QCOMPARE(numberFormatCode(globals, first), QStringLiteral("# ##0,00\" км\""));
        QCOMPARE(numberFormatFor(globals, QStringLiteral("0.0000")), second);
        QVERIFY(refusal([&] { numberFormatFor(globals, QString()); }).contains(QStringLiteral("не годится")));
    }

    // xlwt's columns name XF 15, one of its style XFs. A cell of such a column gets a cell XF of
    // that style with nothing of its own, added once; a cell XF stays itself. xlrd reads a cell
    // written in it with the style's font.
    void styleXfAsCellXf()
    {
        EditableWorkbookFile book = EditableWorkbookFile::read(readFile(fixture(QStringLiteral("xlwt_rows.xls"))));
        Globals& globals = book.workbook.globals();
        QVERIFY(get16(globals.xf(15), 4) & 0x0004);
        const std::size_t xfs = globals.xfCount();
        const std::uint16_t xf = cellXfOf(globals, 15);
        QCOMPARE(cellXfOf(globals, 15), xf);
        QCOMPARE(cellXfOf(globals, xf), xf);
        QVERIFY(globals.xfCount() <= xfs + 1);
        const QByteArray& style = globals.xf(15);
        const QByteArray& cell = globals.xf(xf);
        QCOMPARE(get16(cell, 4) >> 4, 15);                  // the style as its parent
        QCOMPARE(get16(cell, 4) & 0x0004, 0);               // a cell XF
        QCOMPARE(get16(cell, 8) & 0xFC00, 0);               // everything from the style
        QCOMPARE(cell.sliced(0, 4), style.sliced(0, 4));    // its font and number format
        QCOMPARE(cell.sliced(10, 4), style.sliced(10, 4));  // its borders
        QCOMPARE(cellFormat(globals, xf).base, xf);

        SheetModel& sheet = book.workbook.firstSheet();
        sheet.setCell(40, 3, CellInput::numberIn(7.25, xf));
        const QString edited = dir_.filePath(QStringLiteral("style_cell.xls"));
        QVERIFY(writeFile(edited, book.write()));
        const QJsonObject d41 =
            pythonJson(QStringLiteral(KPI_XLS_TESTS "/xlrd_read.py"), {QStringLiteral("sheet"), edited})["cells"]
                .toObject()["D41"]
                .toObject();
        QCOMPARE(d41["value"], 7.25);
    }

    // Workbooks at the .xls format's limits and past them, made by limits_fixture.py: a new
    // FONT, FORMAT or XF record is added while the format has room for it and found again when
    // asked for again, at the limit too; past the room it is refused with the reason, and the
    // file written holds no more records of its kind than the format allows (as xlrd counts
    // them), or as many as it was read with. The searches over 65 536 XF or FONT records end.
    void formatLimits_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("room");     // for one more
        QTest::addColumn<QString>("what");  // the records the refusal names
        const QString xfs = QStringLiteral("xfs"), fonts = QStringLiteral("fonts"), formats = QStringLiteral("formats");
        const QString cell = QStringLiteral("форматов ячеек"), font = QStringLiteral("шрифтов"),
                      number = QStringLiteral("форматов чисел");
        QTest::newRow("65 536 XFs") << xfs << 65536 << false << cell;
        QTest::newRow("4 050 XFs") << xfs << 4050 << false << cell;
        QTest::newRow("4 049 XFs") << xfs << 4049 << true << cell;
        QTest::newRow("65 535 fonts") << fonts << 65535 << false << font;
        QTest::newRow("510 fonts") << fonts << 510 << false << font;
        QTest::newRow("509 fonts") << fonts << 509 << true << font;
        QTest::newRow("218 number formats") << formats << 218 << false << number;
        QTest::newRow("217 number formats") << formats << 217 << true << number;
    }
    void formatLimits()
    {
        QFETCH(QString, kind);
        QFETCH(int, count);
        QFETCH(bool, room);
        QFETCH(QString, what);
        const QString path = dir_.filePath(QStringLiteral("%1_%2.xls").arg(kind).arg(count));
        const kpi::test::Run made =
            kpi::test::run(QStringLiteral(KPI_PYTHON3),
                           {QStringLiteral(KPI_XLS_TESTS "/limits_fixture.py"), path, kind, QString::number(count)});
        QVERIFY2(made.exitCode == 0, qPrintable(made.err));
        EditableWorkbookFile book = EditableWorkbookFile::read(readFile(path));
        Globals& globals = book.workbook.globals();
        const std::uint16_t a1 = book.workbook.firstSheet().cell(0, 0)->xf;
        // What the workbook lacks: A1 bold, then italic (a FONT and an XF each), or a number format.
        const auto lacking = [&](bool second) {
            if (kind == QLatin1String("formats"))
                return numberFormatFor(globals, second ? QStringLiteral("0.0000") : QStringLiteral("0.000"));
            CellFormat f = cellFormat(globals, a1);
            if (second)
                f.font.italic = true;
            else
                f.font.weight = 700;
            return xfFor(globals, f);
        };
        if (room) {
            const std::uint16_t added = lacking(false);
            QCOMPARE(lacking(false), added);
        }
        const QString text = refusal([&] { lacking(room); });
        QVERIFY2(text.startsWith(QStringLiteral("В книге уже столько ") + what +
                                 QStringLiteral(", сколько может быть в файле .xls")),
                 qPrintable(text));
        if (kind == QLatin1String("formats"))
            QCOMPARE(numberFormatFor(globals, QStringLiteral("0\" №9\"")), std::uint16_t(173));

        const QString written = dir_.filePath(QStringLiteral("written_%1_%2.xls").arg(kind).arg(count));
        QVERIFY(writeFile(written, book.write()));
        const QJsonObject counts =
            pythonJson(QStringLiteral(KPI_XLS_TESTS "/xlrd_read.py"), {QStringLiteral("counts"), written});
        QCOMPARE(counts[kind].toInt(), room ? count + 1 : count);
    }

    void unknownXfRefused()
    {
        const EditableWorkbookFile book =
            EditableWorkbookFile::read(readFile(fixture(QStringLiteral("xlwt_rows.xls"))));
        const QString text = refusal([&] { cellFormat(book.workbook.globals(), 999); });
        QVERIFY2(text.contains(QStringLiteral("Формата ячеек 999 нет")), qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(TestCellFormat)
#include "test_cell_format.moc"
