// Saves that cannot succeed: the workbook folder read-only, the workbook file read-only, the
// disk full, another file under the dated name. Each ends with an error box (a number and a
// Russian text), the old workbook as it was, nothing half-written and nothing left running.
// The tests run as root, whom file modes do not stop: read-only is made with a read-only bind
// mount or the immutable attribute, a full disk with a small tmpfs; where the system allows
// neither, the case is skipped with the reason.
#include "fault_fixture.h"

#include "common/error.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

using namespace kpi;
using namespace kpi::test;

namespace {

constexpr int Trips = 3;

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// chattr on a file: true when it worked.
bool chattr(const QString& flag, const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("chattr"), {flag, path});
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

class TestSaveFailures : public QObject {
    Q_OBJECT

    // The run failed with number: one error box, the folder's files as they were.
    static void checkFailed(const FaultInstallation& inst, const ProgramRun& run, QList<int> numbers,
                            const FolderSnapshot& folder)
    {
        QVERIFY2(run.ended, qPrintable(run.stderrText));
        QCOMPARE(run.exitCode, 1);
        qInfo("error %d: %s", run.errorNumber(), qPrintable(run.errorText()));
        QVERIFY2(numbers.contains(run.errorNumber()), qPrintable(run.boxes.join(u'\n')));
        QVERIFY2(run.errorText().contains(QRegularExpression(QStringLiteral("[а-яА-Я]{4}"))),
                 qPrintable(run.errorText()));
        QVERIFY(!run.boxes.contains(QStringLiteral("beep")));
        const QStringList left = inst.leftovers(run.pid);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(u'\n')));
        QVERIFY2(folder.unchanged(), qPrintable(folder.changes()));
        QCOMPARE(QDir(inst.kpiDir()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
        QVERIFY2(inst.databaseChanges().isEmpty(), qPrintable(inst.databaseChanges()));
    }

private slots:
    void readOnlyFolder()
    {
        FaultInstallation inst;
        QVERIFY(inst.ok());
        inst.writeDatabase(planning(inst.kpiDir(), Trips));
        makeWorkbook(inst.kpiDir() + u'/' + olderName(), earlierRows(20));
        const QByteArray folder = QFile::encodeName(inst.kpiDir());
        if (::mount(folder.constData(), folder.constData(), nullptr, MS_BIND, nullptr) != 0)
            QSKIP(qPrintable(QStringLiteral("no bind mount here: ") + systemError()));
        const auto unmount = qScopeGuard([&] { ::umount2(folder.constData(), MNT_DETACH); });
        if (::mount(nullptr, folder.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            QSKIP(qPrintable(QStringLiteral("no read-only remount here: ") + systemError()));
        const FolderSnapshot before(inst.kpiDir());

        checkFailed(inst, inst.runDriver(), {err::PermissionDenied}, before);
    }

    // The file the run replaces (saved in place: its name shows the date) or deletes (saved
    // under the dated name) is immutable: the run stops before anything is opened, and says
    // that the workbook is read only.
    void readOnlyWorkbook_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("saved in place") << true;
        QTest::newRow("saved under the dated name") << false;
    }
    void readOnlyWorkbook()
    {
        QFETCH(bool, inPlace);
        FaultInstallation inst;
        QVERIFY(inst.ok());
        inst.writeDatabase(planning(inst.kpiDir(), Trips));
        const QString path = inst.kpiDir() + u'/' + (inPlace ? datedName() : olderName());
        makeWorkbook(path, earlierRows(20));
        if (!chattr(QStringLiteral("+i"), path)) QSKIP("chattr +i does not work on this file system");
        const auto mutableAgain = qScopeGuard([&] { chattr(QStringLiteral("-i"), path); });
        const FolderSnapshot before(inst.kpiDir());

        const ProgramRun run = inst.runDriver();
        checkFailed(inst, run, {err::PermissionDenied}, before);
        QVERIFY2(run.errorText().contains(path) && run.errorText().contains(QStringLiteral("только для чтения")),
                 qPrintable(run.errorText()));
    }

    // The workbook folder on a small file system: one that the old workbook nearly fills, or
    // one with room for the bytes but for no new file once the save's temporary folder and its
    // marker are made (four inodes: the folder's own, the workbook's and those two), so that
    // the spreadsheet's copy finds none. Either is told as the full disk it is, naming the
    // workbook.
    void diskFull_data()
    {
        QTest::addColumn<QString>("limit");  // the tmpfs's limit: "size" (the workbook's and 256 KiB) or its inodes
        QTest::newRow("no room for the bytes") << "size";
        QTest::newRow("no inode for the copy") << "nr_inodes=4";
    }
    void diskFull()
    {
        QFETCH(QString, limit);
        FaultInstallation inst;
        QVERIFY(inst.ok());
        inst.writeDatabase(planning(inst.kpiDir(), Trips));
        QTemporaryDir cache;
        const QString made = cache.path() + u'/' + olderName();
        makeWorkbook(made, earlierRows(3000));
        const qint64 size = QFileInfo(made).size();

        const QByteArray folder = QFile::encodeName(inst.kpiDir());
        const QByteArray options = limit == QLatin1String("size")
                                       ? QByteArrayLiteral("size=") + QByteArray::number(size + 256 * 1024)
                                       : limit.toLatin1() + QByteArrayLiteral(",size=64m");
        if (::mount("kpi-faults", folder.constData(), "tmpfs", 0, options.constData()) != 0)
            QSKIP(qPrintable(QStringLiteral("no tmpfs mount here: ") + systemError()));
        const auto unmount = qScopeGuard([&] { ::umount2(folder.constData(), MNT_DETACH); });
        QVERIFY(QFile::copy(made, inst.kpiDir() + u'/' + olderName()));
        const FolderSnapshot before(inst.kpiDir());

        // The spreadsheet's own write fails first; the failure is told as the full disk it is,
        // with the workbook's name, not the temporary copy's.
        const ProgramRun run = inst.runDriver();
        checkFailed(inst, run, {err::DiskFull}, before);
        QVERIFY2(run.errorText().contains(QStringLiteral("«%1»").arg(inst.kpiDir() + u'/' + datedName())),
                 qPrintable(run.errorText()));
        QVERIFY2(!run.errorText().contains(QStringLiteral(".kpi-save")), qPrintable(run.errorText()));
    }

    void otherFileUnderTheDatedName()
    {
        FaultInstallation inst;
        QVERIFY(inst.ok());
        inst.writeDatabase(planning(inst.kpiDir(), Trips));
        // The report date made again after a later day's run: the workbook named with the later
        // date is the one taken (the question about the two files answered Yes).
        makeWorkbook(inst.kpiDir() + u'/' + QStringLiteral("Формуляр по КПЭ доставки_22.12.2026.xls"), earlierRows(20));
        QFile other(inst.kpiDir() + u'/' + datedName());
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("чужой файл");
        other.close();
        const FolderSnapshot before(inst.kpiDir());

        checkFailed(inst, inst.runDriver(true), {err::FileExists}, before);
    }
};

QTEST_GUILESS_MAIN(TestSaveFailures)
#include "test_save_failures.moc"
