// The workbook file on disk: the search, the date text of the dated name, and the save through a
// temporary file, with a workbook that writes or fails as told: which temporary folders it finds
// it removes, and the group, ACL and permissions it passes on. The file systems are real: the
// local one, which exchanges two names in one step, and bindfs (FUSE), which cannot, as some
// shares cannot.
#include "common/error.h"
#include "file_acl.h"
#include "report/workbook_folder.h"
#include "workbook/spreadsheet.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

#include <fcntl.h>
#include <functional>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kpi;
using namespace kpi::report;
using kpi::test::aclOf;

namespace {

// Writes its content to the path it is given; with failAfter, writes part of it and fails.
class WritingWorkbook : public workbook::Workbook {
public:
    QByteArray content = "new workbook";
    bool failAfterPart = false;
    std::function<void()> before;     // what another user does before the copy is written
    std::function<void()> meanwhile;  // what another program does while the copy is written
    workbook::Sheet& firstSheet() override { throw Error(err::Internal, QStringLiteral("no sheet")); }
    void save() override { QFAIL("save in place is never used"); }
    void saveAs(const QString&) override { QFAIL("saveAs is never used"); }
    void storeCopy(const QString& path) override
    {
        if (before) before();
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) throw Error(err::PathFileAccess, f.errorString());
        const QByteArray data = failAfterPart ? content.left(3) : content;
        // As LibreOffice does, a write that finds no room fails as the spreadsheet's own error.
        if (f.write(data) != data.size() || !f.flush())
            throw Error(err::SpreadsheetFailure, QStringLiteral("Error Area:Io Class:Space"));
        if (failAfterPart) throw Error(err::SpreadsheetFailure, QStringLiteral("Не удалось сохранить книгу"));
        if (meanwhile) meanwhile();
    }
    void close() override {}
    QString editedBy() const override { return QStringLiteral("тест"); }
};

