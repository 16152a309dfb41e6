// The program fed a bad database or a bad workbook, end to end through its window: an error
// box with a number and a text, a clean end (no crash, no LibreOffice or profile left), the
// database and the workbook folder as they were.
#include "fault_fixture.h"

#include "office/start_application.h"
#include "common/error.h"
#include "report/sheet_layout.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace kpi;
using namespace kpi::test;
using workbook::Cell;

namespace {

constexpr int Trips = 3;
constexpr int JetPage = 4096;

enum class BadDatabase {
    Empty,
    Text,
    Truncated,
    CatalogByte,  // damaged files
    NoBboch,
    NoMileageColumn,
    ShortBdos1,
    TextCapacity,
    TextDate,
};

std::vector<jet::TableSpec> tablesFor(const QString& folder, BadDatabase bad)
{
    std::vector<jet::TableSpec> tables = planning(folder, Trips);
    switch (bad) {
    case BadDatabase::NoBboch:
        std::erase_if(tables, [](const jet::TableSpec& t) { return t.name == QLatin1String("BBOCH"); });
        break;
    case BadDatabase::NoMileageColumn: {  // AZS without its field 5, the mileage
        jet::TableSpec& azs = table(tables, "AZS");
        azs.columns.pop_back();
        for (auto& row : azs.rows) row.pop_back();
        break;
    }
    case BadDatabase::ShortBdos1: table(tables, "Bdos1").rows.pop_back(); break;
    case BadDatabase::TextCapacity: {  // BBOCH's first compartment held as text
        jet::TableSpec& bboch = table(tables, "BBOCH");
        bboch.columns[3].type = jet::ColumnType::Text;
        for (auto& row : bboch.rows) row[3] = QStringLiteral("много");
        break;
    }
    case BadDatabase::TextDate: table(tables, "NAST").rows.back()[1] = QStringLiteral("завтра"); break;
    default: break;
    }
    return tables;
}

QByteArray damaged(QByteArray sound, BadDatabase bad)
{
    switch (bad) {
    case BadDatabase::Empty: return {};
    case BadDatabase::Text: return QByteArrayLiteral("Param;Znach\nURM;01\nData;21.12.2026\n");
    case BadDatabase::Truncated: sound.truncate(3 * JetPage + JetPage / 2); return sound;
    // The row byte of the usage-map pointer in the catalog's definition (page 2): libmdb crashes.
    case BadDatabase::CatalogByte: sound[2 * JetPage + 55] = char(0xff); return sound;
    default: return sound;
    }
}

enum class BadWorkbook { NotXls, ZeroBytes, TextDate };

// What stands under the workbook's name instead of a workbook file.
enum class NotAFile { LinkToZero, LinkToUrandom, Fifo, Folder, LinkLoop, DanglingLink };

}  // namespace

Q_DECLARE_METATYPE(BadDatabase)
Q_DECLARE_METATYPE(BadWorkbook)
Q_DECLARE_METATYPE(NotAFile)

class TestBadInput : public QObject {
    Q_OBJECT

