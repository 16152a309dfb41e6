// Rows inserted and deleted on the first sheet through our engine and through LibreOffice
// (office_refs.py over UNO), on workbooks made by LibreOffice, Gnumeric and xlwt whose formulas on
// the first sheet and on the second point above, into and below the edited rows, with names,
// print titles, a print area, an autofilter, a comment, validations, a conditional format, a
// hyperlink, page breaks, a chart of the second sheet: LibreOffice reads everything that refers to rows in our result
// as in its own saved result, after calculating both anew (formula texts, shown results, names,
// print ranges, the autofilter's range, each cell's validation and conditional formats,
// hyperlinks, comments, page breaks, the chart's data),
// and xlrd reads our result's values as LibreOffice's.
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
    QJsonArray{"insert", 0, 1},
    QJsonArray{"insert", 11, 2},
    QJsonArray{"delete", 23, 3},
    QJsonArray{"delete", 5, 1},
    QJsonArray{"delete", 41, 2},
};

void editThroughEngine(SheetModel& sheet)
{
    for (const QJsonValue& v : Edits) {
        const QJsonArray e = v.toArray();
        if (e[0] == QStringLiteral("insert")) sheet.insertRows(std::uint32_t(e[1].toInt()), std::uint32_t(e[2].toInt()));
        else sheet.deleteRows(std::uint32_t(e[1].toInt()), std::uint32_t(e[2].toInt()));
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

}  // namespace

class TestRowRefs : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private slots:
    void sameAsLibreOffice()
    {
        const QStringList originals = {refFixture(QStringLiteral("lo_refs.xls")), refFixture(QStringLiteral("lo_refs_filter.xls")),
                                       refFixture(QStringLiteral("lo_refs_marks.xls")),
                                       refFixture(QStringLiteral("lo_refs_chart.xls")), refFixture(QStringLiteral("gnumeric_refs.xls")),
                                       refFixture(QStringLiteral("gnumeric_refs_marks.xls")),
                                       refFixture(QStringLiteral("xlwt_refs.xls"))};
        QJsonArray jobs;
        QStringList ours;
        for (const QString& path : originals) {
            const QString name = QFileInfo(path).completeBaseName();
            EditableWorkbookFile book = EditableWorkbookFile::read(readFile(path));
            SheetModel& sheet = book.workbook.firstSheet();
            QCOMPARE(sheet.rowEditRefusal(), std::nullopt);
            editThroughEngine(sheet);
            ours << dir_.filePath(name + QStringLiteral("-ours.xls"));
            QVERIFY(writeFile(ours.last(), book.write()));
            jobs.append(QJsonObject{{"in", ours.last()}, {"out", dir_.filePath(name + QStringLiteral("-ours-office.xls"))}, {"edits", QJsonArray()}});
            const QString office = dir_.filePath(name + QStringLiteral("-office.xls"));
            jobs.append(QJsonObject{{"in", path}, {"out", office}, {"edits", Edits}});
            jobs.append(QJsonObject{{"in", office}, {"out", dir_.filePath(name + QStringLiteral("-office-office.xls"))}, {"edits", QJsonArray()}});
        }
        const QString jobFile = dir_.filePath(QStringLiteral("jobs.json"));
        const QString described = dir_.filePath(QStringLiteral("described.json"));
        QVERIFY(writeFile(jobFile, QJsonDocument(jobs).toJson()));
        const kpi::test::Run r = kpi::test::run(QStringLiteral(KPI_PYTHON3), {QStringLiteral(KPI_XLS_TESTS "/office_refs.py"),
                                                                              dir_.filePath(QStringLiteral("profile")), jobFile, described});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QJsonArray results = QJsonDocument::fromJson(readFile(described)).array();
        QCOMPARE(results.size(), jobs.size());
        for (qsizetype i = 0; i < originals.size(); ++i) {
            // Ours as LibreOffice reads it, and LibreOffice's own result as it reads it again (a
            // reference to deleted rows is "D#REF!" in LibreOffice until saved, "#REF!" once read).
            const QJsonObject oursRead = results[3 * i].toObject(), theirs = results[3 * i + 2].toObject();
            const QJsonObject first = theirs["sheets"].toArray()[0].toObject();
            // The edits reached what the comparison is about: the second sheet's B3 named a deleted cell.
            QVERIFY(first["cells"].toObject().size() > 150);
            QCOMPARE(theirs["sheets"].toArray()[1].toObject()["cells"].toObject()["B3"].toObject()["text"].toString(),
                     QStringLiteral("#REF!"));
            const QString asRead = jsonDifference(oursRead, theirs);
            QVERIFY2(asRead.isEmpty(), qPrintable(originals[i] + QStringLiteral(", as LibreOffice reads them: ") + asRead));
            for (int s = 0; s < 2; ++s) {
                const QJsonObject xlrdOurs = pythonJson(QStringLiteral(KPI_XLS_TESTS "/xlrd_read.py"),
                                                        {QStringLiteral("sheet"), ours[i], QString::number(s)});
                const QJsonObject officeSheet = theirs["sheets"].toArray()[s].toObject();
                const QJsonObject xlrdTheirs = pythonJson(QStringLiteral(KPI_XLS_TESTS "/xlrd_read.py"),
                                                          {QStringLiteral("sheet"), jobs[3 * i + 1].toObject()["out"].toString(), QString::number(s)});
                const QString direct = jsonDifference(plainValues(xlrdOurs, officeSheet), plainValues(xlrdTheirs, officeSheet));
                QVERIFY2(direct.isEmpty(), qPrintable(originals[i] + QStringLiteral(", sheet %1 through xlrd: ").arg(s) + direct));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestRowRefs)
#include "test_row_refs.moc"
