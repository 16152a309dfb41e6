// The workbook held by another program. Lock files beside it as LibreOffice 7.4 and Excel write
// them, and a real visible LibreOffice on a private Xvfb holding it: a held workbook stops the run
// before the private application starts, with a message naming who holds it and the lock file,
// and the folder stays byte for byte as it was. A lock of our own user on this host whose
// LibreOffice no longer runs is stale: the run removes it and goes on.
#include "common/error.h"
#include "office/start_application.h"
#include "office_test_support.h"
#include "report/report_run.h"
#include "report/workbook_lock.h"
#include "run_fixture.h"
#include "users_office.h"
#include "report/new_workbook.h"
#include "xvfb_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTest>
#include <QThread>

#include <pwd.h>
#include <unistd.h>

using namespace kpi;
using namespace kpi::test;
using kpi::report::OfficeLock;
using kpi::report::ReportRun;

namespace {

const QString Stem = QStringLiteral("Формуляр по КПЭ доставки");
const QString WorkbookName = Stem + QStringLiteral(".xls");
const QDate Day(2026, 12, 21);
const QString DatedName = Stem + QStringLiteral("_21.12.2026.xls");
const QString ExcelUser = QStringLiteral("Иванова А.С.");

QString ourUser()
{
    return QString::fromLocal8Bit(::getpwuid(::getuid())->pw_name);
}

QString ourHost()
{
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return QString::fromLocal8Bit(host);
}

// A lock file as LibreOffice writes it (measured): the LibreOffice user name, the system user,
// the host, the time, the profile URL.
QByteArray officeLock(const QString& userName, const QString& user, const QString& host, const QString& profileUrl)
{
    return QStringLiteral("%1,%2,%3,23.12.2026 17:13,%4;").arg(userName, user, host, profileUrl).toUtf8();
}

// An owner file in the published layout: the name's length, the name in windows-1251, spaces up
// to utf16At, the length again as 16 bits and the name in UTF-16LE, spaces up to size bytes.
QByteArray ownerFile(const QString& user, int utf16At, int size)
{
    QByteArray out(size, ' ');
    QStringEncoder cp1251("windows-1251");
    const QByteArray eightBit = cp1251(user);
    out[0] = char(user.size());
    out.replace(1, eightBit.size(), eightBit);
    out[utf16At] = char(user.size());
    out[utf16At + 1] = 0;
    for (int i = 0; i < user.size(); ++i) {
        out[utf16At + 2 + 2 * i] = char(user[i].unicode() & 0xFF);
        out[utf16At + 3 + 2 * i] = char(user[i].unicode() >> 8);
    }
    return out;
}

void put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// One trip, so that a run that goes on writes a row.
Planning planning()
{
    Planning p;
    p.reportDate = serialOf(Day);
    Trip t;
    t.tanker = QStringLiteral("T10");
    t.shift = std::int64_t(1);
    t.station = QStringLiteral("SINGLE");
    t.time = serialOf(Day) + 0.3;
    t.drops = std::int64_t(1);
    t.stations[0] = QStringLiteral("SINGLE");
    t.products[0] = QStringLiteral("АИ-92");
    p.trips.push_back(t);
    return p;
}

}  // namespace

class TestWorkbookLock : public QObject {
    Q_OBJECT

    std::unique_ptr<OfficeSandbox> sandbox_;
    QTemporaryDir base_;

    // An installation whose workbook folder holds the workbook and nothing else.
    static void prepare(Installation& inst, const QString& baseWorkbook)
    {
        inst.writeDatabase(planning());
        QVERIFY(QFile::copy(baseWorkbook, inst.kpiDir() + u'/' + WorkbookName));
    }
    QString baseWorkbook() const { return base_.path() + u'/' + WorkbookName; }

    static std::unique_ptr<ReportRun> runOf(Installation& inst)
    {
        return std::make_unique<ReportRun>(inst.programDir(), inst.messages, inst.guard, inst.window,
                                           countingStart(inst.applications));
    }