void put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Sets a file's modification time to a fixed moment of the past.
void setOldTime(const QString& path)
{
    const timespec times[2] = {{1767225600, 0}, {1767225600, 0}};  // 1 January 2026
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

const QString Stem = QStringLiteral("Формуляр по КПЭ доставки");

bool runs(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The folder a save works in: a temporary folder, or that folder seen through bindfs at a mount
// point of its own. real() is where the files really lie (chattr works there).
class SaveFolder {
public:
    explicit SaveFolder(bool throughBindfs)
    {
        if (!throughBindfs) {
            ok_ = true;
            return;
        }
        const QString bindfs = QStandardPaths::findExecutable(QStringLiteral("bindfs"));
        if (bindfs.isEmpty()) {
            why_ = QStringLiteral("bindfs is not installed");
            return;
        }
        if (!runs(bindfs, {QStringLiteral("--no-allow-other"), real_.path(), mountPoint_.path()})) {
            why_ = QStringLiteral("bindfs cannot mount here");
            return;
        }
        mounted_ = true;
        // The fallback is what runs here only where the exchange of names fails.
        const QByteArray a = QFile::encodeName(path() + QStringLiteral("/a")),
                         b = QFile::encodeName(path() + QStringLiteral("/b"));
        put(QFile::decodeName(a), "a");
        put(QFile::decodeName(b), "b");
        const bool exchanges = ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0;
        QFile::remove(QFile::decodeName(a));
        QFile::remove(QFile::decodeName(b));
        if (exchanges)
            why_ = QStringLiteral("bindfs exchanges two names here");
        else
            ok_ = true;
    }
    ~SaveFolder()
    {
        if (mounted_ && !runs(QStringLiteral("fusermount"), {QStringLiteral("-u"), mountPoint_.path()}))
            ::umount2(QFile::encodeName(mountPoint_.path()).constData(), MNT_DETACH);
    }
    bool ok() const { return ok_; }
    QString whyNot() const { return why_; }
    QString path() const { return mounted_ ? mountPoint_.path() : real_.path(); }
    QString real() const { return real_.path(); }

private:
    QTemporaryDir real_, mountPoint_;
    bool mounted_ = false, ok_ = false;
    QString why_;
};

}  // namespace

class TestWorkbookFile : public QObject {
    Q_OBJECT
private slots:
    // Each entry: "name" a file, "name/" a folder, "name|" a FIFO, "name>target" a link to target
    // (a path, or a name in the folder).
    void search_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("found");
        QTest::addColumn<QString>("told");  // what the refusal says of the first entry, which is no file
        const QString xls = Stem + ".xls", dated = Stem + "_21.12.2026.xls";
        QTest::newRow("none") << QStringList{"other.xls", Stem + ".txt"} << ""
                              << "";
        QTest::newRow("hidden files are not seen") << QStringList{"." + xls, ".kpi-save-1.tmp"} << ""
                                                   << "";
        QTest::newRow("a link to a workbook file is the workbook") << QStringList{"книга", xls + ">книга"} << xls << "";
        QTest::newRow("a FIFO first by name: the workbook after it is taken")
            << QStringList{xls + "|", dated} << dated << "";
        QTest::newRow("a folder") << QStringList{Stem + " folder.xls/"} << ""
                                  << "не файл Формуляра, а папка";
        QTest::newRow("a FIFO") << QStringList{xls + "|"} << ""
                                << "не файл Формуляра, а именованный канал (FIFO)";
        QTest::newRow("a link to /dev/zero") << QStringList{xls + ">/dev/zero"} << ""
                                             << "не файл Формуляра, а ссылка на устройство «/dev/zero»";
        QTest::newRow("a link to a folder") << QStringList{xls + ">/tmp"} << ""
                                            << "не файл Формуляра, а ссылка на папку «/tmp»";
        QTest::newRow("a link that leads nowhere") << QStringList{xls + ">нет.xls"} << ""
                                                   << "не файл Формуляра, а ссылка, которая никуда не ведёт";
        QTest::newRow("a link round in a loop") << QStringList{xls + ">" + xls} << ""
                                                << "не файл Формуляра, а ссылка, которая ведёт по кругу";
        QTest::newRow("the first of two entries that are no file") << QStringList{xls + "/", dated + "|"} << ""
                                                                   << "не файл Формуляра, а папка";
    }
    void search()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, found);
        QFETCH(QString, told);
        QTemporaryDir dir;
        for (const QString& entry : entries) {
            const QString path = dir.path() + u'/' + entry.section(QRegularExpression("[/|>]"), 0, 0);
            const QByteArray name = QFile::encodeName(path);
            if (entry.endsWith(u'/'))
                QVERIFY(QDir().mkdir(path));
            else if (entry.endsWith(u'|'))
                QCOMPARE(::mkfifo(name.constData(), 0600), 0);
            else if (entry.contains(u'>'))
                QCOMPARE(::symlink(QFile::encodeName(entry.section(u'>', 1)).constData(), name.constData()), 0);
            else
                put(path, "x");
        }
        QString got, message;
        int number = 0;
        try {
            got = findWorkbooks(dir.path()).value(0);
        } catch (const Error& e) {
            number = e.number();
            message = e.text();
        }
        QCOMPARE(got, found);
        if (told.isEmpty()) {
            QCOMPARE(message, QString());
            return;
        }
        QCOMPARE(number, err::PathFileAccess);
        const QString first = dir.path() + u'/' + entries.first().section(QRegularExpression("[/|>]"), 0, 0);
        QVERIFY2(message.startsWith("«" + first + "» — " + told), qPrintable(message));
        QVERIFY2(message.contains("ничего не создано и не изменено"), qPrintable(message));
    }

    // Which of several workbooks a run takes, and the order the others are listed in. Each entry
    // is a name and the second of its modification time ("name@2" is written after "name@1");
    // "name/" is a folder.
    void choice_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("found");
        const QString d19 = Stem + "_19.12.2026.xls", d20 = Stem + "_20.12.2026.xls",
                      copy = Stem + "_20.12.2026 - копия.xls", xls = Stem + ".xls", xlsCopy = Stem + " - копия.xls";
        QTest::newRow("the latest date, though another was written later")
            << QStringList{d19 + "@3", d20 + "@2", copy + "@1"} << QStringList{d20, copy, d19};
        QTest::newRow("equal dates: the copy written last")
            << QStringList{d19 + "@3", d20 + "@1", copy + "@2"} << QStringList{copy, d20, d19};
        QTest::newRow("across New Year") << QStringList{Stem + "_31.12.2026.xls@3", Stem + "_01.01.2027.xls@2",
                                                        Stem + "_05.01.2027.xls@1"}
                                         << QStringList{Stem + "_05.01.2027.xls", Stem + "_01.01.2027.xls",
                                                        Stem + "_31.12.2026.xls"};
        QTest::newRow("no dates: the latest written")
            << QStringList{xls + "@2", xlsCopy + "@1"} << QStringList{xls, xlsCopy};
        QTest::newRow("a dated name before one without a date")
            << QStringList{xls + "@2", d19 + "@1"} << QStringList{d19, xls};
        QTest::newRow("no such day is no date")
            << QStringList{Stem + "_32.12.2026.xls@2", d19 + "@1"} << QStringList{d19, Stem + "_32.12.2026.xls"};
        QTest::newRow("a date with a time") << QStringList{Stem + "_20.12.2026 12.00.00.xls@1", d19 + "@2"}
                                            << QStringList{Stem + "_20.12.2026 12.00.00.xls", d19};
        QTest::newRow("the same date and time: by name")
            << QStringList{copy + "@1", d20 + "@1"} << QStringList{copy, d20};
        QTest::newRow("a matching folder is no workbook")
            << QStringList{Stem + "_21.12.2026.xls/", d19 + "@1"} << QStringList{d19};
    }
    void choice()
    {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, found);
        QTemporaryDir dir;
        for (const QString& entry : entries) {
            const QString path = dir.path() + u'/' + entry.section(QRegularExpression("[/@]"), 0, 0);
            if (entry.endsWith(u'/')) {
                QVERIFY(QDir().mkdir(path));
                continue;
            }
            put(path, "x");
            const timespec times[2] = {{0, UTIME_OMIT}, {1767225600 + entry.section(u'@', 1).toLong(), 0}};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        }
        QCOMPARE(findWorkbooks(dir.path()), found);
    }

    void dateText_data()
    {
        QTest::addColumn<double>("serial");
        QTest::addColumn<QString>("text");
        const double day = QDate(1899, 12, 30).daysTo(QDate(2026, 12, 21));
        QTest::newRow("a date") << day << "21.12.2026";
        QTest::newRow("a date with a time: no colons") << day + 0.5 << "21.12.2026 12.00.00";
    }
    void dateText()
    {
        QFETCH(double, serial);
        QFETCH(QString, text);
        QCOMPARE(dateTextForFileName(serial), text);
    }

    // What the folder holds after a save, and what it held before when the save fails: never a
    // temporary file or folder, and two workbooks only when the old one cannot be deleted.
    // Another program's save while the copy is written stays, and nothing of ours is saved.
    void save_data()
    {
        QTest::addColumn<bool>("bindfs");      // a file system that cannot exchange two names
        QTest::addColumn<bool>("sameName");    // target is the workbook's own file
        QTest::addColumn<bool>("occupied");    // another file stands under the target name
        QTest::addColumn<bool>("failMidway");  // the spreadsheet fails while writing
        QTest::addColumn<QString>("oldFile");  // what becomes of it meanwhile: "", "immutable", "gone",
                                               // "rewritten" (same size, new time), "replaced" (a new
                                               // file of the same size and time under its name)
        QTest::addColumn<int>("number");       // 0: saved
        for (const bool bindfs : {false, true}) {
            const char* fs = bindfs ? "bindfs" : "local";
            QTest::addRow("%s: in place", fs) << bindfs << true << false << false << "" << 0;
            QTest::addRow("%s: under a new name", fs) << bindfs << false << false << false << "" << 0;
            QTest::addRow("%s: new name occupied", fs)
                << bindfs << false << true << false << "" << int(err::FileExists);
            QTest::addRow("%s: fails midway, in place", fs)
                << bindfs << true << false << true << "" << int(err::SpreadsheetFailure);
            QTest::addRow("%s: fails midway, new name", fs)
                << bindfs << false << false << true << "" << int(err::SpreadsheetFailure);
            QTest::addRow("%s: old file cannot go", fs)
                << bindfs << false << false << false << "immutable" << int(err::PathFileAccess);
            QTest::addRow("%s: old file gone meanwhile", fs) << bindfs << false << false << false << "gone" << 0;
            for (const char* how : {"rewritten", "replaced"}) {
                QTest::addRow("%s: %s meanwhile, in place", fs, how)
                    << bindfs << true << false << false << how << int(err::PathFileAccess);
                QTest::addRow("%s: %s meanwhile, new name", fs, how)
                    << bindfs << false << false << false << how << int(err::PathFileAccess);
            }
        }
    }
    void save()
    {
        QFETCH(bool, bindfs);
        QFETCH(bool, sameName);
        QFETCH(bool, occupied);
        QFETCH(bool, failMidway);
        QFETCH(QString, oldFile);
        QFETCH(int, number);
        SaveFolder dir(bindfs);
        if (!dir.ok()) QSKIP(qPrintable(dir.whyNot()));
        const QString current = dir.path() + u'/' + Stem + QStringLiteral(".xls");
        const QString target = sameName ? current : dir.path() + u'/' + Stem + QStringLiteral("_21.12.2026.xls");
        put(current, "old workbook");
        const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser |
                                        QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther;
        QFile::setPermissions(current, mode);
        setOldTime(current);
        if (occupied) put(target, "somebody else's");
        const QString real = dir.real() + u'/' + QFileInfo(current).fileName();
        if (oldFile == QLatin1String("immutable") && !runs(QStringLiteral("chattr"), {QStringLiteral("+i"), real}))
            QSKIP("chattr +i does not work here");
        const auto mutableAgain = qScopeGuard([&] {
            if (oldFile == QLatin1String("immutable")) runs(QStringLiteral("chattr"), {QStringLiteral("-i"), real});
        });
        const FileIdentity loaded = fileIdentity(current);
        const QByteArray othersSave = "other's save";  // as long as the old workbook
        WritingWorkbook book;
        book.failAfterPart = failMidway;
        if (oldFile == QLatin1String("gone")) book.meanwhile = [&] { QVERIFY(QFile::remove(current)); };
        if (oldFile == QLatin1String("rewritten")) book.meanwhile = [&] { put(current, othersSave); };
        if (oldFile == QLatin1String("replaced"))
            book.meanwhile = [&] {
                const QString saved = dir.path() + QStringLiteral("/other.tmp");
                put(saved, othersSave);
                setOldTime(saved);
                QVERIFY(QFile::remove(current));
                QVERIFY(QFile::rename(saved, current));
            };
        const bool othersStay = oldFile == QLatin1String("rewritten") || oldFile == QLatin1String("replaced");
        int got = 0;
        try {
            writeWorkbook(book, current, loaded, target);
        } catch (const Error& e) {
            got = e.number();
            QVERIFY(!e.text().isEmpty());
            if (got == err::PathFileAccess) QVERIFY2(e.text().contains(current), qPrintable(e.text()));
        }
        QCOMPARE(got, number);
        const bool oldStays = number != 0 || sameName;
        const bool newSaved = number == 0 || oldFile == QLatin1String("immutable");
        QStringList expected;
        if (oldStays) expected << QFileInfo(current).fileName();
        if (!sameName && (occupied || newSaved)) expected << QFileInfo(target).fileName();
        expected.sort();
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                 expected);
        if (newSaved) {
            QCOMPARE(bytesOf(target), QByteArray("new workbook"));
            if (oldFile != QLatin1String("gone")) QCOMPARE(QFile::permissions(target), mode);
        }
        if (othersStay)
            QCOMPARE(bytesOf(current), othersSave);
        else if (oldStays && !(sameName && newSaved))
            QCOMPARE(bytesOf(current), QByteArray("old workbook"));
        if (occupied) QCOMPARE(bytesOf(target), QByteArray("somebody else's"));
    }

    // What a save finds among its temporary folders: only one that a save cut short left (here
    // a save in a child process that ends in the middle of the copy) is removed, and one that a
    // save cut short while making or removing it left empty or with an empty marker. A link is
    // no folder of ours, whatever it points to; neither is another user's folder, nor one of
    // ours with files but without a save's marker, nor one that a save in progress holds, even
    // before its marker says which host it runs on.
    void leftTemporaryFolders_data()
    {
        QTest::addColumn<bool>("bindfs");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("removed");
        for (const bool bindfs : {false, true}) {
            const char* fs = bindfs ? "bindfs" : "local";
            QTest::addRow("%s: left by a save cut short", fs) << bindfs << "cut short" << true;
            QTest::addRow("%s: a link to a folder with files", fs) << bindfs << "link" << false;
            QTest::addRow("%s: another user's folder", fs) << bindfs << "another user's" << false;
            QTest::addRow("%s: a folder of ours without a marker", fs) << bindfs << "no marker" << false;
            QTest::addRow("%s: a save in progress", fs) << bindfs << "in progress" << false;
            QTest::addRow("%s: an empty folder of ours", fs) << bindfs << "empty" << true;
            QTest::addRow("%s: a folder of ours with an empty marker", fs) << bindfs << "empty marker" << true;
            QTest::addRow("%s: an empty marker a save holds", fs) << bindfs << "empty marker held" << false;
        }
    }
    void leftTemporaryFolders()
    {
        QFETCH(bool, bindfs);
        QFETCH(QString, entry);
        QFETCH(bool, removed);
        SaveFolder dir(bindfs);
        if (!dir.ok()) QSKIP(qPrintable(dir.whyNot()));
        const QString current = dir.path() + u'/' + Stem + QStringLiteral(".xls");
        const QString target = dir.path() + u'/' + Stem + QStringLiteral("_21.12.2026.xls");
        put(current, "old workbook");
        QTemporaryDir elsewhere;
        put(elsewhere.filePath("plan.txt"), "the user's plan");
        const QString planted = dir.path() + QStringLiteral("/.kpi-save-AAAAAA");
        if (entry == QLatin1String("cut short")) {
            const pid_t child = fork();
            if (child == 0) {
                WritingWorkbook cut;
                cut.meanwhile = [] { _exit(0); };
                writeWorkbook(cut, current, fileIdentity(current), target);
                _exit(1);
            }
            int status = 0;
            QCOMPARE(waitpid(child, &status, 0), child);
            QCOMPARE(QDir(dir.path()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);
        } else if (entry == QLatin1String("link")) {
            QVERIFY(QFile::link(elsewhere.path(), planted));
        } else if (entry.startsWith(QLatin1String("empty"))) {
            QVERIFY(QDir().mkdir(planted));
            if (entry != QLatin1String("empty")) put(planted + QStringLiteral("/.kpi-save"), "");
        } else if (entry != QLatin1String("in progress")) {
            QVERIFY(QDir().mkdir(planted));
            put(planted + QStringLiteral("/plan.txt"), "the user's plan");
            if (entry == QLatin1String("another user's")) {
                const QString real = dir.real() + QStringLiteral("/.kpi-save-AAAAAA");
                QCOMPARE(::chown(QFile::encodeName(real).constData(), 65534, 65534), 0);
            }
        }
        const QStringList left = QDir(dir.path()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
        // A save that has locked its marker and not yet written it.
        const int held = entry == QLatin1String("empty marker held")
                             ? ::open(QFile::encodeName(planted + QStringLiteral("/.kpi-save")).constData(), O_RDWR)
                             : -1;
        const auto release = qScopeGuard([held] {
            if (held >= 0) ::close(held);
        });
        if (held >= 0) QCOMPARE(::flock(held, LOCK_EX), 0);

        // The save in progress is another save in the same folder, under way as this one runs.
        const QString others = dir.path() + QStringLiteral("/other.xls");
        WritingWorkbook book;
        if (entry == QLatin1String("in progress")) {
            put(others, "another workbook");
            book.meanwhile = [&] {
                QCOMPARE(QDir(dir.path()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);
                WritingWorkbook other;
                writeWorkbook(other, others, fileIdentity(others),
                              dir.path() + QStringLiteral("/other_21.12.2026.xls"));
            };
        }
        writeWorkbook(book, current, fileIdentity(current), target);
        QCOMPARE(bytesOf(target), QByteArray("new workbook"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
                 removed ? QStringList() : left);
        QCOMPARE(bytesOf(elsewhere.filePath("plan.txt")), QByteArray("the user's plan"));
        if (entry == QLatin1String("another user's") || entry == QLatin1String("no marker"))
            QCOMPARE(bytesOf(planted + QStringLiteral("/plan.txt")), QByteArray("the user's plan"));
        if (entry == QLatin1String("in progress"))
            QCOMPARE(bytesOf(dir.path() + QStringLiteral("/other_21.12.2026.xls")), QByteArray("new workbook"));
    }

    // Another user of the folder moves the save's temporary folder away while the copy is about
    // to be written and puts a link to a folder of the user's under its name, with a file of the
    // copy's name there: the copy still goes into the save's own folder, the user's file stays.
    void temporaryFolderSwapped()
    {
        QTemporaryDir dir, elsewhere;
        const QString current = dir.path() + u'/' + Stem + QStringLiteral(".xls");
        const QString target = dir.path() + u'/' + Stem + QStringLiteral("_21.12.2026.xls");
        put(current, "old workbook");
        put(elsewhere.filePath("workbook.xls"), "the user's file");
        WritingWorkbook book;
        book.before = [&] {
            const QStringList made = QDir(dir.path()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
            QCOMPARE(made.size(), 1);
            QVERIFY(QDir(dir.path()).rename(made.first(), QStringLiteral(".moved")));
            QVERIFY(QFile::link(elsewhere.path(), dir.path() + u'/' + made.first()));
        };
        writeWorkbook(book, current, fileIdentity(current), target);
        QCOMPARE(bytesOf(target), QByteArray("new workbook"));
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::Files), QStringList{"workbook.xls"});
        QCOMPARE(bytesOf(elsewhere.filePath("workbook.xls")), QByteArray("the user's file"));
    }

    // The new workbook gets the old one's group, ACL and permission bits, but no set-id bit; an
    // old workbook without an ACL gives none, whatever the folder's default ACL would.
    void permissions_data()
    {
        QTest::addColumn<QString>("oldAcl");      // setfacl -m for the old workbook, or none
        QTest::addColumn<QString>("defaultAcl");  // setfacl -d -m for the folder, or none
        QTest::newRow("group, ACL entry, setgid bit") << "u:nobody:rw"
                                                      << "";
        QTest::newRow("no ACL in a folder with a default ACL") << ""
                                                               << "u:nobody:r";
    }
    void permissions()
    {
        QFETCH(QString, oldAcl);
        QFETCH(QString, defaultAcl);
        QTemporaryDir dir;
        const QString current = dir.path() + u'/' + Stem + QStringLiteral(".xls");
        const QString target = dir.path() + u'/' + Stem + QStringLiteral("_21.12.2026.xls");
        put(current, "old workbook");
        if (!defaultAcl.isEmpty() &&
            !runs(QStringLiteral("setfacl"), {QStringLiteral("-d"), QStringLiteral("-m"), defaultAcl, dir.path()}))
            QSKIP("setfacl does not work here");
        if (!oldAcl.isEmpty() && !runs(QStringLiteral("setfacl"), {QStringLiteral("-m"), oldAcl, current}))
            QSKIP("setfacl does not work here");
        const QByteArray old = QFile::encodeName(current);
        QCOMPARE(::chown(old.constData(), uid_t(-1), 65534), 0);  // root may give any group
        QCOMPARE(::chmod(old.constData(), 02660), 0);
        const QString oldEntries = aclOf(current);

        WritingWorkbook book;
        writeWorkbook(book, current, fileIdentity(current), target);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        QCOMPARE(st.st_gid, gid_t(65534));
        QCOMPARE(QString::number(st.st_mode & 07777, 8), QStringLiteral("660"));
        QCOMPARE(aclOf(target), oldEntries);
    }

    // A disk without room for the new file: the failure says so, the old file stays whole.
    void fullDisk()
    {
        QTemporaryDir dir;
        const QByteArray mountPoint = QFile::encodeName(dir.path());
        if (::mount("kpi-report-test", mountPoint.constData(), "tmpfs", 0, "size=256k") != 0)
            QSKIP("no tmpfs can be mounted here");
        const auto unmount = qScopeGuard([&] { ::umount2(mountPoint.constData(), MNT_DETACH); });
        const QString current = dir.path() + u'/' + Stem + QStringLiteral(".xls");
        const QByteArray old(150 * 1024, 'o');
        put(current, old);
        WritingWorkbook book;
        book.content = QByteArray(150 * 1024, 'n');
        int got = 0;
        try {
            writeWorkbook(book, current, fileIdentity(current), current);
        } catch (const Error& e) {
            got = e.number();
        }
        QCOMPARE(got, err::DiskFull);
        QCOMPARE(bytesOf(current), old);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QFileInfo(current).fileName()});
    }
};

QTEST_GUILESS_MAIN(TestWorkbookFile)
#include "test_workbook_folder.moc"
