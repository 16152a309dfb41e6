// Which implementation a workbook gets: our Excel 97-2003 engine where it takes the workbook,
// with no office process at all, and the private LibreOffice, started only then, where it
// declines it. The engine's save is checked by reading back what it wrote.
#include "file_snapshot.h"
#include "office_test_support.h"

#include "common/error.h"
#include "report/report_run.h"
#include "run_fixture.h"
#include "report/new_workbook.h"
#include "office/office_process.h"
#include "office/start_application.h"
#include "workbook/xls_workbook.h"
#include "xls/bytes.h"
#include "xls/compound_file.h"
#include "xls/workbook_file.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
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

// A sound workbook that LibreOffice reads and our engine declines: its first sheet holds 2 in A1
// and a formula that sums A1 through two sheets, a reference that row edits cannot move as Excel
// does. Written by python3-xlwt, as scripts write workbooks.
void writeDeclined(const QString& path)
{
    kpi::test::writeWithXlwt(path, QStringLiteral("book = xlwt.Workbook()\n"
                                                  "first, second = book.add_sheet('A'), book.add_sheet('B')\n"
                                                  "first.write(0, 0, 2)\n"
                                                  "first.write(1, 0, xlwt.Formula('SUM(A:B!A1)'))\n"
                                                  "book.save(sys.argv[1])\n"));
}

