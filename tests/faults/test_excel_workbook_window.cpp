// A daily run through the program's own window on a KPI workbook as Excel writes it: the workbook
// in use of kept_fixture.py (python3-xlwt) given the records Excel writes in the globals and in
// every sheet, where Excel writes them (excel_records.py), in a stream named Workbook and in one
// named Book. The real program kpi on a private Xvfb, run under strace by Enter on its window
// ("Сформировать"): the run takes our engine and no office process starts; the saved workbook holds
// the trip, every old cell and the second sheet as they were (python3-xlrd), and each Excel record
// byte for byte after the same record as before.
#include "fault_fixture.h"
#include "office_test_support.h"
#include "run_fixture.h"
#include "test_desktop.h"
#include "xvfb_server.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <map>

using namespace kpi::test;

namespace {

const QString Caption = QStringLiteral("КПЭ 1.5");
constexpr int OldRows = 5;  // kept_fixture.py's header and its three old rows

// What kept_fixture.py writes for a maker.
QString fixtureOf(const QString& maker, const QString& path)
{
    QProcess p;
    p.start(QStringLiteral(KPI_PYTHON3), {QStringLiteral(KPI_KEPT_FIXTURE), maker, path});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("kept_fixture.py %1: %2").arg(maker, QString::fromUtf8(p.readAllStandardError()));
    return {};
}

// excel_records.py's listing of a workbook: its stream's name and, for the globals and each
// sheet, the records Excel writes and every COLINFO, with the record each comes after.
QJsonObject listingOf(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral(KPI_PYTHON3), {QStringLiteral(KPI_EXCEL_RECORDS), QStringLiteral("list"), path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning("excel_records.py list %s: %s", qPrintable(path), p.readAllStandardError().constData());
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// The entries of one record in each substream of a listing, by the substream's index.
std::map<int, QJsonArray> entriesOf(const QJsonObject& listing, const QString& record)
{
    std::map<int, QJsonArray> out;
    const QJsonArray substreams = listing.value("substreams").toArray();
    for (int s = 0; s < substreams.size(); ++s)
        for (const QJsonValue& entry : substreams[s].toArray())
            if (entry.toObject().value("record").toString() == record) out[s].append(entry);
    return out;
}

// The cells of a sheet's rows up to OldRows.
QJsonObject oldCells(const QJsonObject& sheet)
{
    QJsonObject out;
    const QJsonObject cells = sheet.value("cells").toObject();
    for (auto it = cells.begin(); it != cells.end(); ++it)
        if (it.key().mid(it.key().indexOf(QRegularExpression("[0-9]"))).toInt() <= OldRows)
            out.insert(it.key(), it.value());
    return out;
}

QString compact(const QJsonValue& v)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// One fixture's run.
struct Outcome {
    QString fixture, saved;
    QString failure;  // what kept the run from its end
    int exitCode = -1;
    QString stderrText;
    QByteArray trace;  // strace's record of every program started
    QStringList leftovers, files;
};

}  // namespace

class TestExcelWorkbookWindow : public QObject {
    Q_OBJECT

    XvfbServer xvfb_;
    SilentOpener opener_;
    QTemporaryDir dir_;
    std::map<QString, Outcome> outcomes_;

    QProcessEnvironment environment(const FaultInstallation& inst) const
    {
        return opener_.first(inst.environmentOn(xvfb_.display()));
    }

    // The fixture under the workbook's plain name, one trip on the report date, kpi under
    // strace, Enter on its window.
    void runThroughWindow(const QString& maker, Outcome& o)
    {
        o.fixture = dir_.filePath(maker + ".xls");
        if (o.failure = fixtureOf(maker, o.fixture); !o.failure.isEmpty()) return;
        FaultInstallation inst(true);
        QVERIFY(inst.ok());
        inst.writeDatabase(planning(inst.kpiDir(), 1));
        QVERIFY(QFile::copy(o.fixture, inst.kpiDir() + QStringLiteral("/Формуляр по КПЭ доставки.xls")));

        const QProcessEnvironment env = environment(inst);
        const QString trace = dir_.filePath(maker + ".trace");
        QProcess kpi;
        const auto stop = qScopeGuard([&] {
            kpi.kill();
            kpi.waitForFinished();
        });
        kpi.setProcessEnvironment(env);
        kpi.setWorkingDirectory(inst.root());
        kpi.start(QStandardPaths::findExecutable(QStringLiteral("strace")),
                  {"-f", "-qqq", "-e", "signal=none", "-e", "trace=execve", "-o", trace, inst.program()});
        QVERIFY(kpi.waitForStarted());
        const qint64 pid = kpi.processId();
        QStringList windows;
        QDeadlineTimer shown(30000);
        while ((windows = windowsTitled(env, Caption)).isEmpty() && kpi.state() == QProcess::Running &&
               !shown.hasExpired())
            QThread::msleep(50);
        if (windows.size() != 1) {
            o.failure =
                QStringLiteral("the window did not show: %1").arg(QString::fromLocal8Bit(kpi.readAllStandardError()));
            return;
        }
        QVERIFY(pressEnter(env, windows.first()));
        if (!kpi.waitForFinished(120000) || kpi.exitStatus() != QProcess::NormalExit) {
            o.failure = QStringLiteral("the run did not end");
            return;
        }
        o.exitCode = kpi.exitCode();
        o.stderrText = QString::fromLocal8Bit(kpi.readAllStandardError());
        QFile traced(trace);
        QVERIFY(traced.open(QIODevice::ReadOnly));
        o.trace = traced.readAll();
        o.leftovers = inst.leftovers(pid);
        o.files = FolderSnapshot::names(inst.kpiDir());
        o.saved = dir_.filePath(maker + "-saved.xls");
        if (!QFile::copy(inst.kpiDir() + u'/' + datedName(), o.saved))
            o.failure = QStringLiteral("no %1 among %2: %3").arg(datedName(), o.files.join(", "), o.stderrText);
    }

    static void fixtures()
    {
        QTest::addColumn<QString>("maker");
        QTest::addColumn<QString>("stream");
        QTest::newRow("Workbook stream") << "excel"
                                         << "Workbook";
        QTest::newRow("Book stream") << "excel-book"
                                     << "Book";
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(xvfb_.start(), qPrintable(xvfb_.errorString()));
        QVERIFY2(xvfb_.startWindowManager(), qPrintable(xvfb_.errorString()));
        QVERIFY(opener_.ok());
        for (const char* maker : {"excel", "excel-book"}) runThroughWindow(maker, outcomes_[maker]);
    }

    // The run ends well on our engine: no office program was started, nothing is left running,
    // and the folder holds the dated workbook alone, its stream under the name it had.
    void onTheEngine_data() { fixtures(); }
    void onTheEngine()
    {
        QFETCH(QString, maker);
        QFETCH(QString, stream);
        const Outcome& o = outcomes_[maker];
        QVERIFY2(o.failure.isEmpty(), qPrintable(o.failure));
        QVERIFY2(o.exitCode == 0, qPrintable(o.stderrText));
        QVERIFY2(o.trace.contains("kpi-jetread"), o.trace.constData());  // the trace saw the run's programs
        QVERIFY2(!o.trace.contains("soffice"), o.trace.constData());
        QVERIFY2(!o.stderrText.contains(QStringLiteral("открывает LibreOffice")), qPrintable(o.stderrText));
        QCOMPARE(o.leftovers, QStringList());
        QCOMPARE(o.files, QStringList{datedName()});
        QCOMPARE(listingOf(o.saved).value("stream").toString(), stream);
    }

    // The trip's row holds what the report makes of it, every cell of the old rows and the
    // whole second sheet read as before.
    void cells_data() { fixtures(); }
    void cells()
    {
        QFETCH(QString, maker);
        const Outcome& o = outcomes_[maker];
        QVERIFY2(o.failure.isEmpty(), qPrintable(o.failure));
        const QJsonObject before = readXls(o.fixture), after = readXls(o.saved);
        const QJsonObject sheet = firstSheet(after);
        checkRow(sheet, OldRows + 1,
                 {{1, reportSerial()},
                  {2, QStringLiteral("пн")},
                  {3, 52},
                  {4, 12},
                  {5, "T10"},
                  {6, 10000},
                  {21, 10000},
                  {22, "SINGLE"},
                  {37, 120},
                  {38, (7 * 60 + 1) / 1440.0},
                  {39, 1},
                  {40, "АИ-92"},
                  {55, 2},
                  {56, 480},
                  {57, 12}});
        QCOMPARE(valueAt(sheet, OldRows + 2, 1), QJsonValue(QJsonValue::Undefined));
        const QJsonObject want = oldCells(firstSheet(before)), got = oldCells(sheet);
        QVERIFY(want.size() >= 10);
        QStringList bad;
        for (const QString& cell : want.keys() + got.keys())
            if (got.value(cell) != want.value(cell))
                bad << QStringLiteral("%1: %2 → %3").arg(cell, compact(want.value(cell)), compact(got.value(cell)));
        QVERIFY2(bad.isEmpty(), qPrintable(bad.mid(0, 3).join("; ")));
        const QJsonValue second = before.value("sheets").toArray().at(1);
        QCOMPARE(compact(after.value("sheets").toArray().at(1)), compact(second));
    }

    // Each record Excel writes comes out byte for byte, after the record it came after, in the
    // globals (0) or in each of the two sheets (1, 2).
    void excelRecords_data()
    {
        QTest::addColumn<QString>("maker");
        QTest::addColumn<QString>("record");
        QTest::addColumn<QList<int>>("substreams");  // where the fixture holds it
        const QList<int> sheets{1, 2};
        for (const char* maker : {"excel", "excel-book"}) {
            for (const char* record : {"PLS", "HEADERFOOTER", "BITMAP", "COLINFO (12 bytes)", "DROPDOWNOBJIDS",
                                       "0x01C2", "HFPICTURE", "PLV", "PHONETICINFO", "SHEETEXT", "FEATHEADR"})
                QTest::addRow("%s: %s", maker, record) << maker << record << sheets;
            for (const char* record : {"MTRSETTINGS", "COMPAT12"})
                QTest::addRow("%s: %s", maker, record) << maker << record << QList<int>{0};
        }
    }
    void excelRecords()
    {
        QFETCH(QString, maker);
        QFETCH(QString, record);
        QFETCH(QList<int>, substreams);
        const Outcome& o = outcomes_[maker];
        QVERIFY2(o.failure.isEmpty(), qPrintable(o.failure));
        const std::map<int, QJsonArray> before = entriesOf(listingOf(o.fixture), record);
        QList<int> held;
        for (const auto& [s, entries] : before) held << s;
        QCOMPARE(held, substreams);
        const std::map<int, QJsonArray> after = entriesOf(listingOf(o.saved), record);
        for (const int s : substreams)
            QVERIFY2(after.count(s) && after.at(s) == before.at(s),
                     qPrintable(QStringLiteral("substream %1: %2 → %3")
                                    .arg(s)
                                    .arg(compact(before.at(s)), after.count(s) ? compact(after.at(s)) : "none")));
        QCOMPARE(after.size(), before.size());
    }
};

QTEST_GUILESS_MAIN(TestExcelWorkbookWindow)
#include "test_excel_workbook_window.moc"
