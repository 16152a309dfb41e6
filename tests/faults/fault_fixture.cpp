#include "fault_fixture.h"

#include "office/start_application.h"
#include "run_fixture.h"
#include "report/sheet_layout.h"
#include "report/new_workbook.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace kpi::test {

using jet::Field;
using workbook::Cell;

const QDate ReportDay(2026, 12, 21);

double reportSerial()
{
    return serialOf(ReportDay);
}
QString datedName()
{
    return report::layout::datedFileName(QStringLiteral("21.12.2026"));
}
QString olderName()
{
    return report::layout::datedFileName(QStringLiteral("20.12.2026"));
}

QString notOpenedLine(const QString& savedPath)
{
    return QStringLiteral("information\t") + notOpenedText(savedPath).replace(u'\n', QLatin1String("\\n"));
}

namespace {

Field txt(const char* s)
{
    return QString::fromUtf8(s);
}

Trip tripNumber(int n)
{
    Trip t;
    t.id = n;
    t.shift = std::int64_t(1 + n % 2);
    t.time = reportSerial() + (7 * 60 + n % 600) / 1440.0;
    if (n % 2) {
        t.tanker = txt("T10");
        t.station = txt("SINGLE");
        t.drops = std::int64_t(1);
        t.stations[0] = txt("SINGLE");
        t.products[0] = txt("АИ-92_3");
    } else {
        t.tanker = txt("T20");
        t.station = txt("A");
        t.drops = std::int64_t(2);
        t.stations = {txt("A"), txt("A"), txt("B")};
        t.products = {txt("ДТ"), txt("ДТ_1"), txt("АИ-95")};
    }
    return t;
}

}  // namespace

std::vector<jet::TableSpec> planning(const QString& workbookFolder, int trips)
{
    Planning p;
    p.reportDate = reportSerial();
    for (int n = 1; n <= trips; ++n) p.trips.push_back(tripNumber(n));
    std::vector<jet::TableSpec> tables = p.tables();
    // The settings as the planning program keeps them: texts.
    jet::TableSpec& nast = table(tables, "NAST");
    nast.columns[1].type = jet::ColumnType::Text;
    nast.rows = {{txt("URM"), txt("01")}, {txt("Formul"), workbookFolder}, {txt("Data"), txt("21.12.2026")}};
    return tables;
}

jet::TableSpec& table(std::vector<jet::TableSpec>& tables, const char* name)
{
    for (jet::TableSpec& t : tables)
        if (t.name == QLatin1String(name)) return t;
    qFatal("no table %s", name);
}

int ProgramRun::errorNumber() const
{
    for (const QString& line : boxes)
        if (line.startsWith(QLatin1String("error\t"))) return line.section(u'\t', 1, 1).toInt();
    return 0;
}

QString ProgramRun::errorText() const
{
    for (const QString& line : boxes)
        if (line.startsWith(QLatin1String("error\t"))) return line.section(u'\t', 2);
    return {};
}

FaultInstallation::FaultInstallation(bool withKpi)
{
    QDir root(dir_.path());
    for (const char* folder : {"Tools1", "DATA", "SYSTEM", "KPI"})
        if (!root.mkpath(QLatin1String(folder))) return;
    QStringList programs{QStringLiteral(KPI_FAULT_DRIVER), QStringLiteral(KPI_JETREAD)};
    if (withKpi) programs << QStringLiteral(KPI_PROGRAM);
    for (const QString& program : programs) {
        const QString copy = programDir() + u'/' + QFileInfo(program).fileName();
        if (!QFile::copy(program, copy) ||
            !QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return;
    }
    ok_ = true;
}

void FaultInstallation::writeDatabase(const std::vector<jet::TableSpec>& tables, jet::Format format)
{
    jet::writeDatabase(databasePath(), tables, format);
    database_ = FileSnapshot(databasePath());
}

void FaultInstallation::writeDatabaseBytes(const QByteArray& bytes)
{
    QFile f(databasePath());
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
    f.close();
    database_ = FileSnapshot(databasePath());
}

QProcessEnvironment FaultInstallation::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();  // TMPDIR: the sandbox
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("ru_RU.UTF-8"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("DISPLAY"));
    return env;
}

