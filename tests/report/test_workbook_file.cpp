// The workbook file on disk: the search, the date text of the dated name, and the save through a
// temporary file, with a workbook that writes or fails as told (the file system is real).
#include "common/error.h"
#include "report/workbook_file.h"
#include "workbook/spreadsheet.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

#include <sys/mount.h>

using namespace kpi;
using namespace kpi::report;

namespace {

// Writes its content to the path it is given; with failAfter, writes part of it and fails.
class WritingWorkbook : public workbook::Workbook {
public:
    QByteArray content = "new workbook";
    bool failAfterPart = false;
    // Throws instead of returning, since there is no sheet to give a reference to; a save that
    // touched a sheet would end with err::Internal, a number that no row of save_data() expects.
    workbook::Sheet& firstSheet() override { throw Error(err::Internal, QStringLiteral("no sheet")); }
    // QFAIL marks the running test as failed even from inside the code under test, so
    // writeWorkbook() may reach the book only through storeCopy().
    void save() override { QFAIL("save in place is never used"); }
    void saveAs(const QString&) override { QFAIL("saveAs is never used"); }
    void storeCopy(const QString& path) override
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            throw Error(err::PathFileAccess, f.errorString());
        // left(3) of "new workbook" is "new": a midway failure leaves a real three-byte file
        // behind, which the folder listing in save() would reveal if it stayed.
        const QByteArray data = failAfterPart ? content.left(3) : content;
        // As LibreOffice does, a write that finds no room fails as the spreadsheet's own error.
        if (f.write(data) != data.size() || !f.flush())
            throw Error(err::SpreadsheetFailure, QStringLiteral("Error Area:Io Class:Space"));
        if (failAfterPart)
            throw Error(err::SpreadsheetFailure, QStringLiteral("Не удалось сохранить книгу"));
    }
    void close() override {}
};

// A failed QVERIFY leaves only this helper: the test is marked failed, but its caller runs on. The
// file is closed by the destructor of f.
void put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    // The marker keeps a file that can't be opened distinct from an empty one, and shows up in the
    // message of a failed comparison.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

const QString Stem = QStringLiteral("Формуляр по КПЭ доставки");

}  // namespace

