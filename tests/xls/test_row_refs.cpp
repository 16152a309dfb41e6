// Rows inserted and deleted on the first sheet through our engine and through LibreOffice
// (office_refs.py over UNO), on workbooks made by LibreOffice, Gnumeric and xlwt (and xlwt's given
// the records Excel writes in every sheet, which our edit writes back as they were) whose formulas on
// the first sheet and on the second point above, into and below the edited rows, with names,
// print titles, a print area, an autofilter, a comment (its box above its cell), validations, a
// conditional format, a hyperlink, page breaks, phonetic text on cells, a chart on the second
// sheet or on the first, a pivot table on the second sheet over the first sheet's trips, form
// controls linked to cells (a drawing carried on in CONTINUE records as Excel writes one, too), a
// rectangle that keeps its size (moved with its cell, or kept in its place on the page):
// LibreOffice reads everything that refers to rows in our result as in its own saved result, after
// calculating both anew (formula texts, shown results, names, print ranges, the autofilter's range,
// each cell's validation and conditional formats, hyperlinks, comments and the rows of their
// boxes, page breaks, the charts' data and the rows they stand in, the pivot tables' cells and the
// first rows of their sources, the controls' cells and the rows they stand in, the rectangles'
// top rows and heights), and xlrd reads our result's values and the pivot caches' source ranges as
// LibreOffice's. Phonetic text, which LibreOffice does not read, is shown on the cells of a
// conditional format: our result shows it on the cells LibreOffice moves the format to.
#include "xls/compound_file.h"
#include "xls/sheet_model.h"
#include "xls/workbook_file.h"
#include "xls_test_support.h"

#include <QTemporaryDir>

using namespace kpi::xls;
using namespace xls_test;