    // The run failed cleanly: one error box with a number and a text, exit code 1, nothing left.
    static void checkFailed(const FaultInstallation& inst, const ProgramRun& run, int number,
                            const FolderSnapshot& folder)
    {
        QVERIFY2(run.ended, qPrintable(run.stderrText));
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.errorNumber(), number);
        QVERIFY2(run.errorText().size() > 10, qPrintable(run.errorText()));
        QVERIFY2(run.errorText().contains(QRegularExpression(QStringLiteral("[а-яА-Я]"))), qPrintable(run.errorText()));
        QCOMPARE(run.boxes.filter(QRegularExpression(QStringLiteral("^error\t"))).size(), 1);
        QVERIFY(!run.boxes.contains(QStringLiteral("beep")));
        const QStringList left = inst.leftovers(run.pid);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(u'\n')));
        QVERIFY2(folder.unchanged(), qPrintable(folder.changes()));
        QVERIFY2(inst.databaseChanges().isEmpty(), qPrintable(inst.databaseChanges()));
        QCOMPARE(QDir(inst.kpiDir()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
    }

private slots:
    void badDatabase_data()
    {
        QTest::addColumn<BadDatabase>("bad");
        QTest::addColumn<int>("number");
        QTest::newRow("0 bytes") << BadDatabase::Empty << err::DatabaseDamaged;
        QTest::newRow("a text file") << BadDatabase::Text << err::NotADatabase;
        QTest::newRow("cut in a page") << BadDatabase::Truncated << err::DatabaseDamaged;
        QTest::newRow("the catalog byte that crashes libmdb") << BadDatabase::CatalogByte << err::DatabaseDamaged;
        QTest::newRow("no table BBOCH") << BadDatabase::NoBboch << err::TableNotFound;
        QTest::newRow("AZS without its mileage column") << BadDatabase::NoMileageColumn << err::ItemNotFound;
        QTest::newRow("Bdos1 shorter than Bdos") << BadDatabase::ShortBdos1 << err::NoCurrentRecord;
        QTest::newRow("a capacity that is text") << BadDatabase::TextCapacity << err::TypeMismatch;
        QTest::newRow("a report date that is no date") << BadDatabase::TextDate << err::TypeMismatch;
    }
    void badDatabase()
    {
        QFETCH(BadDatabase, bad);
        QFETCH(int, number);
        FaultInstallation inst;
        QVERIFY(inst.ok());
        inst.writeDatabase(tablesFor(inst.kpiDir(), bad));
        QFile sound(inst.databasePath());
        QVERIFY(sound.open(QIODevice::ReadOnly));
        const QByteArray bytes = sound.readAll();
        sound.close();
        inst.writeDatabaseBytes(damaged(bytes, bad));
        makeWorkbook(inst.kpiDir() + u'/' + olderName(), earlierRows(5));
        const FolderSnapshot folder(inst.kpiDir());

        checkFailed(inst, inst.runDriver(), number, folder);
    }

    void badWorkbook_data()
    {
        QTest::addColumn<BadWorkbook>("bad");
        QTest::addColumn<int>("number");
        QTest::newRow("not an .xls at all") << BadWorkbook::NotXls << err::SpreadsheetFailure;
        QTest::newRow("0 bytes") << BadWorkbook::ZeroBytes << err::SpreadsheetFailure;
        QTest::newRow("a column-1 text that is no date") << BadWorkbook::TextDate << err::TypeMismatch;
    }
    void badWorkbook()
    {
        QFETCH(BadWorkbook, bad);
        QFETCH(int, number);
        FaultInstallation inst;
        QVERIFY(inst.ok());
        inst.writeDatabase(planning(inst.kpiDir(), Trips));
        const QString path = inst.kpiDir() + u'/' + olderName();
        if (bad == BadWorkbook::TextDate) {
            auto rows = earlierRows(4);
            rows[2][0] = Cell::str(QStringLiteral("вчера"));
            makeWorkbook(path, rows);
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            if (bad == BadWorkbook::NotXls) f.write("Дата;Бензовоз\n20.12.2026;Т-1\n");
        }
        const FolderSnapshot folder(inst.kpiDir());

        // LibreOffice opens any file it can read (a text as a table of text, an empty file as
        // an empty sheet): the run must not fill such a file and save it as the workbook.
        const ProgramRun run = inst.runDriver();
        QVERIFY2(run.ended, qPrintable(run.stderrText));
        qInfo("error %d: %s", run.errorNumber(), qPrintable(run.errorText()));
        checkFailed(inst, run, number, folder);
    }

    // Under the workbook's name, in the folder the run looks in first, stands no file: the run
    // tells it for what it is, with its path, and stops there. It does not take the workbook
    // for missing (no offer to make a new one, though every question is answered Yes), opens
    // nothing (opening the FIFO would wait for ever, reading /dev/zero never end) and changes
    // nothing.
    void notAWorkbookFile_data()
    {
        QTest::addColumn<NotAFile>("entry");
        QTest::addColumn<QString>("told");
        QTest::newRow("a link to /dev/zero") << NotAFile::LinkToZero << "ссылка на устройство «/dev/zero»";
        QTest::newRow("a link to /dev/urandom") << NotAFile::LinkToUrandom << "ссылка на устройство «/dev/urandom»";
        QTest::newRow("a FIFO") << NotAFile::Fifo << "именованный канал (FIFO)";
        QTest::newRow("a folder") << NotAFile::Folder << "папка";
        QTest::newRow("a link round in a loop") << NotAFile::LinkLoop << "ссылка, которая ведёт по кругу";
        QTest::newRow("a link that leads nowhere") << NotAFile::DanglingLink << "ссылка, которая никуда не ведёт";
    }
    void notAWorkbookFile()
    {
        QFETCH(NotAFile, entry);
        QFETCH(QString, told);
        FaultInstallation inst;
        QVERIFY(inst.ok());
        inst.writeDatabase(planning(inst.kpiDir(), Trips));
        const QString path = inst.kpiDir() + u'/' + olderName();
        const QByteArray name = QFile::encodeName(path);
        const auto linkTo = [&](const QString& target) {
            return ::symlink(QFile::encodeName(target).constData(), name.constData()) == 0;
        };
        switch (entry) {
        case NotAFile::LinkToZero: QVERIFY(linkTo(QStringLiteral("/dev/zero"))); break;
        case NotAFile::LinkToUrandom: QVERIFY(linkTo(QStringLiteral("/dev/urandom"))); break;
        case NotAFile::Fifo: QCOMPARE(::mkfifo(name.constData(), 0644), 0); break;
        case NotAFile::Folder: QVERIFY(QDir().mkdir(path)); break;
        case NotAFile::LinkLoop: QVERIFY(linkTo(olderName())); break;
        case NotAFile::DanglingLink: QVERIFY(linkTo(inst.kpiDir() + QStringLiteral("/удалённый.xls"))); break;
        }
        const auto entries = [](const QString& folder) {
            return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        };
        const QStringList rootEntries = entries(inst.root()), folderEntries = entries(inst.kpiDir());
        const FolderSnapshot root(inst.root()), folder(inst.kpiDir());
        const FileSnapshot odd(path);

        const ProgramRun run = inst.runDriver(true, 60000);
        qInfo("%s", qPrintable(run.boxes.join(QStringLiteral(" | "))));
        QVERIFY2(run.ended, qPrintable(run.stderrText));
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.boxes.size(), 1);  // the error alone: no "not found", no offer of a new workbook
        QCOMPARE(run.errorNumber(), int(err::PathFileAccess));
        QVERIFY2(run.errorText().startsWith(QStringLiteral("«%1» — не файл Формуляра, а %2").arg(path, told)),
                 qPrintable(run.errorText()));
        QVERIFY2(run.errorText().contains(QStringLiteral("ничего не создано и не изменено")),
                 qPrintable(run.errorText()));
        QCOMPARE(entries(inst.root()), rootEntries);
        QCOMPARE(entries(inst.kpiDir()), folderEntries);
        QVERIFY2(root.unchanged(), qPrintable(root.changes()));
        QVERIFY2(folder.unchanged(), qPrintable(folder.changes()));
        QVERIFY2(odd.unchanged(), qPrintable(odd.changes()));
        QVERIFY2(inst.leftovers(run.pid).isEmpty(), qPrintable(inst.leftovers(run.pid).join(u'\n')));
        QVERIFY2(inst.databaseChanges().isEmpty(), qPrintable(inst.databaseChanges()));
    }

    // A workbook whose first sheet is empty (no header, no rows) is a workbook all the same: the
    // date's rows go from row 3 on, as into any sheet without data, and the folder holds the
    // dated workbook alone.
    void emptyFirstSheet()
    {
        FaultInstallation inst;
        QVERIFY(inst.ok());
        inst.writeDatabase(planning(inst.kpiDir(), Trips));
        {
            auto app = workbook::startApplication();
            auto book = app->addWorkbook();
            book->saveAs(inst.kpiDir() + u'/' + olderName());
            book->close();
            book.reset();
            app->quit();
        }
        const ProgramRun run = inst.runDriver();
        QVERIFY2(run.ended, qPrintable(run.stderrText));
        QCOMPARE(run.boxes, QStringList({notOpenedLine(inst.kpiDir() + u'/' + datedName()), QStringLiteral("beep")}));
        QCOMPARE(FolderSnapshot::names(inst.kpiDir()), QStringList{datedName()});
        const XlsRows rows = readRows(inst.kpiDir() + u'/' + datedName());
        QVERIFY2(rows.ok, qPrintable(rows.error));
        QCOMPARE(rows.dates.value(reportSerial()), Trips);
        QVERIFY2(inst.leftovers(run.pid).isEmpty(), qPrintable(inst.leftovers(run.pid).join(u'\n')));
        QVERIFY2(inst.databaseChanges().isEmpty(), qPrintable(inst.databaseChanges()));
    }
};

QTEST_GUILESS_MAIN(TestBadInput)
#include "test_bad_input.moc"