QProcessEnvironment FaultInstallation::environmentOn(const QString& display) const
{
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

void FaultInstallation::startDriver(QProcess& process, bool yes) const
{
    process.setProcessEnvironment(environment());
    process.setWorkingDirectory(root());
    process.start(driver(), yes ? QStringList{QStringLiteral("--yes")} : QStringList{});
}

namespace {

// Waits up to timeoutMs for the end of the driver started as process, killing it then.
ProgramRun finish(QProcess& process, int timeoutMs)
{
    ProgramRun run;
    if (!process.waitForStarted(10000)) return run;
    run.pid = process.processId();
    run.ended = process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit;
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = run.ended ? process.exitCode() : -1;
    run.boxes = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    run.stderrText = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

}  // namespace

ProgramRun FaultInstallation::runDriver(bool yes, int timeoutMs) const
{
    QProcess process;
    startDriver(process, yes);
    return finish(process, timeoutMs);
}

ProgramRun FaultInstallation::runDriverThrough(const QStringList& wrapper, bool yes) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setWorkingDirectory(root());
    QStringList arguments = wrapper.mid(1);
    arguments << driver();
    if (yes) arguments << QStringLiteral("--yes");
    process.start(wrapper.first(), arguments);
    return finish(process, 180000);
}

bool FaultInstallation::openToAllAccounts() const
{
    for (QString folder = QFileInfo(root()).absolutePath(); folder != u'/'; folder = QFileInfo(folder).absolutePath())
        if (!(QFile::permissions(folder) & QFile::ExeOther)) return false;
    const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    bool ok = QFile::setPermissions(root(), open);
    for (const char* folder : {"Tools1", "DATA", "SYSTEM"})
        ok = QFile::setPermissions(root() + u'/' + QLatin1String(folder), open) && ok;
    for (const QString& program : QDir(programDir()).entryList(QDir::Files))
        ok = QFile::setPermissions(programDir() + u'/' + program, open) && ok;
    return QFile::setPermissions(databasePath(),
                                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther) &&
           ok;
}

QProcessEnvironment FaultInstallation::environmentOf(const LocalAccount& account)
{
    const QString tmp = account.home + QStringLiteral("/tmp");
    if (!QFileInfo::exists(tmp)) {
        QDir().mkpath(tmp);
        if (::chown(QFile::encodeName(tmp).constData(), account.uid, account.gid) != 0)
            qWarning("cannot give %s to %s: %s", qPrintable(tmp), qPrintable(account.name), std::strerror(errno));
        QFile::setPermissions(tmp, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("HOME"), account.home);
    env.insert(QStringLiteral("USER"), account.name);
    env.insert(QStringLiteral("LOGNAME"), account.name);
    env.insert(QStringLiteral("TMPDIR"), tmp);
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("ru_RU.UTF-8"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

ProgramRun FaultInstallation::runDriverAs(const LocalAccount& account, bool yes) const
{
    QProcess process;
    process.setProcessEnvironment(environmentOf(account));
    process.setWorkingDirectory(account.home);
    process.setChildProcessModifier([&account] {
        if (!account.become()) _exit(126);
    });
    process.start(driver(), yes ? QStringList{QStringLiteral("--yes")} : QStringList{});
    return finish(process, 180000);
}

QStringList FaultInstallation::leftovers(qint64 pid) const
{
    return sandbox_.waitForNoLeftovers(pid);
}

void makeWorkbook(const QString& path, const std::vector<std::vector<Cell>>& rows)
{
    // The new workbook is made in a folder of its own, gone with this call.
    QTemporaryDir folder;
    const QString created = folder.filePath(report::layout::newFileName());
    const auto app = workbook::startApplication();
    report::createWorkbook(*app, folder.path(), ReportDay);
    if (rows.empty()) {
        app->quit();
        QVERIFY(QFile::copy(created, path));
        return;
    }
    auto book = app->open(created);
    book->firstSheet().setBlock(report::layout::FirstDataRow, 1, rows);
    book->saveAs(path);
    book->close();
    book.reset();
    app->quit();
}

std::vector<std::vector<Cell>> earlierRows(int rows)
{
    std::vector<std::vector<Cell>> out(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) {
        std::vector<Cell>& r = out[static_cast<std::size_t>(i)];
        r.resize(report::layout::ColumnCount);
        r[0] = Cell::date(reportSerial() - 1 - (rows - 1 - i) / 40);  // 40 trips a day
        r[1] = Cell::str(QStringLiteral("Пн"));
        r[2] = Cell::num(52);
        r[3] = Cell::num(12);
        r[4] = Cell::str(QStringLiteral("Т-%1").arg(i % 12));
        r[5] = Cell::num(6000);
        r[6] = Cell::num(6000);
        r[20] = Cell::num(12000);
        r[21] = Cell::str(QStringLiteral("АЗС №%1").arg(i % 30));
        r[36] = Cell::num(40 + i % 90);
        r[38] = Cell::num(1);
        r[39] = Cell::str(QStringLiteral("АИ-92"));
        r[54] = Cell::num(1 + i % 2);
        r[55] = Cell::num(384.5);
    }
    return out;
}

XlsRows readRows(const QString& path)
{
    XlsRows out;
    QProcess reader;
    reader.start(QStringLiteral(KPI_PYTHON3), {QStringLiteral(KPI_XLS_ROWS), path});
    if (!reader.waitForFinished(120000) || reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0) {
        out.error = QString::fromLocal8Bit(reader.readAllStandardError()).trimmed();
        if (out.error.isEmpty()) out.error = QStringLiteral("xls_rows.py did not end");
        return out;
    }
    const QJsonObject o = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    out.ok = !o.isEmpty();
    const QJsonObject dates = o.value(QStringLiteral("dates")).toObject();
    for (auto it = dates.begin(); it != dates.end(); ++it) out.dates.insert(it.key().toDouble(), it.value().toInt());
    for (const QJsonValue& v : o.value(QStringLiteral("texts")).toArray()) out.firstColumnTexts << v.toString();
    return out;
}

}  // namespace kpi::test
