// Which implementation a workbook gets: our Excel 97-2003 engine where it takes the workbook,
// with no office process at all, and the private LibreOffice, started only then, where it
// declines it. The engine's save is checked by reading back what it wrote.
#include "file_snapshot.h"
#include "office_test_support.h"

#include "common/error.h"
#include "workbook/start_application.h"
#include "workbook/xls_workbook.h"
#include "xls/workbook_file.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace kpi::workbook;
using kpi::test::cellOf;

namespace {

const QString Nowhere = QStringLiteral("/nonexistent/libreoffice/soffice");

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A workbook of one empty sheet, as the engine writes a new one.
void writeBlank(const QString& path)
{
    write(path, kpi::xls::EditableWorkbookFile::blank(QStringLiteral("2026")).write());
}

// A workbook whose first sheet holds a formula, written by xlwt: the engine declines its row edits.
void writeWithFormula(const QString& path)
{
    QProcess python;
    python.start(QStringLiteral(KPI_PYTHON3),
                 {QStringLiteral("-c"), QStringLiteral("import sys, xlwt\n"
                                                       "book = xlwt.Workbook()\n"
                                                       "sheet = book.add_sheet('2026')\n"
                                                       "sheet.write(0, 0, xlwt.Formula('1+1'))\n"
                                                       "book.save(sys.argv[1])\n"),
                  path});
    QVERIFY(python.waitForFinished(30000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
}

bool hasCyrillic(const QString& text) { return text.contains(QRegularExpression(QStringLiteral("[А-Яа-я]"))); }

}  // namespace

class TestEngineChoice : public QObject {
    Q_OBJECT

    kpi::test::OfficeSandbox sandbox;
    QTemporaryDir dir;

    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

private slots:
    // With the office nowhere to be found, a workbook the engine takes is opened, edited and
    // saved all the same, and no office process was ever started.
    void engineNeedsNoOffice()
    {
        const QString file = path("engine.xls"), copy = path("engine-copy.xls");
        writeBlank(file);
        auto app = startApplication(Nowhere, {});
        {
            auto book = app->open(file);
            Sheet& sheet = book->firstSheet();
            sheet.setBlock(1, 1, {{Cell::str("Дата"), Cell::str("Бензовоз")}, {Cell::date(46014), Cell::str("T20")}});
            sheet.insertRows(2, 2);
            sheet.setBorder({2, 1, 4, 2}, Edge::Bottom);
            book->storeCopy(copy);
            book->close();
        }
        QVERIFY(sandbox.processes().isEmpty());
        app->quit();
        const QJsonObject sheet = kpi::test::firstSheet(kpi::test::readXls(copy));
        QCOMPARE(cellOf(sheet, "A1").value("value").toString(), QString("Дата"));
        QCOMPARE(cellOf(sheet, "A4").value("type").toString(), QString("date"));
        QCOMPARE(cellOf(sheet, "A4").value("format").toString(), QString("dd\\.mm\\.yyyy"));
        QCOMPARE(cellOf(sheet, "B4").value("value").toString(), QString("T20"));
        QCOMPARE(cellOf(sheet, "B3").value("borders").toObject().value("bottom").toInt(), 1);
        QCOMPARE(sandbox.leftovers(), QStringList());
    }

    // A workbook the engine declines needs the office: without one the failure says why the
    // engine declined it, the start's failure as 429, and the file stays as it was.
    void declinedWorkbookWithoutOffice()
    {
        const QString file = path("formula-nowhere.xls");
        writeWithFormula(file);
        const kpi::test::FileSnapshot before(file);
        auto app = startApplication(Nowhere, {});
        try {
            app->open(file);
            QFAIL("opened without an office");
        } catch (const kpi::Error& e) {
            QCOMPARE(e.number(), kpi::err::CannotStartApplication);
            QVERIFY2(e.text().contains(QStringLiteral("формулы")) && e.text().contains(file), qPrintable(e.text()));
        }
        QVERIFY2(before.changes().isEmpty(), qPrintable(before.changes()));
    }

    // The same workbook with LibreOffice at hand is opened there.
    void declinedWorkbookOpensInOffice()
    {
        const QString file = path("formula.xls");
        writeWithFormula(file);
        auto app = startApplication();
        QVERIFY(sandbox.processes().isEmpty());  // nothing started before a workbook needs it
        auto book = app->open(file);
        QVERIFY(!sandbox.processes().isEmpty());
        const Cell sum = book->firstSheet().cell(1, 1);  // LibreOffice gives the formula's result
        QCOMPARE(int(sum.kind), int(Cell::Kind::Number));
        QCOMPARE(sum.number, 2.0);
        book->close();
        app->quit();
        QCOMPARE(sandbox.waitForNoLeftovers(), QStringList());
    }

    // KPI_SPREADSHEET=libreoffice starts the office at once, whatever the workbook.
    void officeForced()
    {
        qputenv("KPI_SPREADSHEET", "libreoffice");
        try {
            startApplication(Nowhere, {});
            qunsetenv("KPI_SPREADSHEET");
            QFAIL("no office was started");
        } catch (const kpi::Error& e) {
            qunsetenv("KPI_SPREADSHEET");
            QCOMPARE(e.number(), kpi::err::CannotStartApplication);
        }
    }

    // The save reads back what it wrote: a file that is not what was meant (one byte of the
    // Workbook stream changed, a file cut short) fails the save, and the file it made is gone.
    void saveChecksWhatWasWritten_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("refused");
        QTest::newRow("as meant") << "none" << false;
        QTest::newRow("a text of the Workbook stream changed") << "byte" << true;
        QTest::newRow("cut short") << "cut" << true;
        QTest::newRow("nothing written") << "empty" << true;
    }
    void saveChecksWhatWasWritten()
    {
        QFETCH(QString, damage);
        QFETCH(bool, refused);
        const QString text = QStringLiteral("метка");
        const FileWrite damaging = [&](const QString& target, const QByteArray& bytes) {
            QByteArray written = bytes;
            if (damage == "byte") {
                const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
                const qsizetype at = written.indexOf(utf16);
                QVERIFY(at >= 0);
                written[at] = char(written[at] ^ 1);
            } else if (damage == "cut") {
                written.chop(512);
            } else if (damage == "empty") {
                written.clear();
            }
            writeFile(target, written);
        };
        XlsWorkbook book(kpi::xls::EditableWorkbookFile::blank(QStringLiteral("2026")), {}, damaging);
        book.firstSheet().setCell(1, 1, Cell::str(text));
        const QString file = path(QStringLiteral("checked-%1.xls").arg(damage));
        try {
            book.saveAs(file);
            QVERIFY(!refused);
        } catch (const kpi::Error& e) {
            QVERIFY2(refused, qPrintable(e.text()));
            QCOMPARE(e.number(), kpi::err::SpreadsheetFailure);
            QVERIFY2(hasCyrillic(e.text()) && e.text().contains(file), qPrintable(e.text()));
        }
        QCOMPARE(QFile::exists(file), !refused);
        if (!refused)
            QCOMPARE(cellOf(kpi::test::firstSheet(kpi::test::readXls(file)), "A1").value("value").toString(), text);
    }
};

QTEST_GUILESS_MAIN(TestEngineChoice)
#include "test_engine_choice.moc"
