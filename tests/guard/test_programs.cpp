// Which running programs the guard counts where the desktop's windows cannot be listed: the
// process table's rules over a fake /proc that the test lays out (uid, program, the workbook's
// folder in the arguments or the open files).
#include "guard/running_spreadsheets.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <unistd.h>

namespace {

// Written into the fake status files and passed to the guard as well, so the result does not
// depend on the account that runs the test.
constexpr unsigned userUid = 1000;
const QString folder = QStringLiteral("/home/диспетчер/КПЭ");
const QString workbook = folder + QStringLiteral("/Формуляр по КПЭ доставки.xls");
const QString elsewhere = QStringLiteral("/home/диспетчер/Документы/план.xls");

// A process of the fake table.
struct FakeProcess {
    QString name = {};  // comm
    unsigned uid = userUid;
    QStringList arguments = {};                                 // the first is the program's own
    QString workingFolder = QStringLiteral("/home/диспетчер");  // empty: cwd unreadable
    // The index in the list is the descriptor's number: {"/dev/null", "", "", workbook} lays out
    // fd/0 and fd/3 and leaves 1 and 2 closed.
    QStringList descriptors = {};       // what descriptors 0, 1, 2, ... point to; empty: not open
    QByteArray state = "S (sleeping)";  // as status tells it
};

bool link(const QString& target, const QString& path)
{
    // A symlink's target need not exist, so the table can point to files that were never created,
    // and to names such as "socket:[3162257]" that are no paths at all.
    return symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0;
}

bool write(const QString& path, const QByteArray& data)
{
    // Empty data succeeds too (0 bytes written of 0) and leaves an empty file, which is how the
    // ended process gets its empty cmdline.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Lays the process out as /proc does: comm, status, cmdline, cwd and fd/.
bool lay(const QString& root, int pid, const FakeProcess& process)
{
    const QString dir = root + '/' + QString::number(pid);
    // Making fd/ makes the process's own folder as well, so the files below have a place to go.
    if (!QDir().mkpath(dir + "/fd")) return false;
    QByteArray cmdline;
    // Each argument ends in a NUL, the last one included, as Linux writes cmdline; spaces inside a
    // path therefore do not split it.
    for (const QString& argument : process.arguments) cmdline += argument.toUtf8() + '\0';
    // The Uid line of status holds four ids (real, effective, saved, file system); here all four
    // are the same.
    const QByteArray uid = QByteArray::number(process.uid);
    bool ok =
        write(dir + "/comm", process.name.toUtf8() + '\n') &&
        write(dir + "/status", "Name:\t" + process.name.toUtf8() + "\nUmask:\t0022\nState:\t" + process.state +
                                   "\nUid:\t" + uid + '\t' + uid + '\t' + uid + '\t' + uid + "\nGid:\t0\t0\t0\t0\n") &&
        write(dir + "/cmdline", cmdline) &&
        (process.workingFolder.isEmpty() || link(process.workingFolder, dir + "/cwd"));
    for (qsizetype fd = 0; fd < process.descriptors.size(); ++fd)
        if (!process.descriptors[fd].isEmpty())
            ok = ok && link(process.descriptors[fd], dir + "/fd/" + QString::number(fd));
    return ok;
}

// LibreOffice's own open files, as it runs with no document.
const QStringList officeFiles{"/dev/null",
                              "/dev/null",
                              "/dev/null",
                              "/usr/lib/libreoffice/program/types.rdb",
                              "socket:[3162257]",
                              "anon_inode:[eventfd]",
                              "/tmp/lu28717ct8r0.tmp/lu28717ct8r1.tmp",
                              "/home/диспетчер/.config/libreoffice/4/user/registrymodifications.xcu",
                              "/memfd:wayland-cursor (deleted)"};
const QString office = QStringLiteral("/usr/lib/libreoffice/program/soffice.bin");

}  // namespace

// Lets QVariant carry the struct, which addColumn and QFETCH need.
Q_DECLARE_METATYPE(FakeProcess)

class TestPrograms : public QObject {
    Q_OBJECT
private slots:
    void counts_data();
    void counts();
    void table();
};

void TestPrograms::counts_data()
{
    QTest::addColumn<FakeProcess>("process");
    QTest::addColumn<bool>("counts");

    QTest::newRow("Gnumeric on the workbook") << FakeProcess{"gnumeric", userUid, {"gnumeric", workbook}} << true;
    // Differs from the row above in the uid alone, so the uid must be what excludes it.
    QTest::newRow("another user's Gnumeric on the workbook")
        << FakeProcess{"gnumeric", userUid + 1, {"gnumeric", workbook}} << false;
    QTest::newRow("Gnumeric without a file") << FakeProcess{"gnumeric", userUid, {"gnumeric"}} << true;
    QTest::newRow("Gnumeric on a file elsewhere") << FakeProcess{"gnumeric", userUid, {"gnumeric", elsewhere}} << false;
    QTest::newRow("Gnumeric on a temporary file")
        << FakeProcess{"gnumeric", userUid, {"gnumeric", "/tmp/Rar$EXa0.123/план.xls"}} << false;
    QTest::newRow("Gnumeric on a file elsewhere and on the workbook")
        << FakeProcess{"gnumeric", userUid, {"gnumeric", elsewhere, workbook}} << true;
    // The relative name is resolved against cwd: сводка.xls becomes
    // /home/диспетчер/КПЭ/сводка.xls, inside the folder.
    QTest::newRow("a relative path, in the folder")
        << FakeProcess{"gnumeric", userUid, {"gnumeric", "--no-splash", "сводка.xls"}, folder} << true;
    QTest::newRow("a relative path, elsewhere")
        << FakeProcess{"gnumeric", userUid, {"gnumeric", "Документы/план.xls"}} << false;
    // With an empty working folder no cwd link is laid out, so the path cannot be resolved. A file
    // that cannot be placed counts, as it might be in the folder.
    QTest::newRow("a relative path where the working folder cannot be read")
        << FakeProcess{"gnumeric", userUid, {"gnumeric", "../Документы/план.xls"}, ""} << true;
    // The ".." has to be worked out before comparing: /home/диспетчер/КПЭ/../Документы/план.xls
    // begins with the folder's path but lies in /home/диспетчер/Документы.
    QTest::newRow("a relative path out of the folder")
        << FakeProcess{"gnumeric", userUid, {"gnumeric", "../Документы/план.xls"}, folder} << false;
    // /home/диспетчер/КПЭ 2020/план.xls begins with the folder's text too; a comparison without
    // the separator after КПЭ would wrongly take it in.
    QTest::newRow("a folder whose name starts as the folder's is another")
        << FakeProcess{"gnumeric", userUid, {"gnumeric", folder + " 2020/план.xls"}} << false;
    // The argument alone would rule the process out; the workbook on descriptor 3 brings it back.
    QTest::newRow("a file elsewhere, the workbook open")
        << FakeProcess{"gnumeric", userUid, {"gnumeric", elsewhere}, folder, {"/dev/null", "", "", workbook}} << true;
    // Descriptors 1 and 2 may be redirected to any file, so what they point to must not rule the
    // program out. In the next row the same file on descriptor 3 does.
    QTest::newRow("the standard streams are no documents")
        << FakeProcess{"gnumeric", userUid, {"gnumeric"}, folder, {"/dev/null", elsewhere, elsewhere}} << true;
    QTest::newRow("a document elsewhere open")
        << FakeProcess{"gnumeric", userUid, {"gnumeric"}, folder, {"/dev/null", "", "", elsewhere}} << false;

    // Its own library, temporary and settings files lie outside the folder. Taken for documents
    // elsewhere, they would hide a running LibreOffice from the guard.
    QTest::newRow("LibreOffice with only its own files open")
        << FakeProcess{"soffice.bin", userUid, {office, "--calc", "--splash-pipe=5"}, folder, officeFiles} << true;
    // The nine files of its own take descriptors 0 to 8, so the workbook is descriptor 9.
    QTest::newRow("LibreOffice with the workbook open")
        << FakeProcess{"soffice.bin", userUid, {office, "--splash-pipe=5"}, folder, officeFiles + QStringList{workbook}}
        << true;
    QTest::newRow("LibreOffice with a document elsewhere open")
        << FakeProcess{"soffice.bin", userUid, {office}, folder, officeFiles + QStringList{elsewhere}} << false;
    // Here the Cyrillic letters and spaces of the path are percent-encoded and must be decoded
    // before the folder is compared. The next row's URL keeps its Cyrillic letters as they are.
    QTest::newRow("LibreOffice given the workbook's URL")
        << FakeProcess{"soffice.bin", userUid, {office, QUrl::fromLocalFile(workbook).toString(QUrl::FullyEncoded)}}
        << true;
    QTest::newRow("LibreOffice given a URL elsewhere")
        << FakeProcess{"soffice.bin", userUid, {office, QUrl::fromLocalFile(elsewhere).toString()}} << false;
    // The open files are those of the row that counts, workbook included; the arguments of an
    // automated, headless start make the difference.
    QTest::newRow("LibreOffice started for automation, the workbook open")
        << FakeProcess{"soffice.bin",
                       userUid,
                       {office, "-env:UserInstallation=file:///tmp/kpi-office-x/profile", "--headless", "--invisible",
                        "--accept=pipe,name=kpi-edit-3e43;urp;StarOffice.ComponentContext"},
                       folder,
                       officeFiles + QStringList{workbook}}
        << false;

    // Wine maps drive Z: to the root of the file system by default, so Z:\home\диспетчер\КПЭ is
    // the folder itself. The second row writes the drive in small letters and uses forward
    // slashes.
    const QString excel = QStringLiteral("C:\\Program Files\\Microsoft Office\\OFFICE11\\EXCEL.EXE");
    QTest::newRow("Excel under Wine on the workbook, through drive Z:")
        << FakeProcess{"EXCEL.EXE", userUid, {excel, "Z:\\home\\диспетчер\\КПЭ\\Формуляр по КПЭ доставки.xls"}} << true;
    QTest::newRow("Excel under Wine on a file elsewhere, through drive Z:")
        << FakeProcess{"EXCEL.EXE", userUid, {excel, "z:/home/диспетчер/Документы/план.xls"}} << false;
    QTest::newRow("Excel under Wine on another drive, which cannot be placed")
        << FakeProcess{"EXCEL.EXE", userUid, {excel, "D:\\Отчёты\\план.xls"}} << true;
    QTest::newRow("ONLYOFFICE without a file")
        << FakeProcess{"DesktopEditors", userUid, {"/opt/onlyoffice/desktopeditors/DesktopEditors"}} << true;

    // Its arguments, working folder and descriptors are all empty, so nothing places it elsewhere;
    // only the state Z tells that it no longer runs.
    QTest::newRow("a Gnumeric that has ended, its parent yet to collect it")
        << FakeProcess{"gnumeric", userUid, {}, "", {}, "Z (zombie)"} << false;

    QTest::newRow("another program on the workbook") << FakeProcess{"gedit", userUid, {"gedit", workbook}} << false;
    // The name comes from comm, here "bash". The first argument is whatever the starter chose to
    // pass and does not make a process a spreadsheet program.
    QTest::newRow("another program that names the workbook its program")
        << FakeProcess{"bash", userUid, {"gnumeric", workbook}} << false;
}

void TestPrograms::counts()
{
    QFETCH(FakeProcess, process);
    QFETCH(bool, counts);
    QTemporaryDir proc;
    QVERIFY(proc.isValid());
    QVERIFY(lay(proc.path(), 4242, process));
    // The whole list is compared, so a process that counts must be reported once and under its own
    // pid.
    QCOMPARE(kpi::guard::runningSpreadsheets(proc.path(), userUid, folder),
             counts ? std::vector<std::int64_t>{4242} : std::vector<std::int64_t>{});
}

// The whole table: the processes that count, by pid, and what is no process passed over.
void TestPrograms::table()
{
    QTemporaryDir proc;
    QVERIFY(proc.isValid());
    QVERIFY(lay(proc.path(), 31337, {"gnumeric", userUid, {"gnumeric", workbook}}));
    QVERIFY(lay(proc.path(), 977, {"soffice.bin", userUid, {office}, folder, officeFiles}));
    QVERIFY(lay(proc.path(), 1201, {"gnumeric", userUid, {"gnumeric", elsewhere}}));
    QVERIFY(lay(proc.path(), 1202, {"xterm", userUid, {"xterm"}}));
    QVERIFY(QDir(proc.path()).mkpath("sys/fs"));
    // /proc/self is a link to a process's folder. Followed as an entry of its own, it would report
    // 31337 twice.
    QVERIFY(link("31337", proc.path() + "/self"));
    QVERIFY(write(proc.path() + "/uptime", "1.0 2.0\n"));
    // The order is by number, not by text, in which "31337" would come before "977"; the processes
    // were also laid out in the other order.
    QCOMPARE(kpi::guard::runningSpreadsheets(proc.path(), userUid, folder), (std::vector<std::int64_t>{977, 31337}));
}

QTEST_GUILESS_MAIN(TestPrograms)
#include "test_programs.moc"