namespace {

QString refFixture(const QString& name)
{
    return QStringLiteral(KPI_XLS_REF_FIXTURES "/") + name;
}

// Rows from 0: an insertion at the top (print titles and everything move), one into the trips, a
// deletion that removes a cell formulas name and cuts ranges, one below the array formula, one
// that takes the totals row with its formulas. No insertion follows the deletion that makes
// references #REF!: LibreOffice 7.4 brings such a reference back to a row when rows are
// inserted later, where Excel keeps it #REF!.
const QJsonArray Edits = {
    QJsonArray{"insert", 0, 1}, QJsonArray{"insert", 11, 2}, QJsonArray{"delete", 23, 3},
    QJsonArray{"delete", 5, 1}, QJsonArray{"delete", 41, 2},
};

void editThroughEngine(SheetModel& sheet, const QJsonArray& edits)
{
    for (const QJsonValue& v : edits) {
        const QJsonArray e = v.toArray();
        if (e[0] == QStringLiteral("insert"))
            sheet.insertRows(std::uint32_t(e[1].toInt()), std::uint32_t(e[2].toInt()));
        else
            sheet.deleteRows(std::uint32_t(e[1].toInt()), std::uint32_t(e[2].toInt()));
    }
}

// Edits of one edit (a list of one list in braces would be a copy of that list to clang).
QJsonArray oneEdit(const char* kind, int first, int count)
{
    QJsonArray edits;
    edits.append(QJsonArray{kind, first, count});
    return edits;
}

// The values of the cells that hold no formula (a formula's cached result in our file is the one
// read: LibreOffice's file has it worked out anew).
QJsonObject plainValues(const QJsonObject& xlrdSheet, const QJsonObject& officeSheet)
{
    const QJsonObject formulas = officeSheet["cells"].toObject();
    QJsonObject out;
    const QJsonObject cells = xlrdSheet["cells"].toObject();
    for (const QString& name : cells.keys()) {
        const QJsonObject c = cells[name].toObject();
        if (c["type"] == QStringLiteral("blank") || !formulas[name].toObject()["formula"].isNull()) continue;
        out[name] = QJsonObject{{"type", c["type"]}, {"value", c["value"]}};
    }
    return out;
}

// The value at a path of keys and indices ("sheets.1.cells.B3.text"), as compact JSON.
QString valueAt(const QJsonObject& root, const QString& path)
{
    QJsonValue v = root;
    for (const QString& key : path.split(u'.')) {
        bool index = false;
        const int i = key.toInt(&index);
        v = index ? v.toArray()[i] : v.toObject()[key];
    }
    return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

}  // namespace

Q_DECLARE_METATYPE(QJsonArray)

class TestRowRefs : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private slots:
    // reached: a value of LibreOffice's result that shows the edits reached what the comparison
    // is about, at its path.
    void sameAsLibreOffice_data()
    {
        QTest::addColumn<QString>("original");
        QTest::addColumn<QJsonArray>("edits");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reached");
        // Formulas, names and marks; the second sheet's B3 named a deleted cell.
        for (const char* name : {"lo_refs.xls", "lo_refs_filter.xls", "lo_refs_marks.xls", "lo_refs_chart.xls",
                                 "gnumeric_refs.xls", "gnumeric_refs_marks.xls", "xlwt_refs.xls", "excel_refs.xls"})
            QTest::newRow(name) << refFixture(QString::fromLatin1(name)) << Edits << "sheets.1.cells.B3.text"
                                << "\"#REF!\"";
        // The chart below the trips (its top in row 49) moves with the rows above it, its series with
        // the rows of C3:D42.
        QTest::newRow("lo_refs_chart_here.xls")
            << refFixture(QStringLiteral("lo_refs_chart_here.xls")) << Edits << "sheets.0.charts.Object 1"
            << "{\"ranges\":[\"0!C4:D41\"],\"row\":45}";
        // The rectangle over rows 10 to 28 that moves with its top left cell but keeps its size
        // moves with the rows inserted and deleted above it and keeps its height with those
        // inserted and deleted inside it; the one that keeps its place stays where it was on the page.
        QTest::newRow("lo_refs_frame.xls")
            << refFixture(QStringLiteral("lo_refs_frame.xls")) << Edits << "sheets.0.shapes"
            << "[{\"height\":80,\"row\":9}]";
        QTest::newRow("lo_refs_frame_fixed.xls")
            << refFixture(QStringLiteral("lo_refs_frame_fixed.xls")) << Edits << "sheets.0.shapes"
            << "[{\"height\":80,\"row\":9}]";
        // The last row pushed off by the first insertion, with its row height (LibreOffice's
        // workbook) or its formatted blank cell (xlwt's): G11's reference to it is #REF!; the
        // relative names of LibreOffice's stay. No deletion follows: LibreOffice 7.4 keeps rows
        // and references past the 65536th in its sheet and brings them back with rows deleted
        // later, where Excel lets them go.
        const QJsonArray insertions = {QJsonArray{"insert", 0, 1}, QJsonArray{"insert", 11, 2}};
        for (const char* name : {"lo_refs_end.xls", "xlwt_refs_end.xls"})
            QTest::newRow(name) << refFixture(QString::fromLatin1(name)) << insertions << "sheets.0.cells.G14.formula"
                                << "\"=#REF!#REF!\"";
        // G12's SUM((C3:C42,D20:D30)) remembers the union's areas (ptgMemArea).
        QTest::newRow("xlwt_refs_mem.xls")
            << refFixture(QStringLiteral("xlwt_refs_mem.xls")) << Edits << "sheets.0.cells.G14.formula"
            << "\"=SUM((C4:C41~D22:D29))\"";
        // The pivot table's source, the trips with their titles (A2:E42), moves down with the row
        // inserted above it, grows with the rows inserted into it and shrinks with those deleted.
        QTest::newRow("lo_refs_pivot.xls")
            << refFixture(QStringLiteral("lo_refs_pivot.xls")) << Edits << "sheets.1.pivots.Объёмы по АЗС.titles"
            << "\"0!A3:E3\"";
        // Phonetic text on C3:C12, C21:C23 and C30:C42: the deletion of rows 24 to 26 takes its
        // second range (then in them), the last ends in C41.
        QTest::newRow("lo_refs_phonetic.xls")
            << refFixture(QStringLiteral("lo_refs_phonetic.xls")) << Edits << "sheets.0.conditions.C41"
            << "\"FORMULA C41>D41*10 0\"";
        // The comment on C10, whose box stands in rows 6 to 8 above it: rows 5 to 9 deleted (the
        // box's among them) take it to C5 and its box to the sheet's top; the title's row deleted
        // then takes it to C4, its box stopping at the top, as high as it was.
        QTest::newRow("comment box above its cell")
            << refFixture(QStringLiteral("lo_refs_marks.xls"))
            << QJsonArray{QJsonArray{"delete", 4, 5}, QJsonArray{"delete", 0, 1}} << "sheets.0.comments.C4"
            << "{\"rows\":[0,2],\"text\":\"Проверить объём\"}";
        // The check box's cell (I28) and the list box's (I31) move with their rows, the list's items
        // (B3:B42) grow and shrink with the rows inserted and deleted in them, and so does the cell
        // of the second sheet's check box (the first sheet's I28); the drawing read on through the
        // CONTINUE records after the chart, the check box and its text.
        QTest::newRow("lo_refs_objects.xls")
            << refFixture(QStringLiteral("lo_refs_objects.xls")) << Edits << "sheets.1.controls"
            << "{\"Флажок рейсов\":{\"cell\":\"0!I27\",\"items\":null,\"row\":2}}";
        QTest::newRow("lo_refs_objects_continued.xls")
            << refFixture(QStringLiteral("lo_refs_objects_continued.xls")) << Edits << "sheets.0.controls"
            << "{\"Список\":{\"cell\":\"0!I30\",\"items\":\"0!B4:B41\",\"row\":29},"
               "\"Флажок\":{\"cell\":\"0!I27\",\"items\":null,\"row\":26}}";
        // The rows of D3:D12's validation deleted: the validation goes.
        QTest::newRow("validated rows deleted")
            << fixture(QStringLiteral("lo_rows_validation.xls"))
            << QJsonArray{QJsonArray{"delete", 2, 10}, QJsonArray{"insert", 0, 1}} << "sheets.0.validation"
            << "{}";
    }
    void sameAsLibreOffice()
    {
        QFETCH(QString, original);
        QFETCH(QJsonArray, edits);
        QFETCH(QString, path);
        QFETCH(QString, reached);
        const QString name = QFileInfo(original).completeBaseName();
        EditableWorkbookFile book = EditableWorkbookFile::read(readFile(original));
        SheetModel& sheet = book.workbook.firstSheet();
        QCOMPARE(sheet.rowEditRefusal(), std::nullopt);
        editThroughEngine(sheet, edits);
        const QString ours = dir_.filePath(name + QStringLiteral("-ours.xls"));
        const QString office = dir_.filePath(name + QStringLiteral("-office.xls"));
        QVERIFY(writeFile(ours, book.write()));
        const QJsonArray jobs = {
            QJsonObject{{"in", ours},
                        {"out", dir_.filePath(name + QStringLiteral("-ours-office.xls"))},
                        {"edits", QJsonArray()}},
            QJsonObject{{"in", original}, {"out", office}, {"edits", edits}},
            QJsonObject{{"in", office},
                        {"out", dir_.filePath(name + QStringLiteral("-office-office.xls"))},
                        {"edits", QJsonArray()}},
        };
        const QString jobFile = dir_.filePath(name + QStringLiteral("-jobs.json"));
        const QString described = dir_.filePath(name + QStringLiteral("-described.json"));
        QVERIFY(writeFile(jobFile, QJsonDocument(jobs).toJson()));
        const kpi::test::Run r =
            kpi::test::run(QStringLiteral(KPI_PYTHON3), {QStringLiteral(KPI_XLS_TESTS "/office_refs.py"),
                                                         dir_.filePath(QStringLiteral("profile")), jobFile, described});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QJsonArray results = QJsonDocument::fromJson(readFile(described)).array();
        QCOMPARE(results.size(), jobs.size());
        // Ours as LibreOffice reads it, and LibreOffice's own result as it reads it again (a
        // reference to deleted rows is "D#REF!" in LibreOffice until saved, "#REF!" once read).
        const QJsonObject oursRead = results[0].toObject(), theirs = results[2].toObject();
        QCOMPARE(valueAt(theirs, path), reached);
        const QString asRead = jsonDifference(oursRead, theirs);
        QVERIFY2(asRead.isEmpty(), qPrintable(QStringLiteral("as LibreOffice reads them: ") + asRead));
        auto xlrdRead = [](const QStringList& args) {
            return pythonJson(QStringLiteral(KPI_XLS_TESTS "/xlrd_read.py"), args);
        };
        // LibreOffice reads a pivot table's source as far down as its cache has records, which our
        // edits leave as they were: the range itself, from the records.
        const QString sources = jsonDifference(xlrdRead({QStringLiteral("pivot_sources"), ours}),
                                               xlrdRead({QStringLiteral("pivot_sources"), office}));
        QVERIFY2(sources.isEmpty(), qPrintable(QStringLiteral("pivot caches' sources: ") + sources));
        // The cells that show phonetic text, which our result's PHONETICINFO names, and those of
        // LibreOffice's conditional formats, in the workbook that has them on the same cells.
        const auto phoneticCells = [](const QString& file) {
            return pythonJson(QStringLiteral(KPI_XLS_TESTS "/xlrd_read.py"),
                              {QStringLiteral("phonetic"), file})["cells"]
                .toArray();
        };
        if (!phoneticCells(original).isEmpty()) {
            QStringList cells;
            for (const QJsonValue& c : phoneticCells(ours)) cells.append(c.toString());
            cells.sort();
            QCOMPARE(cells, theirs["sheets"].toArray()[0].toObject()["conditions"].toObject().keys());
        }
        for (int s = 0; s < 2; ++s) {
            auto xlrdSheet = [&](const QString& file) {
                return xlrdRead({QStringLiteral("sheet"), file, QString::number(s)});
            };
            const QJsonObject officeSheet = theirs["sheets"].toArray()[s].toObject();
            const QString direct =
                jsonDifference(plainValues(xlrdSheet(ours), officeSheet), plainValues(xlrdSheet(office), officeSheet));
            QVERIFY2(direct.isEmpty(), qPrintable(QStringLiteral("sheet %1 through xlrd: ").arg(s) + direct));
        }
    }

