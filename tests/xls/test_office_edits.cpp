// The same edits of the first sheet through our engine and through LibreOffice (office_edit.py
// over UNO), on workbooks made by LibreOffice, Gnumeric and xlwt. LibreOffice reads our result
// as it reads its own (each loaded and saved again by LibreOffice, then read through xlrd):
// values, types, cell formats, merges, row heights, column widths; and xlrd reads our result
// itself as LibreOffice's in values, types and merges.
#include "xls/sheet_model.h"
#include "xls/workbook_file.h"
#include "xls_test_support.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <cstdlib>

using namespace kpi::xls;
using namespace xls_test;

namespace {

QJsonObject xlrdSheet(const QString& path)
{
    return pythonJson(QStringLiteral(KPI_XLS_TESTS "/xlrd_read.py"), {QStringLiteral("sheet"), path});
}

// The edits, as office_edit.py takes them. Deletions cut no merged range: LibreOffice drops a
// range that a deletion cuts, where Excel (and our engine) makes it smaller.
const QJsonArray Edits = {
    QJsonArray{"insert", 10, 2},
    QJsonArray{"delete", 5, 3},
    QJsonArray{"insert", 39, 1},  // into the merged E39:E41 (E40:E42 before the edits above)
    QJsonArray{"delete", 60, 2},
    QJsonArray{"clear", 20, 4},
    QJsonArray{"number", 2, 2, 1234.5},
    QJsonArray{"number", 3, 3, -0.125},
    QJsonArray{"text", 3, 1, "Новая «станция»"},
    QJsonArray{"text", 4, 1, "АЗС №3, Северная"},
    QJsonArray{"blank", 5, 2},
    QJsonArray{"number", 79, 8, 42},
    QJsonArray{"text", 80, 9, "Примечание"},
    QJsonArray{"width", 1, 8000},
    QJsonArray{"merge", 8, 6, 9, 7},
};

// The same edits through the model. A cell keeps its format; a new cell takes that of B3, a
// text in the default format (XF 15 in LibreOffice's and Gnumeric's files, 17 in xlwt's), as
// LibreOffice gives a new cell its default format.
void editThroughEngine(SheetModel& sheet)
{
    const std::uint16_t plain = sheet.cell(2, 1)->xf;
    for (const QJsonValue& v : Edits) {
        const QJsonArray e = v.toArray();
        const QString kind = e[0].toString();
        const auto row = std::uint32_t(e[1].toInt());
        auto xfAt = [&](std::uint16_t column) {
            const std::optional<CellContent> c = sheet.cell(row, column);
            return c ? c->xf : plain;
        };
        if (kind == "insert")
            sheet.insertRows(row, std::uint32_t(e[2].toInt()));
        else if (kind == "delete")
            sheet.deleteRows(row, std::uint32_t(e[2].toInt()));
        else if (kind == "clear")
            sheet.clearRows(row, std::uint32_t(e[2].toInt()));
        else if (kind == "number")
            sheet.setCell(row, std::uint16_t(e[2].toInt()),
                          CellInput::numberIn(e[3].toDouble(), xfAt(std::uint16_t(e[2].toInt()))));
        else if (kind == "text")
            sheet.setCell(row, std::uint16_t(e[2].toInt()),
                          CellInput::textIn(e[3].toString(), xfAt(std::uint16_t(e[2].toInt()))));
        else if (kind == "blank")
            sheet.setCell(row, std::uint16_t(e[2].toInt()), CellInput::blank(xfAt(std::uint16_t(e[2].toInt()))));
        else if (kind == "width")
            sheet.setColumnWidth(std::uint16_t(e[1].toInt()), std::uint16_t(e[1].toInt()), std::uint16_t(e[2].toInt()));
        else if (kind == "merge")
            sheet.merge({row, std::uint32_t(e[3].toInt()), std::uint16_t(e[2].toInt()), std::uint16_t(e[4].toInt())});
    }
}

// The cells without their XF indices (each program numbers its XF records its own way) and
// without blank cells of the default format, which show as no cell does (nor the sheet's extent
// they make); errors without their codes (LibreOffice saves an error as a formula, and reading
// that again gives #N/A: valuesOnly compares the codes of the results themselves); the
// rows without the heights of those that have none of their own (LibreOffice works those out
// again as it lays the rows out, after a merge say), and rows that then claim nothing left out;
// the widths apart (compared by widthDifference).
QJsonObject comparable(QJsonObject sheet)
{
    QJsonObject rows = sheet["rows"].toObject();
    for (const QString& r : rows.keys()) {
        QJsonObject row = rows[r].toObject();
        if (row["custom_height"].toBool()) continue;
        if (!row["hidden"].toBool() && row["xf"].isNull())
            rows.remove(r);
        else
            rows[r] = QJsonObject{{"hidden", row["hidden"]}, {"xf", row["xf"]}};
    }
    sheet["rows"] = rows;
    const QJsonObject plain{
        {"bold", false},        {"borders", QJsonObject{{"bottom", 0}, {"left", 0}, {"right", 0}, {"top", 0}}},
        {"fill", QJsonValue()}, {"format", "General"},
        {"halign", "general"},  {"valign", "bottom"},
        {"wrap", false}};
    QJsonObject cells = sheet["cells"].toObject();
    for (const QString& name : cells.keys()) {
        QJsonObject c = cells[name].toObject();
        c.remove(QStringLiteral("xf"));
        if (c["type"] == QStringLiteral("error")) c.remove(QStringLiteral("value"));
        if (c["type"] == QStringLiteral("blank") && c["format"] == plain)
            cells.remove(name);
        else
            cells[name] = c;
    }
    sheet["cells"] = cells;
    for (const char* key : {"widths", "nrows", "ncols"}) sheet.remove(QLatin1String(key));
    return sheet;
}

// The first column whose widths differ by more than LibreOffice's rounding (it works them out
// from twips and back, a few 1/256 of a character off).
QString widthDifference(const QJsonObject& a, const QJsonObject& b)
{
    const QJsonObject x = a["widths"].toObject(), y = b["widths"].toObject();
    if (x.keys() != y.keys()) return QStringLiteral("columns with widths differ");
    for (const QString& column : x.keys())
        if (std::abs(x[column].toInt() - y[column].toInt()) > 4)
            return QStringLiteral("column %1: %2 / %3").arg(column).arg(x[column].toInt()).arg(y[column].toInt());
    return {};
}

QJsonObject valuesOnly(QJsonObject sheet)
{
    QJsonObject cells = sheet["cells"].toObject();
    for (const QString& name : cells.keys()) {
        QJsonObject c = cells[name].toObject();
        if (c["type"] == QStringLiteral("blank")) {
            cells.remove(name);
            continue;
        }
        cells[name] = QJsonObject{{"type", c["type"]}, {"value", c["value"]}};
    }
    return {{"cells", cells}, {"merged", sheet["merged"]}};
}

}  // namespace

