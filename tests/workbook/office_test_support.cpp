#include "office_test_support.h"

#include "office/office_connection.h"

#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <csignal>
#include <unistd.h>

namespace kpi::test {

QJsonObject readXls(const QString& path)
{
    QProcess reader;
    reader.start(QStringLiteral(KPI_PYTHON3), {QStringLiteral(KPI_XLS_DUMP), path});
    if (!reader.waitForFinished(120000) || reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0) {
        qWarning("xls_dump failed on %s: %s", qPrintable(path), reader.readAllStandardError().constData());
        return {};
    }
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(reader.readAllStandardOutput(), &error);
    if (error.error != QJsonParseError::NoError) qWarning("xls_dump gave no JSON: %s", qPrintable(error.errorString()));
    return doc.object();
}

void writeWithXlwt(const QString& path, const QString& script)
{
    QProcess xlwt;
    xlwt.start(QStringLiteral(KPI_PYTHON3),
               {QStringLiteral("-c"), QStringLiteral("import sys, xlwt\n") + script, path});
    QVERIFY(xlwt.waitForFinished(60000));
    QVERIFY2(xlwt.exitStatus() == QProcess::NormalExit && xlwt.exitCode() == 0, xlwt.readAllStandardError());
}

QJsonObject firstSheet(const QJsonObject& dump)
{
    return dump.value(QStringLiteral("sheets")).toArray().first().toObject();
}

QJsonObject cellOf(const QJsonObject& sheet, const QString& name)
{
    return sheet.value(QStringLiteral("cells")).toObject().value(name).toObject();
}

void storeThroughOffice(const QString& source, const QString& target, const QString& filter, const QString& password)
{
    using namespace workbook::uno;
    OfficeConnection office(workbook::OfficeProcess::defaultExecutable(), {});
    office.calls()->call(
        QStringLiteral("storeThroughOffice"),
        [&] {
            Reference<css::frame::XComponentLoader> loader(office.desktop(), UNO_QUERY_THROW);
            const Reference<css::uno::XInterface> document =
                loader->loadComponentFromURL(fileUrl(source), ou("_blank"), 0, properties({{"Hidden", Any(true)}}));
            std::vector<std::pair<const char*, Any>> args{{"FilterName", Any(ou(filter))}, {"Overwrite", Any(true)}};
            if (!password.isEmpty()) args.emplace_back("Password", Any(ou(password)));
            Reference<css::frame::XStorable>(document, UNO_QUERY_THROW)->storeToURL(fileUrl(target), properties(args));
            Reference<css::util::XCloseable>(document, UNO_QUERY_THROW)->close(true);
        },
        CallKind::LoadOrSave);
}

OfficeSandbox::OfficeSandbox() : oldTmp_(qgetenv("TMPDIR"))
{
    qputenv("TMPDIR", QFile::encodeName(dir_.path()));
}

OfficeSandbox::~OfficeSandbox()
{
    if (oldTmp_.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", oldTmp_);
}

QList<qint64> OfficeSandbox::processes() const
{
    QList<qint64> found;
    const QByteArray mark = QFile::encodeName(dir_.path());
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        if (pid.toLongLong() <= 0 || pid.toLongLong() == QCoreApplication::applicationPid()) continue;
        for (const char* what : {"cmdline", "environ"}) {
            QFile f(QStringLiteral("/proc/%1/%2").arg(pid, QLatin1String(what)));
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains(mark)) {
                found << pid.toLongLong();
                break;
            }
        }
    }
    return found;
}

QStringList OfficeSandbox::leftovers(qint64 owner) const
{
    QStringList found;
    for (qint64 pid : processes()) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        comm.open(QIODevice::ReadOnly);
        found << QStringLiteral("process %1 (%2)").arg(pid).arg(QString::fromUtf8(comm.readAll().trimmed()));
    }
    const QStringList entries =
        QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& e : entries)
        if (e.startsWith(QLatin1String("kpi-office-"))) found << QStringLiteral("folder %1").arg(e);
    const QString socket = QStringLiteral("OSL_PIPE_%1_kpi-office-%2-*")
                               .arg(getuid())
                               .arg(owner ? owner : QCoreApplication::applicationPid());
    for (const QString& e : QDir(QStringLiteral("/tmp")).entryList({socket}, QDir::System | QDir::AllEntries))
        found << QStringLiteral("socket %1").arg(e);
    return found;
}

int OfficeSandbox::stopOffices() const
{
    int stopped = 0;
    for (qint64 pid : processes()) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "soffice.bin" &&
            ::kill(pid_t(pid), SIGSTOP) == 0)
            ++stopped;
    }
    return stopped;
}

QStringList OfficeSandbox::waitForNoLeftovers(qint64 owner) const
{
    QDeadlineTimer deadline(60000);
    QStringList left = leftovers(owner);
    while (!left.isEmpty() && !deadline.hasExpired()) {
        QThread::msleep(50);
        left = leftovers(owner);
    }
    return left;
}

}  // namespace kpi::test
