// The private LibreOffice is the user's alone: whoever reaches its pipe can run programs as the
// user; and what it makes for the whole machine stays open to every user's LibreOffice. Tested
// with real local accounts: a dispatcher whose umask is 002 and another user in the dispatcher's
// group, with sockets of real owners at the real paths, and with a first start as root on a
// machine where LibreOffice never ran.
#include "local_account.h"
#include "office_test_support.h"

#include "common/error.h"
#include "office/office_process.h"
#include "workbook/spreadsheet.h"
#include "office/start_application.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <functional>
#include <grp.h>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kpi::workbook;
using kpi::test::LocalAccount;

namespace {

// A temporary folder in /tmp, which the test's accounts can reach (TMPDIR is the sandbox's,
// which they cannot).
QString sharedTemplate()
{
    return QStringLiteral("/tmp/kpi-test-XXXXXX");
}

sockaddr_un addressOf(const QString& path)
{
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    qstrncpy(a.sun_path, QFile::encodeName(path).constData(), sizeof a.sun_path);
    return a;
}

// A listening socket at path, bound by owner (this process's user when null) with mode.
int listenAt(const QString& path, const LocalAccount* owner, mode_t mode)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un a = addressOf(path);
    const QByteArray name = QFile::encodeName(path);
    auto bindHere = [&] {
        return bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 && chmod(name.constData(), mode) == 0 &&
                       listen(fd, 8) == 0
                   ? 0
                   : errno;
    };
    if ((owner ? owner->as(bindHere) : bindHere()) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// 0 when a connection to the socket at path is accepted, else the errno value.
int connectTo(const QString& path)
{
    const sockaddr_un a = addressOf(path);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int rc = connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 ? 0 : errno;
    close(fd);
    return rc;
}

// Where LibreOffice makes its pipes' sockets, whatever TMPDIR says.
QString socketDir()
{
    return QStringLiteral("/tmp");
}

// The sockets LibreOffice has made for the user uid.
QStringList socketsOf(uid_t uid)
{
    QStringList found;
    const QString pattern = QStringLiteral("OSL_PIPE_%1_*").arg(uid);
    for (const QString& e : QDir(socketDir()).entryList({pattern}, QDir::System | QDir::AllEntries))
        found << socketDir() + u'/' + e;
    return found;
}

// The processes that run as the user uid.
QStringList processesOf(uid_t uid)
{
    QStringList found;
    for (const QFileInfo& p : QDir(QStringLiteral("/proc")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (p.fileName().toLongLong() > 0 && p.ownerId() == uid)
            found << QStringLiteral("process %1").arg(p.fileName());
    return found;
}

// "<owner's uid> <permissions in octal>" of what stands at path (a link itself, not its target).
QString modeText(const QString& path)
{
    struct stat st {};
    if (lstat(QFile::encodeName(path).constData(), &st) != 0) return QStringLiteral("missing");
    return QStringLiteral("%1 %2").arg(st.st_uid).arg(st.st_mode & 07777, 4, 8, QChar('0'));
}

// Starts program in process as the account, in its home (its temporary folder too), under umask mask.
void startAs(QProcess& process, const LocalAccount& account, mode_t mask, const QString& program,
             const QStringList& args = {})
{
    QProcessEnvironment env;
    env.insert("PATH", "/usr/bin:/bin");
    env.insert("LANG", "C.UTF-8");
    env.insert("HOME", account.home);
    env.insert("USER", account.name);
    env.insert("LOGNAME", account.name);
    env.insert("TMPDIR", account.home);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(account.home);
    process.setChildProcessModifier([&account, mask] {
        if (!account.become()) _exit(126);
        umask(mask);
    });
    process.start(program, args);
}

// LibreOffice's machine-wide extension cache: the folder uno_packages in it is made by the first
// start on the machine that may write there (root's), and every user's LibreOffice reads it at
// its start.
QString extensionCacheFolder()
{
    return QDir::cleanPath(QFileInfo(OfficeProcess::defaultExecutable()).dir().filePath("../share/uno_packages/cache"));
}

// The machine as LibreOffice finds it before its first start there, for this thread and what it
// starts from now on: an empty folder of the real one's mode (a tmpfs) mounted over the
// extension cache's folder, in a mount namespace of the thread's own. The machine's own cache,
// and the LibreOffices other programs start meanwhile, are left alone; unmounted at the end.
class FirstStartOnTheMachine {
public:
    FirstStartOnTheMachine() : folder_(QFile::encodeName(extensionCacheFolder()))
    {
        struct stat st {};
        if (stat(folder_.constData(), &st) != 0) return;
        const QByteArray options = "mode=" + QByteArray::number(st.st_mode & 07777, 8);
        mounted_ = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                   mount("kpi-test", folder_.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~FirstStartOnTheMachine()
    {
        if (mounted_) umount2(folder_.constData(), MNT_DETACH);
    }
    FirstStartOnTheMachine(const FirstStartOnTheMachine&) = delete;
    FirstStartOnTheMachine& operator=(const FirstStartOnTheMachine&) = delete;
    bool mounted() const { return mounted_; }

private:
    QByteArray folder_;
    bool mounted_ = false;
};

}  // namespace

class TestOfficeIsolation : public QObject {
    Q_OBJECT

    kpi::test::OfficeSandbox sandbox;
    QTemporaryDir homes{sharedTemplate()};
    std::optional<LocalAccount> dispatcher, other;  // other is in the dispatcher's group

    static constexpr const char* NeedsRoot = "needs root: the test makes local accounts (useradd) and acts as them";

private slots:
    void initTestCase()
    {
        if (geteuid() != 0) return;
        QVERIFY(QFile::setPermissions(homes.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                        QFile::ExeGroup | QFile::ExeOther));
        dispatcher.emplace("kpi-test-disp", homes.path(), QStringList());
        other.emplace("kpi-test-other", homes.path(), QStringList{"-G", "kpi-test-disp"});
        QVERIFY2(dispatcher->uid != 0 && other->uid != 0, "useradd failed");
        QVERIFY(std::find(other->groups.begin(), other->groups.end(), dispatcher->gid) != other->groups.end());
    }

    void cleanupTestCase()
    {
        other.reset();
        dispatcher.reset();
    }

    // A dispatcher with umask 002 starts the office: no one else may write to its sockets, its
    // profile is closed to the group, and the other user, a member of it, cannot connect. When it
    // is killed, the watchdog leaves nothing of it behind.
    void officeUnderUmask002IsClosedToOthers()
    {
        if (!dispatcher) QSKIP(NeedsRoot);
        const LocalAccount& disp = *dispatcher;
        const QString client = homes.filePath("office_client");
        QFile::remove(client);
        QVERIFY(QFile::copy(QStringLiteral(KPI_OFFICE_CLIENT), client));

        QProcess office;
        startAs(office, disp, 002, client);
        QVERIFY(office.waitForStarted());
        QVERIFY2(office.waitForReadyRead(120000), office.readAllStandardError().constData());
        QCOMPARE(office.readAllStandardOutput(), QByteArray("ready\n"));

        // The UNO pipe and LibreOffice's own single-instance pipe.
        const QStringList sockets = socketsOf(disp.uid);
        const QString pipe = sockets.filter("_kpi-office-").value(0);
        QVERIFY2(!pipe.isEmpty(), qPrintable(sockets.join(' ')));
        for (const QString& socket : sockets) {
            struct stat st {};
            QVERIFY(lstat(QFile::encodeName(socket).constData(), &st) == 0);
            QVERIFY2(S_ISSOCK(st.st_mode) && st.st_uid == disp.uid && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0,
                     qPrintable(socket + u' ' + modeText(socket)));
            QCOMPARE(other->as([&] { return connectTo(socket); }), EACCES);
        }
        QCOMPARE(disp.as([&] { return connectTo(pipe); }), 0);  // alive, and open to its owner

        const QStringList profiles = QDir(disp.home).entryList({"kpi-office-*"}, QDir::Dirs | QDir::Hidden);
        QCOMPARE(profiles.size(), 1);
        const QString profile = disp.home + u'/' + profiles.first();
        QCOMPARE(modeText(profile), QStringLiteral("%1 0700").arg(disp.uid));
        // Anyone can list the profile's folder: the pipe's name must not follow from its name.
        QVERIFY2(!pipe.contains(profiles.first().mid(QStringLiteral("kpi-office-").size())), qPrintable(pipe));

        office.terminate();
        QVERIFY(office.waitForFinished(30000));
        auto leftovers = [&] {
            return processesOf(disp.uid) + socketsOf(disp.uid) +
                   QDir(disp.home).entryList({"kpi-office-*"}, QDir::Dirs | QDir::Hidden);
        };
        QTRY_COMPARE_WITH_TIMEOUT(leftovers(), QStringList(), 60000);
    }

    // An administrator tries the tool as root on a machine where LibreOffice never ran: the
    // office's first start makes the machine-wide extension cache with the mode root's usual
    // umask gives LibreOffice's own start, and another user's LibreOffice starts afterwards
    // (one that cannot read the cache aborts).
    void firstStartAsRootLeavesLibreOfficeToOthers()
    {
        if (!dispatcher) QSKIP(NeedsRoot);
        FirstStartOnTheMachine fresh;
        QVERIFY2(fresh.mounted(), strerror(errno));
        const QString cache = extensionCacheFolder() + QStringLiteral("/uno_packages");
        QCOMPARE(modeText(cache), QStringLiteral("missing"));
        {
            const mode_t old = umask(022);
            auto restore = qScopeGuard([old] { umask(old); });
            auto app = startApplication();
            app->quit();
        }
        QCOMPARE(modeText(cache), QStringLiteral("0 0755"));

        // The other user turns a text table into a workbook with a LibreOffice of their own.
        const LocalAccount& user = *other;
        const QString table = user.home + QStringLiteral("/table.csv");
        {
            QFile f(table);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("a,b\n1,2\n");
            f.close();
            QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        }
        QProcess office;
        const QString profile = QUrl::fromLocalFile(user.home + QStringLiteral("/profile")).toString();
        startAs(office, user, 022, OfficeProcess::defaultExecutable(),
                {"-env:UserInstallation=" + profile, "--headless", "--norestore", "--convert-to", "xls", "--outdir",
                 user.home, table});
        QVERIFY(office.waitForFinished(90000));
        QVERIFY2(office.exitStatus() == QProcess::NormalExit && office.exitCode() == 0,
                 office.readAllStandardError().constData());
        QVERIFY(QFile::exists(user.home + QStringLiteral("/table.xls")));
    }

    // Only a socket of our own that no one else may use counts as our pipe.
    void onlyOwnClosedSocketIsOurs_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("expected");
        QTest::newRow("our socket, 0700") << "own 0700" << int(PipeSocket::Own);
        QTest::newRow("our socket, others may read (0755)") << "own 0755" << int(PipeSocket::Own);
        QTest::newRow("our socket, group may connect (0770)") << "own 0770" << int(PipeSocket::Foreign);
        QTest::newRow("our socket, others may connect (0702)") << "own 0702" << int(PipeSocket::Foreign);
        QTest::newRow("our socket, anyone may connect (0777)") << "own 0777" << int(PipeSocket::Foreign);
        QTest::newRow("another user's socket, 0700") << "other 0700" << int(PipeSocket::Foreign);
        QTest::newRow("a link to our socket") << "link" << int(PipeSocket::Foreign);
        QTest::newRow("a plain file of ours") << "file" << int(PipeSocket::Foreign);
        QTest::newRow("nothing") << "missing" << int(PipeSocket::Missing);
    }
    void onlyOwnClosedSocketIsOurs()
    {
        QFETCH(QString, kind);
        QFETCH(int, expected);
        if (kind.startsWith("other") && !dispatcher) QSKIP(NeedsRoot);
        QTemporaryDir dir(sharedTemplate());  // open to all, as /tmp is
        QVERIFY(chmod(QFile::encodeName(dir.path()).constData(), 01777) == 0);
        const QString path = dir.filePath("OSL_PIPE_kpi");
        int fd = -1;
        if (kind.startsWith("own") || kind.startsWith("other")) {
            const mode_t mode = kind.section(' ', 1).toUInt(nullptr, 8);
            fd = listenAt(path, kind.startsWith("other") ? &*other : nullptr, mode);
            QVERIFY(fd >= 0);
        } else if (kind == "link") {
            fd = listenAt(dir.filePath("real"), nullptr, 0700);
            QVERIFY(fd >= 0);
            QVERIFY(QFile::link(dir.filePath("real"), path));
        } else if (kind == "file") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        }
        QCOMPARE(int(pipeSocketAt(path)), expected);
        if (fd >= 0) close(fd);
    }

    // Something not ours where the office's pipe is to be: the start fails with 429 and
    // nothing connects to it. A stand-in for LibreOffice tells the test its pipe's name, as
    // the command line tells anyone; the test puts the socket there, as someone who read it would.
    void foreignSocketAtThePipeIsRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("another user's socket") << "other 0700";
        QTest::newRow("our socket, anyone may connect") << "own 0777";
        QTest::newRow("a link to our socket") << "link";
    }
    void foreignSocketAtThePipeIsRefused()
    {
        QFETCH(QString, kind);
        if (kind.startsWith("other") && !dispatcher) QSKIP(NeedsRoot);
        QTemporaryDir dir;
        const QString office = dir.filePath("soffice");
        const QString nameFile = dir.filePath("pipe-name");
        {
            QFile f(office);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("#!/bin/sh\n"
                    "for a; do case \"$a\" in --accept=pipe,name=*)\n"
                    "  n=${a#--accept=pipe,name=}; d=$(dirname \"$0\")\n"
                    "  echo \"${n%%;*}\" > \"$d/name.tmp\" && mv \"$d/name.tmp\" \"$d/pipe-name\";;\n"
                    "esac; done\n"
                    "exec sleep 600\n");
            f.close();
            QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }

        std::atomic<bool> done{false};
        QString planted;
        int listener = -1;
        int connections = 0;
        std::thread planter([&] {
            QString name;
            while (!done && name.isEmpty()) {
                QFile f(nameFile);
                if (f.open(QIODevice::ReadOnly))
                    name = QString::fromUtf8(f.readAll().trimmed());
                else
                    QThread::msleep(10);
            }
            if (name.isEmpty()) return;
            planted = QStringLiteral("%1/OSL_PIPE_%2_%3").arg(socketDir()).arg(getuid()).arg(name);
            if (kind == "link") {
                listener = listenAt(dir.filePath("real"), nullptr, 0700);
                QFile::link(dir.filePath("real"), planted);
            } else {
                listener = listenAt(planted, kind.startsWith("other") ? &*other : nullptr,
                                    kind.section(' ', 1).toUInt(nullptr, 8));
            }
            while (!done && listener >= 0) {
                pollfd p{listener, POLLIN, 0};
                if (poll(&p, 1, 20) == 1) {
                    close(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));  // hang up on it
                    ++connections;
                }
            }
        });

        QString text;
        int number = 0;
        try {
            startApplicationWith(office, {.start = 30});
        } catch (const kpi::Error& e) {
            number = e.number();
            text = e.text();
        }
        done = true;
        planter.join();
        if (listener >= 0) close(listener);
        QVERIFY2(listener >= 0, qPrintable("nothing planted at " + planted));
        QCOMPARE(connections, 0);
        QCOMPARE(number, kpi::err::CannotStartApplication);
        QVERIFY2(text.contains("канал связи " + planted), qPrintable(text));
        QCOMPARE(sandbox.waitForNoLeftovers(), QStringList());
        QFile::remove(planted);
    }

    // LibreOffice's umask is not the user's (it lacks write for the group): a workbook it saves
    // under a new name still gets the permissions the user's umask gives, as the user's other
    // programs' files do.
    void newWorkbookTakesTheUsersUmask_data()
    {
        QTest::addColumn<int>("userUmask");
        QTest::addColumn<int>("mode");
        QTest::newRow("002") << 002 << 0664;
        QTest::newRow("007") << 007 << 0660;
    }
    void newWorkbookTakesTheUsersUmask()
    {
        QFETCH(int, userUmask);
        QFETCH(int, mode);
        QTemporaryDir dir;
        const QString path = dir.filePath("Формуляр.xls");
        const mode_t old = umask(mode_t(userUmask));
        {
            auto app = startApplication();
            auto book = app->addWorkbook();
            book->firstSheet().setCell(1, 1, Cell::num(1));
            book->saveAs(path);
            app->quit();
        }
        umask(old);
        QCOMPARE(modeText(path), QStringLiteral("%1 %2").arg(getuid()).arg(mode, 4, 8, QChar('0')));
        const QJsonObject cell = kpi::test::cellOf(kpi::test::firstSheet(kpi::test::readXls(path)), "A1");
        QCOMPARE(cell.value("value").toDouble(), 1.0);
    }
};

QTEST_GUILESS_MAIN(TestOfficeIsolation)
#include "test_office_isolation.moc"
