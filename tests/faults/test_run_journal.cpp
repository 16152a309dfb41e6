// The line each run of the real program leaves in the system journal, as the journal's syslog
// socket receives it. The program runs in a mount namespace of its own whose /dev holds the
// machine's devices and, as /dev/log, a datagram socket of the test's; nothing of the machine's
// own /dev is changed. Needs root (CI runs as root).
#include "fault_fixture.h"

#include "common/error.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kpi;
using namespace kpi::test;

namespace {

// A syslog socket: the datagrams sent to it while it lives.
class SyslogSocket {
public:
    explicit SyslogSocket(const QString& path) : fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (fd_ < 0 || std::size_t(name.size()) >= sizeof(address.sun_path)) return;
        std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
        bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~SyslogSocket()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return bound_; }
    QList<QByteArray> received() const
    {
        QList<QByteArray> messages;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0) break;
            messages << QByteArray(buffer, int(n));
        }
        return messages;
    }

private:
    int fd_;
    bool bound_ = false;
};

// Runs the program with /dev rebuilt in a private mount namespace: every entry of the machine's
// /dev bound in again, and the test's socket as /dev/log.
const char* const PrivateDev = R"(set -e
mkdir -p "$KPI_TEST_DEV"
mount --rbind /dev "$KPI_TEST_DEV"
mount -t tmpfs -o mode=755 kpi-test-dev /dev
for entry in "$KPI_TEST_DEV"/* "$KPI_TEST_DEV"/.[!.]*; do
  [ -e "$entry" ] || [ -L "$entry" ] || continue
  name=${entry##*/}
  [ "$name" = log ] && continue
  if [ -L "$entry" ]; then cp -P "$entry" /dev/
  elif [ -d "$entry" ]; then mkdir "/dev/$name"; mount --rbind "$entry" "/dev/$name"
  else touch "/dev/$name"; mount --bind "$entry" "/dev/$name"; fi
done
touch /dev/log
mount --bind "$KPI_TEST_SYSLOG" /dev/log
exec "$@")";

}  // namespace

class TestRunJournal : public QObject {
    Q_OBJECT

private slots:
    void oneLinePerRun_data()
    {
        QTest::addColumn<bool>("folderThere");
        QTest::addColumn<int>("priority");  // LOG_USER with LOG_INFO (14) or LOG_ERR (11)
        QTest::addColumn<QStringList>("told");
        QTest::newRow("saved") << true << 14
                               << QStringList{"Формуляр сохранён: «%1/" + datedName() + "»", "папка «%1»",
                                              "дата отчёта 21.12.2026", "книга «%1/" + olderName() + "»",
                                              "правил её движок Excel 97-2003"};
        QTest::newRow("an error") << false << 11
                                  << QStringList{QStringLiteral("Ошибка %1: ").arg(err::PathNotFound), "папка «%1»"};
    }
    void oneLinePerRun()
    {
        if (::geteuid() != 0) QSKIP("a private mount namespace needs root");
        QFETCH(bool, folderThere);
        QFETCH(int, priority);
        QFETCH(QStringList, told);

        FaultInstallation inst;
        QVERIFY(inst.ok());
        inst.writeDatabase(planning(inst.kpiDir(), 3));
        if (folderThere)
            makeWorkbook(inst.kpiDir() + u'/' + olderName(), earlierRows(5));
        else
            QVERIFY(QDir(inst.kpiDir()).removeRecursively());

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        SyslogSocket journal(dir.filePath("log"));
        QVERIFY(journal.ok());
        qputenv("KPI_TEST_DEV", QFile::encodeName(dir.filePath("machine-dev")));
        qputenv("KPI_TEST_SYSLOG", QFile::encodeName(dir.filePath("log")));
        const ProgramRun run =
            inst.runDriverThrough({"unshare", "--mount", "--propagation", "private", "sh", "-c", PrivateDev, "sh"});
        QVERIFY2(run.ended, qPrintable(run.stderrText));
        QCOMPARE(run.exitCode, folderThere ? 0 : 1);

        const QList<QByteArray> lines = journal.received();
        QCOMPARE(lines.size(), 1);
        const QString line = QString::fromUtf8(lines.first());
        qInfo("%s", qPrintable(line));
        QVERIFY2(line.startsWith(QStringLiteral("<%1>").arg(priority)), qPrintable(line));
        QVERIFY2(line.contains(QStringLiteral(" kpi[%1]: ").arg(run.pid)), qPrintable(line));
        for (const QString& part : told)
            QVERIFY2(line.contains(part.arg(inst.kpiDir())), qPrintable(part.arg(inst.kpiDir())));
        QVERIFY2(line.contains(QRegularExpression(QStringLiteral("; \\d+\\.\\d\\d с$"))), qPrintable(line));
    }
};

QTEST_GUILESS_MAIN(TestRunJournal)
#include "test_run_journal.moc"