    // The run stops with PermissionDenied and a text holding every part; nothing is started
    // and the folder is as it was.
    static void checkHeld(Installation& inst, const QStringList& parts)
    {
        const FolderSnapshot before(inst.kpiDir());
        int number = 0;
        QString text;
        try {
            runOf(inst)->run();
        } catch (const Error& e) {
            number = e.number();
            text = e.text();
        }
        qInfo("%d: %s", number, qPrintable(text));
        QCOMPARE(number, int(err::PermissionDenied));
        for (const QString& part : parts) QVERIFY2(text.contains(part), qPrintable(part));
        QCOMPARE(inst.applications.started, 0);
        QVERIFY2(before.unchanged(), qPrintable(before.changes()));
        QVERIFY(inst.databaseUnchanged());
    }

    // The run goes on to the saved workbook, which is then the folder's only file.
    static void checkSaved(Installation& inst)
    {
        runOf(inst)->run();
        QCOMPARE(inst.applications.started, 1);
        QCOMPARE(inst.messages.shown.back().kind, ShownBox::Kind::Beep);
        QCOMPARE(inst.files(inst.kpiDir()), QStringList{DatedName});
    }

private slots:
    void initTestCase()
    {
        sandbox_ = std::make_unique<OfficeSandbox>();
        const auto app = workbook::startApplication();
        report::createWorkbook(*app, base_.path(), Day);
        app->quit();
        QVERIFY(QFile::exists(baseWorkbook()));
    }

    void cleanupTestCase()
    {
        QCOMPARE(sandbox_->waitForNoLeftovers(), QStringList());
        sandbox_.reset();
    }