    // The records Excel writes that hold no rows, each where the workbook holds it, in the globals
    // (0) or in the sheets (1, 2), come out of the edits byte for byte after the record they came
    // after; but a COLINFO without its two unused last bytes comes out of the edited sheet as
    // Excel writes it, in 12 bytes, the bytes left out zero. The stream keeps its name Book.
    void excelRecordsKept_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QList<int>>("substreams");
        QTest::addColumn<bool>("widened");
        for (const char* record : {"PLS", "HEADERFOOTER", "BITMAP", "COLINFO (12 bytes)", "DROPDOWNOBJIDS", "0x01C2",
                                   "HFPICTURE", "PLV", "PHONETICINFO", "SHEETEXT", "FEATHEADR"})
            QTest::newRow(record) << record << QList<int>{1, 2} << false;
        for (const char* record : {"COLINFO (10 bytes)", "COLINFO (11 bytes)"})
            QTest::newRow(record) << record << QList<int>{1, 2} << true;
        for (const char* record : {"MTRSETTINGS", "COMPAT12"})
            QTest::newRow(record) << record << QList<int>{0} << false;
    }
    void excelRecordsKept()
    {
        QFETCH(QString, record);
        QFETCH(QList<int>, substreams);
        QFETCH(bool, widened);
        const QString original = refFixture(QStringLiteral("excel_refs.xls"));
        EditableWorkbookFile book = EditableWorkbookFile::read(readFile(original));
        SheetModel& sheet = book.workbook.firstSheet();
        QCOMPARE(sheet.rowEditRefusal(), std::nullopt);
        editThroughEngine(sheet, Edits);
        const QString ours = dir_.filePath(QStringLiteral("excel_refs-kept.xls"));
        QVERIFY(writeFile(ours, book.write()));
        const auto listing = [](const QString& file) {
            return pythonJson(QStringLiteral(KPI_XLS_TESTS "/excel_records.py"), {QStringLiteral("list"), file});
        };
        const QJsonObject before = listing(original), after = listing(ours);
        QCOMPARE(after["stream"].toString(), QStringLiteral("Book"));
        QList<int> held;
        for (int s = 0; s < 3; ++s) {
            const QJsonArray was = before["substreams"].toArray()[s].toArray();
            const QJsonArray is = after["substreams"].toArray()[s].toArray();
            for (const QJsonValue& entry : was) {
                if (entry["record"] != record) continue;
                if (!held.contains(s)) held << s;
                QJsonObject expected = entry.toObject();
                if (widened && s == 1) {
                    QByteArray bytes = QByteArray::fromHex(expected["bytes"].toString().toLatin1());
                    bytes.append(QByteArray(16 - bytes.size(), '\0'));
                    bytes[2] = 12;
                    expected["bytes"] = QString::fromLatin1(bytes.toHex());
                    expected["record"] = QStringLiteral("COLINFO (12 bytes)");
                }
                QVERIFY2(
                    is.contains(expected),
                    qPrintable(QStringLiteral("substream %1: no %2")
                                   .arg(s)
                                   .arg(QString::fromUtf8(QJsonDocument(expected).toJson(QJsonDocument::Compact)))));
            }
        }
        QCOMPARE(held, substreams);
    }

    // Edits the engine cannot carry exactly: refused, nothing changes. replaced: bytes of the file
    // written over (the same size), once, before it is read.
    void editRefused_data()
    {
        QTest::addColumn<QString>("original");
        QTest::addColumn<QByteArray>("replaced");
        QTest::addColumn<QByteArray>("replacement");
        QTest::addColumn<QJsonArray>("edits");
        QTest::addColumn<QString>("reason");
        // Rows deleted through the chart of the first sheet (its rows 49 to 60) would cut it.
        QTest::newRow("chart cut") << refFixture(QStringLiteral("lo_refs_chart_here.xls")) << QByteArray()
                                   << QByteArray() << oneEdit("delete", 52, 2) << "занимает изменяемые строки";
        // The pivot table's place on its own sheet does not move with the rows.
        QTest::newRow("pivot table on the sheet")
            << refFixture(QStringLiteral("lo_refs_pivot_here.xls")) << QByteArray() << QByteArray()
            << oneEdit("insert", 5, 1) << "сводная таблица";
        const QString pivot = refFixture(QStringLiteral("lo_refs_pivot.xls"));
        QTest::newRow("pivot source deleted") << pivot << QByteArray() << QByteArray() << oneEdit("delete", 1, 41)
                                              << "весь источник данных сводной таблицы (Рейсы!A2:E42)";
        // The source's DCONREF (its rows 2 to 42 of columns A to E) made A65000:E65001: the rows
        // inserted above it would push it off the sheet. (A range whose end only goes past the
        // last row ends there, as a formula's does.)
        QTest::newRow("pivot source pushed off")
            << pivot << QByteArray::fromHex("510016000100290000") << QByteArray::fromHex("51001600e7fde8fd00")
            << oneEdit("insert", 50, 1000) << "(Рейсы!A65000:E65001) ушёл бы за последнюю строку листа 65536";
        // The cache's SXVS made one of several consolidation ranges, whose range of all rows is
        // stored as rows 1 to 16384.
        QTest::newRow("consolidation ranges")
            << pivot << QByteArray::fromHex("e30002000100") << QByteArray::fromHex("e30002000400")
            << oneEdit("insert", 5, 1) << "несколько диапазонов консолидации, среди них Рейсы!A2:E42";
    }
    void editRefused()
    {
        QFETCH(QString, original);
        QFETCH(QByteArray, replaced);
        QFETCH(QByteArray, replacement);
        QFETCH(QJsonArray, edits);
        QFETCH(QString, reason);
        QByteArray bytes = readFile(original);
        if (!replaced.isEmpty()) {
            QCOMPARE(bytes.count(replaced), 1);
            bytes.replace(replaced, replacement);
        }
        EditableWorkbookFile book = EditableWorkbookFile::read(bytes);
        SheetModel& sheet = book.workbook.firstSheet();
        const QString text = refusal([&] { editThroughEngine(sheet, edits); });
        QVERIFY2(text.contains(reason), qPrintable(text));
        QVERIFY(!sheet.changed());
        QCOMPARE(book.workbook.write(), *CompoundFile::read(bytes).stream(u"Workbook"));
    }
};

QTEST_GUILESS_MAIN(TestRowRefs)
#include "test_row_refs.moc"
