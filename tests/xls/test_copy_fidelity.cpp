// Workbooks that hold what workbooks in use hold besides their cells (sheets with Cyrillic
// names, formulas with number and text results, shared formulas, names, merges, comments,
// hyperlinks, conditional formats, validations, an embedded chart, hidden columns and rows,
// frozen panes, print settings, a VBA project's storage, a file over 6.8 MB), each written two
// ways: by kpi-xls copy, and by the engine after a number was set below the first sheet's last
// row. Each way keeps every other stream's bytes and every other sheet record for record, and
// python3-xlrd, LibreOffice and Gnumeric read what was written as they read the original.
#include "xls/compound_file.h"
#include "xls/record_stream.h"
#include "xls/sheet_model.h"
#include "xls/workbook_file.h"
#include "office_reads.h"
#include "xls_test_support.h"

#include <QJsonArray>
#include <QTemporaryDir>

using namespace kpi::xls;
using namespace xls_test;

namespace {

const QString Program = QStringLiteral(KPI_XLS_PROGRAM);
constexpr double SetNumber = 4242;

const QStringList Fixtures{QStringLiteral("lo_features.xls"), QStringLiteral("gnumeric_features.xls"),
                           QStringLiteral("xlwt_features.xls"), QStringLiteral("lo_features_vba.xls"),
                           QStringLiteral("lo_large.xls")};

// The records of each substream of the Workbook stream, the globals first; the INDEX records
// left out, as they hold the stream positions of their sheet's rows.
std::vector<std::vector<QByteArray>> substreams(const QString& path)
{
    const CompoundFile file = CompoundFile::read(readFile(path));
    const RecordStream records = RecordStream::read(*file.stream(u"Workbook"));
    std::vector<std::vector<QByteArray>> out;
    int depth = 0;
    for (const Record& r : records.records()) {
        if (r.type() == rt::Bof && depth++ == 0) out.emplace_back();
        if (r.type() != rt::Index) out.back().push_back(r.bytes().toByteArray());
        if (r.type() == rt::Eof) --depth;
    }
    return out;
}

// What xlrd reads (tests/support/xls_dump.py): names, and each sheet's cells of the first 300
// rows with their formats, merges, widths, panes and page settings.
QJsonObject xlrdRead(const QString& path)
{
    return pythonJson(QStringLiteral(KPI_XLS_DUMP), {QStringLiteral("--max-rows"), QStringLiteral("300"), path});
}

// The CSV of the sheets of the edited workbook are the original's but for one sheet (the first;
// LibreOffice lists its sheets by name), which goes on below its rows with the number set.
void numberBelowOneSheet(const QStringList& before, const QStringList& after)
{
    QVERIFY(!before.isEmpty());
    QCOMPARE(after.size(), before.size());
    int changed = 0;
    for (qsizetype k = 0; k < before.size(); ++k) {
        if (after[k] == before[k]) continue;
        ++changed;
        QVERIFY2(after[k].startsWith(before[k]), qPrintable(after[k].left(2000)));
        QVERIFY(after[k].mid(before[k].size()).contains(QStringLiteral("4242")));
    }
    QCOMPARE(changed, 1);
}

}  // namespace