    // Lock files as measured from LibreOffice 7.4, and damaged ones.
    void officeLockFields_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("fields");  // empty: not a lock file
        QTest::newRow("no LibreOffice user name")
            << QByteArray(",root,vm,23.12.2026 17:13,file:///tmp/lockmeas/prof;")
            << QStringList{"", "root", "vm", "23.12.2026 17:13", "file:///tmp/lockmeas/prof"};
        QTest::newRow("escaped characters in the name")
            << QByteArray("Иван\\,Ив\\; Петров\\\\,root,vm,23.12.2026 17:17,file:///tmp/h/.config/libreoffice/4;")
            << QStringList{"Иван,Ив; Петров\\", "root", "vm", "23.12.2026 17:17",
                           "file:///tmp/h/.config/libreoffice/4"};
        QTest::newRow("empty") << QByteArray() << QStringList{};
        QTest::newRow("a field missing") << QByteArray(",root,vm,file:///p;") << QStringList{};
        QTest::newRow("cut short") << QByteArray(",root,vm,23.12.2026 17:13,file:///tmp/lockm") << QStringList{};
        QTest::newRow("a field too many") << QByteArray(",root,vm,t,file:///p,x;") << QStringList{};
        QTest::newRow("a broken escape") << QByteArray("\\x,root,vm,t,file:///p;") << QStringList{};
    }
    void officeLockFields()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, fields);
        const std::optional<OfficeLock> lock = report::parseOfficeLock(content);
        QCOMPARE(lock.has_value(), !fields.isEmpty());
        if (lock)
            QCOMPARE((QStringList{lock->userName, lock->systemUser, lock->host, lock->time, lock->profileUrl}), fields);
    }

    void excelOwnerName_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("user");
        QTest::newRow("Excel's layout") << ownerFile(ExcelUser, 55, 165) << ExcelUser;
        QTest::newRow("Word's layout") << ownerFile(ExcelUser, 54, 162) << ExcelUser;
        QTest::newRow("the 8-bit name only") << ownerFile(ExcelUser, 55, 165).left(40) << ExcelUser;
        QTest::newRow("cut inside the name") << ownerFile(ExcelUser, 55, 165).left(5) << "";
        QTest::newRow("empty") << QByteArray() << "";
        QTest::newRow("no name") << QByteArray(165, '\0') << "";
    }
    void excelOwnerName()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, user);
        QCOMPARE(report::excelOwner(content), user);
    }

    // Lock files that stop the run whatever runs here: the user and host they name, or what
    // cannot be known, are told, with the lock file.
    void heldWorkbook_data()
    {
        QTest::addColumn<QString>("lockName");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("told");
        const QString officeLockName = QStringLiteral(".~lock.") + WorkbookName + u'#';
        const QString profile = QStringLiteral("file:///home/ivanov/.config/libreoffice/4");
        QTest::newRow("LibreOffice on another host")
            << officeLockName << officeLock({}, ourUser(), QStringLiteral("buh-03"), profile)
            << QStringList{ourUser(), "buh-03"};
        QTest::newRow("LibreOffice of another user")
            << officeLockName << officeLock(QStringLiteral("Иван Петров"), QStringLiteral("ivanov"), ourHost(), profile)
            << QStringList{"Иван Петров (ivanov)", ourHost()};
        QTest::newRow("a LibreOffice lock that cannot be read")
            << officeLockName << QByteArray("\x01\x02") << QStringList{};
        QTest::newRow("Excel") << "~$" + WorkbookName << ownerFile(ExcelUser, 55, 165)
                               << QStringList{ExcelUser, "Excel"};
        QTest::newRow("Excel, the name shortened")
            << "~$" + WorkbookName.mid(2) << ownerFile(ExcelUser, 54, 162) << QStringList{ExcelUser, "Excel"};
        QTest::newRow("Excel, no name in the file") << "~$" + WorkbookName << QByteArray() << QStringList{"Excel"};
    }
    void heldWorkbook()
    {
        QFETCH(QString, lockName);
        QFETCH(QByteArray, content);
        QFETCH(QStringList, told);
        Installation inst;
        prepare(inst, baseWorkbook());
        const QString lockPath = inst.kpiDir() + u'/' + lockName;
        put(lockPath, content);
        checkHeld(inst, told << inst.kpiDir() + u'/' + WorkbookName << lockPath);
    }

    // A lock of our user on this host whose profile no LibreOffice runs on.
    void staleOwnLock()
    {
        Installation inst;
        prepare(inst, baseWorkbook());
        QTemporaryDir profile;
        put(inst.kpiDir() + QStringLiteral("/.~lock.") + WorkbookName + u'#',
            officeLock({}, ourUser(), ourHost(), QUrl::fromLocalFile(profile.path()).toString()));
        checkSaved(inst);
    }

    // The user's own LibreOffice has the workbook open: the run stops. Once that LibreOffice
    // is killed its lock is stale, and the next run removes it and saves.
    void openInUsersLibreOffice()
    {
        XvfbServer x;
        QVERIFY2(x.start(), qPrintable(x.errorString()));
        Installation inst;
        prepare(inst, baseWorkbook());
        const QString lockPath = inst.kpiDir() + QStringLiteral("/.~lock.") + WorkbookName + u'#';
        UsersOffice office;
        QVERIFY(office.open(x.environment(), inst.kpiDir() + u'/' + WorkbookName));
        // The lock file, once LibreOffice has written it whole.
        const auto readLock = [&] {
            QFile f(lockPath);
            return report::parseOfficeLock(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
        };
        const QDeadlineTimer deadline(120000);
        while (!readLock() && !deadline.hasExpired()) QThread::msleep(100);
        const std::optional<OfficeLock> lock = readLock();
        QVERIFY2(lock, "LibreOffice wrote no lock file");
        QCOMPARE(lock->profileUrl, QUrl::fromLocalFile(office.profile()).toString());

        checkHeld(inst, {ourUser(), ourHost(), lockPath});

        office.kill();
        QVERIFY(QFileInfo::exists(lockPath));
        checkSaved(inst);
    }
};

QTEST_GUILESS_MAIN(TestWorkbookLock)
#include "test_workbook_lock.moc"
