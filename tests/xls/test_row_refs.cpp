// Rows inserted and deleted on the first sheet through our engine and through LibreOffice
// (office_refs.py over UNO), on workbooks made by LibreOffice, Gnumeric and xlwt whose formulas on
// the first sheet and on the second point above, into and below the edited rows, with names,
// print titles, a print area, an autofilter, a comment, validations, a conditional format, a
// hyperlink, page breaks, a chart on the second sheet or on the first, form controls linked to
// cells (a drawing carried on in CONTINUE records as Excel writes one, too): LibreOffice reads
// everything that refers to rows in our result as in its own saved result, after calculating
// both anew (formula texts, shown results, names, print ranges, the autofilter's range, each
// cell's validation and conditional formats, hyperlinks, comments, page breaks, the charts' data
// and the rows they stand in, the controls' cells and the rows they stand in), and xlrd reads our
// result's values as LibreOffice's.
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
                                 "gnumeric_refs.xls", "gnumeric_refs_marks.xls", "xlwt_refs.xls"})
            QTest::newRow(name) << refFixture(QString::fromLatin1(name)) << Edits << "sheets.1.cells.B3.text"
                                << "\"#REF!\"";
        // The chart below the trips (its top in row 49) moves with the rows above it, its series with
        // the rows of C3:D42.
        QTest::newRow("lo_refs_chart_here.xls")
            << refFixture(QStringLiteral("lo_refs_chart_here.xls")) << Edits << "sheets.0.charts.Object 1"
            << "{\"ranges\":[\"0!C4:D41\"],\"row\":45}";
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
        for (int s = 0; s < 2; ++s) {
            auto xlrdSheet = [&](const QString& file) {
                return pythonJson(QStringLiteral(KPI_XLS_TESTS "/xlrd_read.py"),
                                  {QStringLiteral("sheet"), file, QString::number(s)});
            };
            const QJsonObject officeSheet = theirs["sheets"].toArray()[s].toObject();
            const QString direct =
                jsonDifference(plainValues(xlrdSheet(ours), officeSheet), plainValues(xlrdSheet(office), officeSheet));
            QVERIFY2(direct.isEmpty(), qPrintable(QStringLiteral("sheet %1 through xlrd: ").arg(s) + direct));
        }
    }

    // Rows deleted through the chart of the first sheet (its rows 49 to 60) would cut it: refused,
    // nothing changes.
    void editThroughTheChartRefused()
    {
        const QByteArray original = readFile(refFixture(QStringLiteral("lo_refs_chart_here.xls")));
        EditableWorkbookFile book = EditableWorkbookFile::read(original);
        SheetModel& sheet = book.workbook.firstSheet();
        const QString text = refusal([&] { sheet.deleteRows(52, 2); });
        QVERIFY2(text.contains(QStringLiteral("занимает изменяемые строки")), qPrintable(text));
        QVERIFY(!sheet.changed());
        QCOMPARE(book.workbook.write(), *CompoundFile::read(original).stream(u"Workbook"));
    }
};

QTEST_GUILESS_MAIN(TestRowRefs)
#include "test_row_refs.moc"