class TestCopyFidelity : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QHash<QString, QString> originals_;
    QHash<QString, QString> copies_;
    QHash<QString, QString> edited_;
    QHash<QString, std::uint32_t> setRow_;  // where the number went on the first sheet

    void addRows()
    {
        QTest::addColumn<QString>("name");
        for (const QString& name : Fixtures) QTest::newRow(qPrintable(name)) << name;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QFile::exists(fixture(QStringLiteral("lo_features.xls"))));
        // lo_features with the storage a workbook with macros holds, added by a writer of its own.
        const QString vba = dir_.filePath(QStringLiteral("lo_features_vba.xls"));
        const kpi::test::Run added = kpi::test::run(
            QStringLiteral(KPI_PYTHON3), {QStringLiteral(KPI_XLS_TESTS "/cfb_tree.py"), QStringLiteral("add-vba"),
                                          fixture(QStringLiteral("lo_features.xls")), vba});
        QVERIFY2(added.exitCode == 0, qPrintable(added.err));
        for (const QString& name : Fixtures) {
            const QString base = QFileInfo(name).completeBaseName();
            originals_[name] = name == QStringLiteral("lo_large.xls")          ? largeFixture(name)
                               : name == QStringLiteral("lo_features_vba.xls") ? vba
                                                                               : fixture(name);
            copies_[name] = dir_.filePath(QStringLiteral("copy/%1.xls").arg(base));
            edited_[name] = dir_.filePath(QStringLiteral("edited/%1.xls").arg(base));
            QVERIFY(QDir().mkpath(dir_.filePath(QStringLiteral("copy"))) &&
                    QDir().mkpath(dir_.filePath(QStringLiteral("edited"))));
            const kpi::test::Run r = kpi::test::run(Program, {QStringLiteral("copy"), originals_[name], copies_[name]});
            QVERIFY2(r.exitCode == 0, qPrintable(r.err));
            EditableWorkbookFile book = EditableWorkbookFile::read(readFile(originals_[name]));
            SheetModel& sheet = book.workbook.firstSheet();
            setRow_[name] = sheet.pastLastRow() + 1;
            QVERIFY(sheet.cell(1, 0));
            sheet.setCell(setRow_[name], 0, CellInput::numberIn(SetNumber, sheet.cell(1, 0)->xf));
            QVERIFY(writeFile(edited_[name], book.write()));
        }
    }

    // Every stream and storage of the copy is the original's, bytes, CLSID, state bits and times;
    // of the edited workbook every one but the Workbook stream.
    void streamsKept_data() { addRows(); }
    void streamsKept()
    {
        QFETCH(QString, name);
        const QJsonObject original = olefileTree(originals_[name]);
        QVERIFY(!original.isEmpty());
        if (name == QStringLiteral("lo_features_vba.xls")) {
            // The project's storage as cfb_tree.py added it: state bits, times, a long stream.
            const QJsonObject entries = original["entries"].toObject();
            QCOMPARE(entries["_VBA_PROJECT_CUR"].toObject()["state"].toInt(), 1);
            QCOMPARE(entries["_VBA_PROJECT_CUR/VBA"].toObject()["created"].toString(),
                     QStringLiteral("01d9a1b2c3d4e5f6"));
            QCOMPARE(entries["_VBA_PROJECT_CUR/VBA/ThisWorkbook"].toObject()["size"].toInt(), 6000);
        }
        for (const QString& written : {copies_[name], edited_[name]}) {
            const QJsonObject tree = olefileTree(written);
            QVERIFY(!tree.isEmpty());
            QCOMPARE(tree["root"], original["root"]);
            QCOMPARE(tree["tree_faults"].toArray(), QJsonArray());
            QJsonObject expected = original["entries"].toObject();
            QJsonObject entries = tree["entries"].toObject();
            if (written == edited_[name]) {
                QVERIFY(entries["Workbook"] != expected["Workbook"]);
                entries.remove(QStringLiteral("Workbook"));
                expected.remove(QStringLiteral("Workbook"));
            }
            const QString difference = jsonDifference(entries, expected);
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
        }
    }

    // The copy holds the original's records; the edited workbook every sheet's but the first's
    // (charts inside a sheet among them).
    void sheetsRecordForRecord_data() { addRows(); }
    void sheetsRecordForRecord()
    {
        QFETCH(QString, name);
        const auto original = substreams(originals_[name]);
        QVERIFY(original.size() >= 2);
        QVERIFY(substreams(copies_[name]) == original);
        const auto edited = substreams(edited_[name]);
        QCOMPARE(edited.size(), original.size());
        QVERIFY(edited[1] != original[1]);
        for (std::size_t k = 2; k < original.size(); ++k)
            QVERIFY2(edited[k] == original[k], qPrintable(QString::number(k)));
    }

    // xlrd reads the copy as the original, and the edited workbook as the original with the
    // number set.
    void xlrdReadsTheSame_data() { addRows(); }
    void xlrdReadsTheSame()
    {
        QFETCH(QString, name);
        const QJsonObject original = xlrdRead(originals_[name]);
        QVERIFY(!original["sheets"].toArray().isEmpty());
        QString difference = jsonDifference(xlrdRead(copies_[name]), original);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));

        QJsonObject edited = xlrdRead(edited_[name]);
        QJsonArray sheets = edited["sheets"].toArray();
        QJsonObject first = sheets[0].toObject();
        QCOMPARE(first["nrows"].toInt(), int(setRow_[name]) + 1);
        QJsonObject cells = first["cells"].toObject();
        const QString set = QStringLiteral("A%1").arg(setRow_[name] + 1);
        if (setRow_[name] < 300) QCOMPARE(cells.take(set).toObject()["value"].toDouble(), SetNumber);
        first["cells"] = cells;
        first["nrows"] = original["sheets"].toArray()[0].toObject()["nrows"];
        sheets[0] = first;
        edited["sheets"] = sheets;
        difference = jsonDifference(edited, original);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // LibreOffice makes the same document of the copy as of the original (its flat file holds
    // styles, names, comments, links, conditional formats, validations and the chart), and of
    // the edited workbook the same sheets, the first one with the number below its rows.
    void libreOfficeReadsTheSame_data() { addRows(); }
    void libreOfficeReadsTheSame()
    {
        QFETCH(QString, name);
        const QString folder = dir_.filePath(QStringLiteral("office-") + QFileInfo(name).completeBaseName());
        const QString original = folder + QStringLiteral("/original.xls");
        QVERIFY(QDir().mkpath(folder) && QFile::copy(originals_[name], original));
        const QString copy = folder + QStringLiteral("/copy.xls");
        QVERIFY(QFile::copy(copies_[name], copy));
        officeConvert({original, copy}, QStringLiteral("fods"), folder + QStringLiteral("/fods"));
        const QByteArray fods = readFile(folder + QStringLiteral("/fods/original.fods"));
        QVERIFY(fods.contains("<table:table "));
        QVERIFY(readFile(folder + QStringLiteral("/fods/copy.fods")) == fods);

        numberBelowOneSheet(officeCsv(original, folder + QStringLiteral("/csv-original")),
                            officeCsv(edited_[name], folder + QStringLiteral("/csv-edited")));
    }

    // Gnumeric makes the same workbook of the copy as of the original (its own file), and of the
    // edited workbook the same sheets, the first one with the number below its rows.
    void gnumericReadsTheSame_data() { addRows(); }
    void gnumericReadsTheSame()
    {
        QFETCH(QString, name);
        const QString folder = dir_.filePath(QStringLiteral("gnumeric-") + QFileInfo(name).completeBaseName());
        const QString original = gnumericXml(originals_[name], folder + QStringLiteral("/original"));
        QVERIFY(original.contains(QStringLiteral("<gnm:Sheet ")));
        QVERIFY(gnumericXml(copies_[name], folder + QStringLiteral("/copy")) == original);

        numberBelowOneSheet(gnumericCsv(originals_[name], folder + QStringLiteral("/csv-original")),
                            gnumericCsv(edited_[name], folder + QStringLiteral("/csv-edited")));
    }
};

QTEST_GUILESS_MAIN(TestCopyFidelity)
#include "test_copy_fidelity.moc"
