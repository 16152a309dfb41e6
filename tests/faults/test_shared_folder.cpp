// The workbook folder shared by the dispatchers of a group, with real local accounts: the real
// program runs as the dispatcher account (kpi-fault-driver, under strace where a run is held or
// cut short), another account of the group plants links and folders among the save's temporary
// folders, shares workbooks through the group and an ACL, and runs after the dispatcher.
// Needs root (useradd); without it every test is skipped with the reason.
#include "fault_fixture.h"
#include "file_acl.h"

#include "common/error.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace kpi;
using namespace kpi::test;

namespace {

constexpr int Trips = 3;
constexpr const char* NeedsRoot = "needs root: the test makes local accounts (useradd) and runs the program as them";

const QFile::Permissions Traversable =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Gives path (not a link's target) to uid:gid with mode; mode 0 leaves the mode.
void own(const QString& path, uid_t uid, gid_t gid, mode_t mode)
{
    const QByteArray p = QFile::encodeName(path);
    QCOMPARE(::lchown(p.constData(), uid, gid), 0);
    if (mode) QCOMPARE(::chmod(p.constData(), mode), 0);
}

struct stat statOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

// The hidden folders and links to folders in folder, by name.
QStringList hiddenFolders(const QString& folder)
{
    return QDir(folder).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Every file and folder below a folder, each file as it was (FolderSnapshot per folder).
class TreeSnapshot {
public:
    explicit TreeSnapshot(const QString& root)
    {
        for (const QString& folder : foldersBelow(root)) folders_.insert(folder, FolderSnapshot(folder));
    }
    QString changes() const
    {
        QStringList out;
        if (const QStringList now = foldersBelow(folders_.firstKey()); now != folders_.keys())
            out << QStringLiteral("folders now: %1").arg(now.join(QStringLiteral(", ")));
        for (auto it = folders_.begin(); it != folders_.end(); ++it)
            if (const QString c = it.value().changes(); !c.isEmpty()) out << it.key() + QStringLiteral(": ") + c;
        return out.join(QStringLiteral("; "));
    }

private:
    static QStringList foldersBelow(const QString& root)
    {
        QStringList out{root};
        for (const QString& sub :
             QDir(root).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name))
            out += foldersBelow(root + u'/' + sub);
        out.sort();
        return out;
    }
    QMap<QString, FolderSnapshot> folders_;
};

// What of a run as account is left: its processes, its LibreOffice's pipe sockets and profiles.
// Waits a while for them to go.
QStringList leftoversOf(const LocalAccount& account)
{
    const auto find = [&] {
        QStringList found;
        for (const QFileInfo& p : QDir(QStringLiteral("/proc")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (p.fileName().toLongLong() > 0 && p.ownerId() == account.uid)
                found << QStringLiteral("process %1").arg(p.fileName());
        found += QDir(QStringLiteral("/tmp"))
                     .entryList({QStringLiteral("OSL_PIPE_%1_*").arg(account.uid)}, QDir::System | QDir::AllEntries);
        found += QDir(account.home + QStringLiteral("/tmp")).entryList({QStringLiteral("kpi-office-*")}, QDir::Dirs);
        return found;
    };
    QDeadlineTimer deadline(60000);
    QStringList left = find();
    while (!left.isEmpty() && !deadline.hasExpired()) {
        QThread::msleep(50);
        left = find();
    }
    return left;
}

// The driver as account under strace with the given options; the caller waits for it.
void startTraced(QProcess& program, const FaultInstallation& inst, const LocalAccount& account, QStringList options)
{
    program.setProcessEnvironment(FaultInstallation::environmentOf(account));
    program.setWorkingDirectory(account.home);
    program.start(QStandardPaths::findExecutable(QStringLiteral("strace")),
                  QStringList{"-u", account.name, "-f", "-qqq", "-e", "signal=none"} + options +
                      QStringList{inst.driver()});
}

ProgramRun endOf(QProcess& program)
{
    ProgramRun run;
    run.ended = program.waitForFinished(180000) && program.exitStatus() == QProcess::NormalExit;
    run.exitCode = run.ended ? program.exitCode() : -1;
    run.boxes = QString::fromUtf8(program.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    run.stderrText = QString::fromLocal8Bit(program.readAllStandardError());
    return run;
}

}  // namespace

class TestSharedFolder : public QObject {
    Q_OBJECT

    QTemporaryDir cache_;
    QString oldWorkbook_;
    QTemporaryDir homes_{QStringLiteral("/tmp/kpi-save-XXXXXX")};  // reachable by the accounts
    std::optional<LocalGroup> staff_;                              // the dispatchers' group
    std::optional<LocalAccount> dispatcher_, colleague_, third_;   // dispatcher, colleague: in staff
    int folders_ = 0;

    // A new folder owned by root and the dispatchers' group with mode, below homes_.
    QString sharedFolder(mode_t mode)
    {
        const QString folder = homes_.path() + QStringLiteral("/shared-%1").arg(++folders_);
        if (!QDir().mkpath(folder)) return {};
        own(folder, 0, staff_->gid, mode);
        return folder;
    }

    // An installation whose database names folder, open to every account.
    static void install(FaultInstallation& inst, const QString& folder)
    {
        QVERIFY(inst.ok());
        inst.writeDatabase(planning(folder, Trips));
        QVERIFY2(inst.openToAllAccounts(), "a folder above the installation is closed to other users");
    }

    // The old workbook under the day before's name in folder, of owner:group with mode.
    QString putWorkbook(const QString& folder, const LocalAccount& owner, mode_t mode)
    {
        const QString path = folder + u'/' + olderName();
        if (!QFile::copy(oldWorkbook_, path)) return {};
        own(path, owner.uid, staff_->gid, mode);
        return path;
    }

    // A run that saved the report under the dated name in folder.
    static void checkSaved(const ProgramRun& run, const QString& folder)
    {
        QVERIFY2(run.ended, qPrintable(run.stderrText));
        QCOMPARE(run.boxes, QStringList({notOpenedLine(folder + u'/' + datedName()), QStringLiteral("beep")}));
        QCOMPARE(run.exitCode, 0);
        const XlsRows rows = readRows(folder + u'/' + datedName());
        QVERIFY2(rows.ok, qPrintable(rows.error));
        QCOMPARE(rows.dates.value(reportSerial()), Trips);
    }

private slots:
    void initTestCase()
    {
        oldWorkbook_ = cache_.path() + u'/' + olderName();
        makeWorkbook(oldWorkbook_, earlierRows(20));
        if (geteuid() != 0) return;
        QVERIFY(QFile::setPermissions(homes_.path(), Traversable));
        staff_.emplace(QStringLiteral("kpi-save-staff"));
        QVERIFY2(staff_->gid != 0, "groupadd failed");
        dispatcher_.emplace(QStringLiteral("kpi-save-disp"), homes_.path(), QStringList{"-G", staff_->name});
        colleague_.emplace(QStringLiteral("kpi-save-other"), homes_.path(), QStringList{"-G", staff_->name});
        third_.emplace(QStringLiteral("kpi-save-third"), homes_.path(), QStringList());
        QVERIFY2(dispatcher_->uid != 0 && colleague_->uid != 0 && third_->uid != 0, "useradd failed");
    }

    void cleanupTestCase()
    {
        third_.reset();
        colleague_.reset();
        dispatcher_.reset();
        staff_.reset();
    }

    // The colleague plants, among the save's temporary folders, a link to a folder of the
    // dispatcher's and a folder of its own; the dispatcher has a folder of that name of its own
    // without the save's marker, and one that a save cut short (killed at the exchange) left.
    // The dispatcher's run removes only the last; every file of the others stays as it was.
    void othersEntriesAmongTemporaryFolders_data()
    {
        QTest::addColumn<int>("folderMode");
        QTest::newRow("group folder") << 0775;
        QTest::newRow("group folder with the sticky bit") << 01775;
    }
    void othersEntriesAmongTemporaryFolders()
    {
        QFETCH(int, folderMode);
        if (!dispatcher_) QSKIP(NeedsRoot);
        const LocalAccount &disp = *dispatcher_, &other = *colleague_;
        const QString folder = sharedFolder(mode_t(folderMode));
        FaultInstallation inst;
        install(inst, folder);
        const QString workbook = putWorkbook(folder, disp, 0664);
        QVERIFY(!workbook.isEmpty());

        // A save cut short: killed as it would exchange the workbook's content.
        const QString renames = QStringLiteral("rename,renameat,renameat2");
        QProcess killed;
        startTraced(
            killed, inst, disp,
            {"-o", "/dev/null", "-P", workbook, "-e", "trace=" + renames, "-e", "inject=" + renames + ":signal=KILL"});
        QVERIFY(killed.waitForFinished(180000));
        QCOMPARE(leftoversOf(disp), QStringList());
        const QStringList stale = hiddenFolders(folder);
        QCOMPARE(stale.size(), 1);

        // The dispatcher's documents, which a link in the folder points to.
        const QString docs = disp.home + QStringLiteral("/docs");
        QVERIFY(QDir().mkpath(docs + QStringLiteral("/letters")));
        put(docs + QStringLiteral("/plan.txt"), "the dispatcher's plan");
        put(docs + QStringLiteral("/letters/letter.odt"), "a letter");
        for (const QString& path : {docs, docs + QStringLiteral("/letters"), docs + QStringLiteral("/plan.txt"),
                                    docs + QStringLiteral("/letters/letter.odt")})
            own(path, disp.uid, disp.gid, 0);
        const QString link = folder + QStringLiteral("/.kpi-save-AAAAAA");
        const QString othersFolder = folder + QStringLiteral("/.kpi-save-BBBBBB");
        QCOMPARE(other.as([&] {
            if (::symlink(QFile::encodeName(docs).constData(), QFile::encodeName(link).constData()) != 0 ||
                ::mkdir(QFile::encodeName(othersFolder).constData(), 0777) != 0 ||
                ::chmod(QFile::encodeName(othersFolder).constData(), 0777) != 0)
                return errno;
            const int fd = ::open(QFile::encodeName(othersFolder + QStringLiteral("/theirs.txt")).constData(),
                                  O_WRONLY | O_CREAT | O_EXCL, 0666);
            return fd >= 0 && ::write(fd, "theirs", 6) == 6 && ::fchmod(fd, 0666) == 0 ? 0 : errno;
        }),
                 0);
        const QString ownFolder = folder + QStringLiteral("/.kpi-save-CCCCCC");
        QVERIFY(QDir().mkpath(ownFolder));
        put(ownFolder + QStringLiteral("/mine.txt"), "the dispatcher's own");
        own(ownFolder, disp.uid, disp.gid, 0700);
        own(ownFolder + QStringLiteral("/mine.txt"), disp.uid, disp.gid, 0600);
        const TreeSnapshot docsBefore(docs), othersBefore(othersFolder), ownBefore(ownFolder);

        checkSaved(inst.runDriverAs(disp), folder);
        QCOMPARE(leftoversOf(disp), QStringList());

        QVERIFY2(docsBefore.changes().isEmpty(), qPrintable(docsBefore.changes()));
        QVERIFY2(othersBefore.changes().isEmpty(), qPrintable(othersBefore.changes()));
        QVERIFY2(ownBefore.changes().isEmpty(), qPrintable(ownBefore.changes()));
        QCOMPARE(QFileInfo(link).symLinkTarget(), docs);
        QCOMPARE(hiddenFolders(folder), QStringList({".kpi-save-AAAAAA", ".kpi-save-BBBBBB", ".kpi-save-CCCCCC"}));
        QCOMPARE(FolderSnapshot::names(folder), QStringList{datedName()});
        QVERIFY2(inst.databaseChanges().isEmpty(), qPrintable(inst.databaseChanges()));
    }

    // Two runs of the dispatcher on one folder at once: the first held by strace at the exchange
    // that would put its new content under the workbook's name, the second run from start to
    // end meanwhile. The second leaves the first one's temporary folder alone and saves; the
    // first then finds the dated name taken and says so, and the second's workbook stays.
    void twoRunsAtOnce()
    {
        if (!dispatcher_) QSKIP(NeedsRoot);
        const LocalAccount& disp = *dispatcher_;
        const QString folder = sharedFolder(0775);
        FaultInstallation inst;
        install(inst, folder);
        const QString workbook = putWorkbook(folder, disp, 0664);
        QVERIFY(!workbook.isEmpty());

        const QString trace = cache_.path() + QStringLiteral("/held-trace");
        QFile::remove(trace);
        const QString renames = QStringLiteral("rename,renameat,renameat2");
        QProcess first;
        startTraced(first, inst, disp,
                    {"-o", trace, "-P", workbook, "-e", "trace=" + renames, "-e",
                     QStringLiteral("inject=%1:delay_enter=%2:when=1").arg(renames).arg(40 * 1000 * 1000)});
        QVERIFY(first.waitForStarted());
        const auto stop = qScopeGuard([&] {
            first.kill();
            first.waitForFinished();
        });
        const auto held = [&] {
            const QByteArray text = bytesOf(trace);
            return text.contains("RENAME_EXCHANGE") && !text.contains("(DELAYED)");
        };
        QDeadlineTimer deadline(180000);
        while (!held() && first.state() == QProcess::Running && !deadline.hasExpired()) QThread::msleep(20);
        QVERIFY2(held(), qPrintable(QString::fromUtf8(first.readAllStandardOutput() + bytesOf(trace))));
        const QStringList firstsFolder = hiddenFolders(folder);
        QCOMPARE(firstsFolder.size(), 1);
        const FolderSnapshot firstsCopy(folder + u'/' + firstsFolder.first());

        const ProgramRun second = inst.runDriverAs(disp);
        QVERIFY2(held(), "the first run went on before the second was done");
        QVERIFY2(firstsCopy.changes().isEmpty(), qPrintable(firstsCopy.changes()));
        checkSaved(second, folder);
        const FileSnapshot secondsWorkbook(folder + u'/' + datedName());

        const ProgramRun firstRun = endOf(first);
        qInfo("the first run: %s", qPrintable(firstRun.boxes.join(QStringLiteral(" | "))));
        QCOMPARE(firstRun.exitCode, 1);
        QCOMPARE(firstRun.errorNumber(), int(err::FileExists));
        QVERIFY2(firstRun.errorText().contains(datedName()), qPrintable(firstRun.errorText()));
        QVERIFY2(secondsWorkbook.unchanged(), qPrintable(secondsWorkbook.changes()));
        QCOMPARE(FolderSnapshot::names(folder), QStringList{datedName()});
        QCOMPARE(hiddenFolders(folder), QStringList());
        QCOMPARE(leftoversOf(disp), QStringList());
    }

    // A workbook shared through the group and an ACL (another user of the group owns it, a
    // third user may write it by an ACL entry, and it has the setgid bit): the dispatcher's
    // saved workbook keeps the group, the ACL entry and the permissions, without the setgid bit;
    // the third user can read it and the colleague can make the next run.
    void groupAndAclKept()
    {
        if (!dispatcher_) QSKIP(NeedsRoot);
        const LocalAccount &disp = *dispatcher_, &other = *colleague_, &third = *third_;
        const QString folder = sharedFolder(0775);
        FaultInstallation inst;
        install(inst, folder);
        const QString workbook = putWorkbook(folder, other, 0660);
        QVERIFY(!workbook.isEmpty());
        QCOMPARE(runCommand(QStringLiteral("setfacl"), {"-m", "u:" + third.name + ":rw", workbook}), 0);
        own(workbook, other.uid, staff_->gid, 02660);
        const QString thirdsEntry = QStringLiteral("user:%1:rw-").arg(third.name);
        QVERIFY2(aclOf(workbook).contains(thirdsEntry), qPrintable(aclOf(workbook)));

        checkSaved(inst.runDriverAs(disp), folder);
        QCOMPARE(leftoversOf(disp), QStringList());
        const QString saved = folder + u'/' + datedName();
        const struct stat st = statOf(saved);
        QCOMPARE(st.st_uid, disp.uid);
        QCOMPARE(st.st_gid, staff_->gid);
        QCOMPARE(QString::number(st.st_mode & 07777, 8), QStringLiteral("660"));
        QVERIFY2(aclOf(saved).contains(thirdsEntry), qPrintable(aclOf(saved)));
        QCOMPARE(third.as([&] {
            const int fd = ::open(QFile::encodeName(saved).constData(), O_RDONLY);
            return fd >= 0 ? 0 : errno;
        }),
                 0);

        // The colleague's run replaces the dated workbook in place.
        checkSaved(inst.runDriverAs(other), folder);
        QCOMPARE(leftoversOf(other), QStringList());
        QCOMPARE(statOf(saved).st_gid, staff_->gid);
        QVERIFY2(aclOf(saved).contains(thirdsEntry), qPrintable(aclOf(saved)));
        QCOMPARE(FolderSnapshot::names(folder), QStringList{datedName()});
    }

    // A workbook the dispatcher cannot read or cannot replace: a message that says there is no
    // access and names the workbook, before LibreOffice is started; the folder as it was.
    void noAccess_data()
    {
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<bool>("othersWorkbook");  // else the dispatcher's
        QTest::addColumn<int>("workbookMode");
        QTest::newRow("workbook the dispatcher cannot read") << 0775 << true << 0600;
        QTest::newRow("folder the dispatcher cannot write") << 0755 << false << 0664;
        QTest::newRow("read-only workbook") << 0775 << false << 0444;
        QTest::newRow("another's workbook in a folder with the sticky bit") << 01775 << true << 0664;
    }
    void noAccess()
    {
        QFETCH(int, folderMode);
        QFETCH(bool, othersWorkbook);
        QFETCH(int, workbookMode);
        if (!dispatcher_) QSKIP(NeedsRoot);
        const LocalAccount& disp = *dispatcher_;
        const QString folder = sharedFolder(mode_t(folderMode));
        FaultInstallation inst;
        install(inst, folder);
        const QString workbook = putWorkbook(folder, othersWorkbook ? *colleague_ : disp, mode_t(workbookMode));
        QVERIFY(!workbook.isEmpty());
        const TreeSnapshot before(folder);

        // Every program the run starts.
        const QString trace = cache_.path() + QStringLiteral("/exec-trace");
        QFile::remove(trace);
        QProcess program;
        startTraced(program, inst, disp, {"-o", trace, "-e", "trace=execve"});
        const ProgramRun run = endOf(program);
        qInfo("%s", qPrintable(run.boxes.join(QStringLiteral(" | "))));
        QVERIFY2(run.ended, qPrintable(run.stderrText));
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.boxes.size(), 1);
        QCOMPARE(run.errorNumber(), int(err::PermissionDenied));
        QVERIFY2(run.errorText().contains(QStringLiteral("нет доступа")) && run.errorText().contains(workbook),
                 qPrintable(run.errorText()));
        const QByteArray started = bytesOf(trace);
        QVERIFY2(started.contains("kpi-jetread"), started.constData());  // the trace saw the run's programs
        QVERIFY2(!started.contains("soffice"), started.constData());
        QVERIFY2(before.changes().isEmpty(), qPrintable(before.changes()));
        QCOMPARE(leftoversOf(disp), QStringList());
        QVERIFY2(inst.databaseChanges().isEmpty(), qPrintable(inst.databaseChanges()));
    }
};

QTEST_GUILESS_MAIN(TestSharedFolder)
#include "test_shared_folder.moc"