// A workbook of one sheet holding 2 in A1 whose sheet has lost its DIMENSIONS record (its type
// made one that no reader knows): damaged, as our engine's reader finds.
void writeDamaged(const QString& path)
{
    {
        XlsWorkbook book(kpi::xls::EditableWorkbookFile::blank(QStringLiteral("2026")), {});
        book.firstSheet().setCell(1, 1, Cell::num(2));
        book.saveAs(path);
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    const qsizetype sheet = bytes.indexOf(QByteArray("\x09\x08\x10\x00\x00\x06\x10\x00", 8));  // the sheet's BOF
    const qsizetype dimensions = bytes.indexOf(QByteArray("\x00\x02\x0E\x00", 4), sheet);
    QVERIFY(sheet >= 0 && dimensions > sheet);
    bytes[dimensions + 1] = '\x7F';
    f.seek(0);
    QCOMPARE(f.write(bytes), bytes.size());
}

bool hasCyrillic(const QString& text)
{
    return text.contains(QRegularExpression(QStringLiteral("[А-Яа-я]")));
}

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
        auto app = startApplicationWith(Nowhere, {});
        {
            auto book = app->open(file);
            QCOMPARE(book->editedBy(), QStringLiteral("движок Excel 97-2003"));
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

    // A whole report run with the office nowhere, on a workbook the engine takes (the full header,
    // frozen, without a filter): the dated workbook holds the trip, opens at it, and no office
    // process was ever started.
    void reportRunNeedsNoOffice()
    {
        kpi::test::Installation inst;
        kpi::test::Trip trip;
        trip.tanker = QStringLiteral("T10");
        trip.station = QStringLiteral("SINGLE");
        trip.stations[0] = QStringLiteral("SINGLE");
        kpi::test::Planning planning;
        planning.reportDate = kpi::test::serialOf(QDate(2026, 12, 21));
        planning.trips = {trip};
        inst.writeDatabase(planning);
        {
            XlsWorkbook book(kpi::xls::EditableWorkbookFile::blank(QStringLiteral("2026")), {});
            kpi::report::writeHeader(book.firstSheet());
            book.firstSheet().freezePanes(3, 1);
            book.saveAs(inst.kpiDir() + QStringLiteral("/Формуляр по КПЭ доставки.xls"));
        }
        kpi::report::ReportRun run(inst.programDir(), inst.messages, inst.guard, inst.window,
                                   [] { return startApplicationWith(Nowhere, {}); });
        run.run();
        QVERIFY(sandbox.processes().isEmpty());
        const QStringList files = inst.files(inst.kpiDir());
        QCOMPARE(files.size(), 1);
        QVERIFY2(files.front().startsWith(QStringLiteral("Формуляр по КПЭ доставки_")), qPrintable(files.front()));
        const QJsonObject sheet = kpi::test::firstSheet(kpi::test::readXls(inst.kpiDir() + u'/' + files.front()));
        QCOMPARE(cellOf(sheet, "A3").value("type").toString(), QString("date"));
        QCOMPARE(cellOf(sheet, "E3").value("value").toString(), QString("T10"));
        QCOMPARE(cellOf(sheet, "A3").value("borders").toObject().value("bottom").toInt(), 1);
        QCOMPARE(sheet.value("active_cell").toString(), QString("A3"));
        QCOMPARE(sheet.value("freeze_rows").toInt(), 2);
    }

    // A workbook the engine declines needs the office: without one the failure says why the
    // engine declined it, the start's failure as 429, and the file stays as it was.
    void declinedWorkbookWithoutOffice()
    {
        const QString file = path("declined-nowhere.xls");
        writeDeclined(file);
        const kpi::test::FileSnapshot before(file);
        auto app = startApplicationWith(Nowhere, {});
        try {
            app->open(file);
            QFAIL("opened without an office");
        } catch (const kpi::Error& e) {
            QCOMPARE(e.number(), kpi::err::CannotStartApplication);
            QVERIFY2(e.text().contains(QStringLiteral("несколько листов")) && e.text().contains(file),
                     qPrintable(e.text()));
        }
        QVERIFY2(before.changes().isEmpty(), qPrintable(before.changes()));
    }

    // A damaged workbook is refused as such, with what the user can do, and never given to the
    // office to "repair", with it at hand or not: no office process starts, the file stays.
    void damagedWorkbookRefused_data()
    {
        QTest::addColumn<QString>("office");
        QTest::newRow("office at hand") << OfficeProcess::defaultExecutable();
        QTest::newRow("no office") << Nowhere;
    }
    void damagedWorkbookRefused()
    {
        QFETCH(QString, office);
        const QString file = path("damaged.xls");
        writeDamaged(file);
        const kpi::test::FileSnapshot before(file);
        auto app = startApplicationWith(office, {});
        try {
            app->open(file);
            QFAIL("a damaged workbook was opened");
        } catch (const kpi::Error& e) {
            QCOMPARE(e.number(), kpi::err::SpreadsheetFailure);
            for (const QString& part : {QStringLiteral("повреждена"), QStringLiteral("DIMENSIONS"), file,
                                        QStringLiteral("сохраните её заново")})
                QVERIFY2(e.text().contains(part), qPrintable(e.text()));
        }
        QVERIFY(sandbox.processes().isEmpty());
        app->quit();
        QVERIFY2(before.changes().isEmpty(), qPrintable(before.changes()));
    }

    // The same workbook with LibreOffice at hand is opened there.
    void declinedWorkbookOpensInOffice()
    {
        const QString file = path("declined.xls");
        writeDeclined(file);
        auto app = startApplication();
        QVERIFY(sandbox.processes().isEmpty());  // nothing started before a workbook needs it
        auto book = app->open(file);
        QVERIFY(!sandbox.processes().isEmpty());
        // What the run's line in the journal says of it: LibreOffice, and the engine's refusal.
        QVERIFY2(book->editedBy().startsWith(QStringLiteral("LibreOffice (движок не взял книгу: ")) &&
                     book->editedBy().contains(QStringLiteral("лист")),
                 qPrintable(book->editedBy()));
        const Cell two = book->firstSheet().cell(1, 1);
        QCOMPARE(int(two.kind), int(Cell::Kind::Number));
        QCOMPARE(two.number, 2.0);
        book->close();
        app->quit();
        QCOMPARE(sandbox.waitForNoLeftovers(), QStringList());
    }

    // KPI_SPREADSHEET=libreoffice starts the office at once, whatever the workbook.
    void officeForced()
    {
        qputenv("KPI_SPREADSHEET", "libreoffice");
        try {
            startApplicationWith(Nowhere, {});
            qunsetenv("KPI_SPREADSHEET");
            QFAIL("no office was started");
        } catch (const kpi::Error& e) {
            qunsetenv("KPI_SPREADSHEET");
            QCOMPARE(e.number(), kpi::err::CannotStartApplication);
        }
    }

    // The save reads back what it wrote: a file that is not what was meant fails the save, with
    // what differs, and the file it made is gone. The Workbook stream is compared where it lies in
    // the file, in sectors of its own (a sheet of many cells) or in the mini stream (one cell);
    // the stream copied from the workbook read is compared too.
    void saveChecksWhatWasWritten_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("reason");  // empty: the save succeeds
        const QString workbook = QStringLiteral("(поток /Workbook)");
        QTest::newRow("as meant") << 400 << "none" << QString();
        QTest::newRow("as meant, in the mini stream") << 1 << "none" << QString();
        QTest::newRow("a text of the Workbook stream changed") << 400 << "text" << workbook;
        QTest::newRow("a text of the Workbook stream changed, in the mini stream") << 1 << "text" << workbook;
        QTest::newRow("a cell of the sheet written anew changed") << 400 << "cell" << workbook;
        QTest::newRow("the Workbook stream's size changed") << 400 << "size" << workbook;
        QTest::newRow("the Workbook stream's size changed, in the mini stream") << 1 << "size" << workbook;
        QTest::newRow("the copied stream changed")
            << 400 << "copied" << QStringLiteral("(поток /\x05SummaryInformation)");
        QTest::newRow("cut short") << 400 << "cut" << QStringLiteral("не читается как книга");
        QTest::newRow("nothing written") << 400 << "empty" << QStringLiteral("не читается как книга");
    }
    void saveChecksWhatWasWritten()
    {
        QFETCH(int, rows);
        QFETCH(QString, damage);
        QFETCH(QString, reason);
        const QString text = QStringLiteral("метка");
        const QByteArray copied = QByteArray("copied stream ").repeated(400);
        const FileWrite damaging = [&](const QString& target, const FileFill& fill) {
            writeFile(target, fill);
            QFile f(target);
            QVERIFY(f.open(QIODevice::ReadWrite));
            const QByteArray bytes = f.readAll();
            const QByteArray* stream = kpi::xls::CompoundFile::read(bytes).stream(u"Workbook");
            QVERIFY(stream);
            QCOMPARE(stream->size() < 4096, rows == 1);  // in the mini stream, or in sectors of its own
            auto utf16 = [](const QString& s) {
                return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
            };
            auto flip = [&](const QByteArray& found) {
                const qsizetype at = bytes.indexOf(found);
                QVERIFY(at >= 0);
                QVERIFY(f.seek(at));
                QVERIFY(f.putChar(char(bytes[at] ^ 1)));
            };
            if (damage == "text") {
                flip(utf16(text));
            } else if (damage == "size") {
                // One byte less: the chain still holds it, so only the comparison can tell.
                const qsizetype at = bytes.indexOf(utf16(QStringLiteral("Workbook"))) + 120;
                QByteArray size = bytes.mid(at, 4);
                kpi::xls::put32(size, 0, kpi::xls::get32(size, 0) - 1);
                QVERIFY(f.seek(at));
                QCOMPARE(f.write(size), 4);
            } else if (damage == "cell") {
                // A3 holds 3 as an RK record: its header, row 2, column 0; the value flipped.
                const qsizetype at = bytes.indexOf(QByteArray::fromHex("7e020a0002000000"));
                QVERIFY(at >= 0);
                QVERIFY(f.seek(at + 10));
                QVERIFY(f.putChar(char(bytes[at + 10] ^ 4)));
            } else if (damage == "copied") {
                flip(copied.left(14));
            } else if (damage == "cut") {
                QVERIFY(f.resize(bytes.size() - 512));
            } else if (damage == "empty") {
                QVERIFY(f.resize(0));
            }
        };
        kpi::xls::EditableWorkbookFile file = kpi::xls::EditableWorkbookFile::blank(QStringLiteral("2026"));
        kpi::xls::CfbEntry root = file.container.root();
        kpi::xls::CfbEntry summary;
        summary.name = QStringLiteral("\x05SummaryInformation");
        summary.data = copied;
        root.children.push_back(summary);  // after Workbook in the container's order of names
        file.container = kpi::xls::CompoundFile(std::move(root));
        XlsWorkbook book(std::move(file), {}, damaging);
        book.firstSheet().setCell(1, 1, Cell::str(text));
        for (int row = 2; row <= rows; ++row) book.firstSheet().setCell(row, 1, Cell::num(row));
        const QString saved = path(QStringLiteral("checked-%1-%2.xls").arg(damage).arg(rows));
        try {
            book.saveAs(saved);
            QVERIFY2(reason.isEmpty(), qPrintable(reason));
        } catch (const kpi::Error& e) {
            QVERIFY2(!reason.isEmpty() && e.text().contains(reason), qPrintable(e.text()));
            QCOMPARE(e.number(), kpi::err::SpreadsheetFailure);
            QVERIFY2(hasCyrillic(e.text()) && e.text().contains(saved), qPrintable(e.text()));
        }
        QCOMPARE(QFile::exists(saved), reason.isEmpty());
        if (reason.isEmpty()) {
            const QJsonObject sheet = kpi::test::firstSheet(kpi::test::readXls(saved));
            QCOMPARE(cellOf(sheet, "A1").value("value").toString(), text);
            if (rows > 1)
                QCOMPARE(cellOf(sheet, QStringLiteral("A%1").arg(rows)).value("value").toDouble(), double(rows));
        }
    }
    // A BIFF8 workbook whose stream has the name Excel 5.0/95 gives it, "Book", is saved under
    // that name, and the check of what was written reads it there.
    void bookStreamSavedUnderItsName()
    {
        kpi::xls::EditableWorkbookFile file = kpi::xls::EditableWorkbookFile::blank(QStringLiteral("2026"));
        kpi::xls::CfbEntry root = file.container.root();
        QCOMPARE(root.children.size(), std::size_t(1));
        root.children.front().name = QStringLiteral("Book");
        file.container = kpi::xls::CompoundFile(std::move(root));
        file.stream = QStringLiteral("Book");
        XlsWorkbook book(std::move(file), {});
        book.firstSheet().setCell(1, 1, Cell::num(2));
        const QString saved = path(QStringLiteral("book-stream.xls"));
        book.saveAs(saved);
        QFile f(saved);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const kpi::xls::CompoundFile written = kpi::xls::CompoundFile::read(f.readAll());
        QVERIFY(written.stream(u"Book") && !written.stream(u"Workbook"));
        QCOMPARE(cellOf(kpi::test::firstSheet(kpi::test::readXls(saved)), "A1").value("value").toDouble(), 2.0);
    }
};

QTEST_GUILESS_MAIN(TestEngineChoice)
#include "test_engine_choice.moc"