class TestWorkbookFile : public QObject {
    Q_OBJECT
private slots:
    void search_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("found");
        QTest::newRow("none") << QStringList{"other.xls", Stem + ".txt"} << "";
        // '.' sorts before '_', so the undated name is expected although the dated file is listed
        // and created first.
        QTest::newRow("the first by name") << QStringList{Stem + "_21.12.2026.xls", Stem + ".xls"} << Stem + ".xls";
        QTest::newRow("hidden files are not seen") << QStringList{"." + Stem + ".xls", ".kpi-save-1.tmp"} << "";
        // The trailing slash tells search() to make a folder; chopped(1) takes it off again before
        // mkdir.
        QTest::newRow("a folder of that name is not a file") << QStringList{Stem + " folder.xls/"} << "";
    }
    void search()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, found);
        QTemporaryDir dir;
        for (const QString& name : files) {
            if (name.endsWith(u'/'))
                QVERIFY(QDir(dir.path()).mkdir(name.chopped(1)));
            else
                put(dir.path() + u'/' + name, "x");
        }
        QCOMPARE(findWorkbook(dir.path()), found);
    }

    void dateText_data()
    {
        QTest::addColumn<double>("serial");
        QTest::addColumn<QString>("text");
        // Spreadsheet serials count days from 30 December 1899, which makes 21 December 2026 day
        // 46377.
        const double day = QDate(1899, 12, 30).daysTo(QDate(2026, 12, 21));
        QTest::newRow("a date") << day << "21.12.2026";
        // The fraction is the part of the day gone by: 0.5 is 12:00:00, written with dots.
        QTest::newRow("a date with a time: no colons") << day + 0.5 << "21.12.2026 12.00.00";
    }
    void dateText()
    {
        QFETCH(double, serial);
        QFETCH(QString, text);
        QCOMPARE(dateTextForFileName(serial), text);
    }

    // What the folder holds after a save, and what it held before when the save fails.
    void save_data()
    {
        QTest::addColumn<bool>("sameName");     // target is the workbook's own file
        QTest::addColumn<bool>("occupied");     // another file stands under the target name
        QTest::addColumn<bool>("failMidway");   // the spreadsheet fails while writing
        QTest::addColumn<int>("number");        // 0: saved
        QTest::newRow("in place") << true << false << false << 0;
        QTest::newRow("under a new name") << false << false << false << 0;
        QTest::newRow("new name occupied") << false << true << false << err::FileExists;
        QTest::newRow("fails midway, in place") << true << false << true << err::SpreadsheetFailure;
        QTest::newRow("fails midway, new name") << false << false << true << err::SpreadsheetFailure;
    }
    void save()
    {
        QFETCH(bool, sameName);
        QFETCH(bool, occupied);
        QFETCH(bool, failMidway);
        QFETCH(int, number);
        QTemporaryDir dir;
        const QString current = dir.path() + u'/' + Stem + QStringLiteral(".xls");
        const QString target = sameName ? current : dir.path() + u'/' + Stem + QStringLiteral("_21.12.2026.xls");
        put(current, "old workbook");
        // Mode 0664, set explicitly so that the result does not depend on the umask; a new file
        // left with other bits, such as 0600, fails the permissions check below.
        QFile::setPermissions(current, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser |
                                           QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther);
        if (occupied)
            put(target, "somebody else's");
        WritingWorkbook book;
        book.failAfterPart = failMidway;
        // Stays 0 when nothing is thrown, which is how the rows write a successful save.
        int got = 0;
        try {
            writeWorkbook(book, current, target);
        } catch (const Error& e) {
            got = e.number();
            QVERIFY(!e.text().isEmpty());
        }
        QCOMPARE(got, number);
        // The old file is expected in every row. The target adds a second name only if it differs
        // and was either there before or saved now; in place it would be the same name twice.
        QStringList expected{QFileInfo(current).fileName()};
        if (!sameName && (occupied || number == 0))
            expected << QFileInfo(target).fileName();
        expected.sort();
        // Hidden files are listed too, so a temporary file left behind breaks the comparison after
        // a success as well as after a failure.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
        if (number == 0) {
            QCOMPARE(bytesOf(target), QByteArray("new workbook"));
            QCOMPARE(QFile::permissions(target), QFile::permissions(current));
            if (!sameName)
                QCOMPARE(bytesOf(current), QByteArray("old workbook"));  // the caller deletes it
        } else {
            QCOMPARE(bytesOf(current), QByteArray("old workbook"));
            if (occupied)
                QCOMPARE(bytesOf(target), QByteArray("somebody else's"));
        }
    }

    // A disk without room for the new file: the failure says so, the old file stays whole.
    void fullDisk()
    {
        QTemporaryDir dir;
        const QByteArray mountPoint = QFile::encodeName(dir.path());
        // Mounting needs privileges, hence the skip. At 256 KiB the old 150 KiB file fits, but a
        // second one beside it would need 300 KiB.
        if (::mount("kpi-report-test", mountPoint.constData(), "tmpfs", 0, "size=256k") != 0)
            QSKIP("no tmpfs can be mounted here");
        // Declared after dir, so it runs first: the mount is gone before QTemporaryDir removes the
        // folder.
        const auto unmount = qScopeGuard([&] { ::umount2(mountPoint.constData(), MNT_DETACH); });
        const QString current = dir.path() + u'/' + Stem + QStringLiteral(".xls");
        const QByteArray old(150 * 1024, 'o');
        put(current, old);
        WritingWorkbook book;
        book.content = QByteArray(150 * 1024, 'n');
        int got = 0;
        try {
            writeWorkbook(book, current, current);
        } catch (const Error& e) {
            got = e.number();
        }
        // The book itself throws SpreadsheetFailure here, so DiskFull can only come from
        // writeWorkbook() telling a full disk from other spreadsheet errors.
        QCOMPARE(got, err::DiskFull);
        QCOMPARE(bytesOf(current), old);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QFileInfo(current).fileName()});
    }
};

QTEST_GUILESS_MAIN(TestWorkbookFile)
#include "test_workbook_file.moc"