class TestOfficeEdits : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private slots:
    void sameAsLibreOffice()
    {
        const QStringList originals = {fixture(QStringLiteral("lo_rows.xls")),
                                       fixture(QStringLiteral("gnumeric_rows.xls")),
                                       fixture(QStringLiteral("xlwt_rows.xls"))};
        QJsonArray jobs;
        QStringList ours, ourThroughOffice, office, officeThroughOffice;
        for (const QString& path : originals) {
            const QString name = QFileInfo(path).completeBaseName();
            EditableWorkbookFile book = EditableWorkbookFile::read(readFile(path));
            editThroughEngine(book.workbook.firstSheet());
            ours << dir_.filePath(name + QStringLiteral("-ours.xls"));
            QVERIFY(writeFile(ours.last(), book.write()));
            ourThroughOffice << dir_.filePath(name + QStringLiteral("-ours-office.xls"));
            office << dir_.filePath(name + QStringLiteral("-office.xls"));
            officeThroughOffice << dir_.filePath(name + QStringLiteral("-office-office.xls"));
            jobs.append(QJsonObject{{"in", ours.last()}, {"out", ourThroughOffice.last()}, {"edits", QJsonArray()}});
            jobs.append(QJsonObject{{"in", path}, {"out", office.last()}, {"edits", Edits}});
            jobs.append(
                QJsonObject{{"in", office.last()}, {"out", officeThroughOffice.last()}, {"edits", QJsonArray()}});
        }
        const QString jobFile = dir_.filePath(QStringLiteral("jobs.json"));
        QVERIFY(writeFile(jobFile, QJsonDocument(jobs).toJson()));
        const kpi::test::Run r =
            kpi::test::run(QStringLiteral(KPI_PYTHON3), {QStringLiteral(KPI_XLS_TESTS "/office_edit.py"),
                                                         dir_.filePath(QStringLiteral("profile")), jobFile});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        for (qsizetype i = 0; i < originals.size(); ++i) {
            const QJsonObject theirs = xlrdSheet(office[i]);
            QVERIFY(theirs["cells"].toObject().size() > 200);
            const QJsonObject oursRead = xlrdSheet(ourThroughOffice[i]);
            const QJsonObject theirsRead = xlrdSheet(officeThroughOffice[i]);
            const QString asRead = jsonDifference(comparable(oursRead), comparable(theirsRead));
            QVERIFY2(asRead.isEmpty(),
                     qPrintable(originals[i] + QStringLiteral(", as LibreOffice reads them: ") + asRead));
            const QString widths = widthDifference(oursRead, theirsRead);
            QVERIFY2(widths.isEmpty(), qPrintable(originals[i] + QStringLiteral(": ") + widths));
            const QString direct = jsonDifference(valuesOnly(xlrdSheet(ours[i])), valuesOnly(theirs));
            QVERIFY2(direct.isEmpty(), qPrintable(originals[i] + QStringLiteral(", ours: ") + direct));
        }
    }
};

QTEST_GUILESS_MAIN(TestOfficeEdits)
#include "test_office_edits.moc"
