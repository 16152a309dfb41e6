// What the user keeps in the workbook comes out of three daily report runs as it went in:
// workbooks made by xlwt (also given the records Excel writes), Gnumeric and LibreOffice
// (kept_fixture.py), each run on the real database reader and our engine, a workbook the engine
// declines on the real LibreOffice. The saved files are read by python3-xlrd and, record for
// record, by kpi-xls dump.
#include "common/error.h"
#include "office_test_support.h"
#include "report/report_run.h"
#include "run_fixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <map>
#include <unistd.h>

using namespace kpi;
using namespace kpi::test;
using kpi::report::ReportRun;

namespace {

const QString Stem = QStringLiteral("Формуляр по КПЭ доставки");
const QDate FirstDay(2026, 12, 21);  // the day after the fixture's last old row
constexpr int Runs = 3;
constexpr int OldRows = 5;  // the header and the three old rows

QString datedName(const QDate& day)
{
    return Stem + day.toString(QStringLiteral("_dd.MM.yyyy")) + ".xls";
}

Trip tripOn(const QDate& day)
{
    Trip t;
    t.tanker = QStringLiteral("T10");
    t.shift = std::int64_t(1);
    t.station = QStringLiteral("SINGLE");
    t.time = serialOf(day) + 7.0 / 24;
    t.drops = std::int64_t(1);
    t.stations[0] = QStringLiteral("SINGLE");
    t.products[0] = QStringLiteral("АИ-92_3");
    return t;
}

// The records of the second sheet's substream in kpi-xls dump's listing.
QStringList secondSheetRecords(const QString& path)
{
    const QStringList lines = outputOf(QStringLiteral(KPI_XLS_PROGRAM), {QStringLiteral("dump"), path}).split(u'\n');
    QStringList out;
    int sheet = -1;
    for (const QString& line : lines) {
        if (line.contains(QLatin1String("BOF")) && line.contains(QLatin1String("worksheet"))) ++sheet;
        if (sheet == 1) out << line.trimmed().section(u' ', 1);  // without its offset in the stream
        if (sheet == 1 && line.contains(QLatin1String("EOF"))) break;
    }
    return out;
}

// The cells of the first sheet's first rows.
QJsonObject oldCells(const QJsonObject& sheet)
{
    QJsonObject out;
    const QJsonObject cells = sheet.value("cells").toObject();
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        const int row = QStringView(it.key()).mid(it.key().indexOf(QRegularExpression("[0-9]"))).toInt();
        if (row <= OldRows) out.insert(it.key(), it.value());
    }
    return out;
}

// Standard error of this process while f runs.
template <class F>
QString stderrOf(F&& f)
{
    QTemporaryFile file;
    if (!file.open()) return QStringLiteral("no temporary file");
    std::fflush(stderr);
    const int saved = ::dup(2);
    ::dup2(file.handle(), 2);
    f();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    QByteArray text;
    char chunk[4096];
    for (ssize_t n; (n = ::pread(file.handle(), chunk, sizeof chunk, text.size())) > 0;) text.append(chunk, n);
    return QString::fromUtf8(text);
}

// One fixture after its runs: the workbook it started as and the one each run saved.
struct Outcome {
    QJsonObject before;
    QList<QJsonObject> after;
    QString firstPath, lastPath;
    QStringList errors;  // standard error of each run
    QString failure;     // the error a run ended with
    bool complete() const { return failure.isEmpty() && after.size() == Runs; }
};

}  // namespace

class TestKeptThroughRun : public QObject {
    Q_OBJECT

    std::unique_ptr<OfficeSandbox> sandbox_;
    QTemporaryDir dir_;
    std::map<QString, Outcome> outcomes_;

    QString path(const QString& name) const { return QDir(dir_.path()).filePath(name); }

    // Three runs, a day apart, starting from the fixture under the workbook's plain name.
    void runThrice(const QString& name, const QString& fixture)
    {
        Installation inst;
        Outcome& o = outcomes_[name];
        o.firstPath = fixture;
        o.before = readXls(fixture);
        QString current = inst.kpiDir() + u'/' + Stem + ".xls";
        QVERIFY(QFile::copy(fixture, current));
        for (int r = 0; r < Runs; ++r) {
            const QDate day = FirstDay.addDays(r);
            Planning planning;
            planning.reportDate = serialOf(day);
            planning.trips = {tripOn(day)};
            inst.writeDatabase(planning);
            inst.messages = {};
            QString failure;
            o.errors << stderrOf([&] {
                try {
                    ReportRun(inst.programDir(), inst.messages, inst.guard, inst.window,
                              countingStart(inst.applications))
                        .run();
                } catch (const kpi::Error& e) {
                    failure = QStringLiteral("%1: %2").arg(e.number()).arg(e.text());
                }
            });
            if (!failure.isEmpty()) {
                o.failure = QStringLiteral("run %1: %2").arg(r + 1).arg(failure);
                return;
            }
            QCOMPARE(inst.files(inst.kpiDir()), QStringList{datedName(day)});
            const QString kept = path(QStringLiteral("%1-run%2.xls").arg(name).arg(r + 1));
            QVERIFY(QFile::copy(inst.kpiDir() + u'/' + datedName(day), kept));
            o.after << readXls(kept);
            o.lastPath = kept;
        }
    }

    void fixtures()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("engine");      // taken by our engine, not declined to LibreOffice
        QTest::addColumn<QString>("grouped");  // the fixture's number format of F3..F5
        QTest::newRow("xlwt") << "xlwt" << true << "# ##0.00";
        QTest::newRow("xlwt with Excel's records") << "excel" << true << "# ##0.00";
        QTest::newRow("Gnumeric") << "gnumeric" << true << "# ##0.00";
        QTest::newRow("LibreOffice") << "libreoffice" << true << "#,##0.00";
        QTest::newRow("declined: LibreOffice") << "declined" << false << "# ##0.00";
    }

    // What the program does not keep yet, by fixture and check; the check is then expected to
    // fail (and fails when it passes, so that this goes once it is mended).
    static void expectKnownFault(const QString& name, const char* check)
    {
        static const QMap<QString, QString> faults{
            {"declined/widths", "LibreOffice's export writes whole twips: not every width has one (977 → 978)"},
            {"declined/names", "LibreOffice keeps no Sheet_Title, nor a print area of #REF!"},
            {"declined/userCells",
             "LibreOffice's export spells number formats its own way (# ##0.00 → #\\ ##0.00) and writes "
             "text results of formulas as the number 0"},
        };
        const QString fault = faults.value(name + u'/' + QLatin1String(check));
        if (!fault.isEmpty()) QEXPECT_FAIL("", qPrintable(fault), Abort);
    }

    // The fixture's runs, their known failure expected.
    const Outcome& outcomeOf(const QString& name)
    {
        expectKnownFault(name, "run");
        return outcomes_[name];
    }

private slots:
    void initTestCase()
    {
        sandbox_ = std::make_unique<OfficeSandbox>();
        for (const char* maker : {"xlwt", "excel", "gnumeric", "libreoffice"}) {
            const QString out = outputOf(QStringLiteral(KPI_PYTHON3),
                                         {QStringLiteral(KPI_KEPT_FIXTURE), maker, path(QString(maker) + ".xls")});
            QVERIFY2(!out.startsWith(QLatin1String("failed")), qPrintable(out));
        }
        // Gnumeric's workbook with its first sheet's DELTA (the iteration's step, 8 bytes) made a
        // CF12, Excel 2007's conditional format: LibreOffice passes over it (and its save leaves
        // it out), our engine declines a sheet that holds one, a sound workbook all the same.
        QFile f(path("gnumeric.xls"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        const qsizetype sheet = bytes.indexOf(QByteArray("\x09\x08\x10\x00\x00\x06\x10\x00", 8));
        const qsizetype delta = bytes.indexOf(QByteArray("\x10\x00\x08\x00", 4), sheet);
        QVERIFY(sheet >= 0 && delta > sheet);
        bytes[delta] = '\x7A';
        bytes[delta + 1] = '\x08';
        QFile declined(path("declined.xls"));
        QVERIFY(declined.open(QIODevice::WriteOnly) && declined.write(bytes) == bytes.size());
        declined.close();

        for (const char* name : {"xlwt", "excel", "gnumeric", "libreoffice", "declined"})
            runThrice(name, path(QString(name) + ".xls"));
    }

    void cleanupTestCase()
    {
        QCOMPARE(sandbox_->waitForNoLeftovers(), QStringList());
        sandbox_.reset();
    }

    // Each run adds its day's trip below the old rows, on the engine or, for a declined
    // workbook, in LibreOffice, which standard error names with the reason.
    void tripsAndEngine_data() { fixtures(); }
    void tripsAndEngine()
    {
        QFETCH(QString, name);
        QFETCH(bool, engine);
        const Outcome& o = outcomeOf(name);
        QVERIFY2(o.complete(), qPrintable(o.failure));
        for (int r = 0; r < Runs; ++r) {
            const QJsonObject sheet = firstSheet(o.after[r]);
            for (int day = 0; day <= r; ++day) {
                const QString row = QString::number(OldRows + 1 + day);
                QCOMPARE(cellOf(sheet, "A" + row).value("value").toDouble(), serialOf(FirstDay.addDays(day)));
                QCOMPARE(cellOf(sheet, "E" + row).value("value").toString(), QStringLiteral("T10"));
            }
            // LibreOffice's save of a declined workbook is one the engine takes.
            const bool declined = o.errors[r].contains(QStringLiteral("открывает LibreOffice: "));
            QVERIFY2(declined == (!engine && r == 0),
                     qPrintable(QStringLiteral("run %1: %2").arg(r + 1).arg(o.errors[r])));
            if (declined)
                QVERIFY2(o.errors[r].contains(QStringLiteral("условные форматы Excel 2007")), qPrintable(o.errors[r]));
        }
    }

    // Every width of every sheet, the KPI columns A..BE included, exactly as it went in.
    void widths_data() { fixtures(); }
    void widths()
    {
        QFETCH(QString, name);
        const Outcome& o = outcomeOf(name);
        QVERIFY2(o.complete(), qPrintable(o.failure));
        const QJsonArray before = o.before.value("sheets").toArray();
        QVERIFY(before.size() == 2 && before[0].toObject().value("col_widths").toObject().contains("BE"));
        QStringList bad;
        for (int r = 0; r < Runs; ++r) {
            const QJsonArray after = o.after[r].value("sheets").toArray();
            for (int s = 0; s < before.size(); ++s) {
                const QJsonObject want = before[s].toObject().value("col_widths").toObject();
                const QJsonObject got = after.at(s).toObject().value("col_widths").toObject();
                for (const QString& col : want.keys() + got.keys())
                    if (got.value(col) != want.value(col))
                        bad << QStringLiteral("run %1, sheet %2, %3: %4 → %5")
                                   .arg(r + 1)
                                   .arg(s + 1)
                                   .arg(col)
                                   .arg(want.value(col).toInt())
                                   .arg(got.value(col).toInt());
            }
        }
        expectKnownFault(name, "widths");
        QVERIFY2(bad.isEmpty(), qPrintable(bad.mid(0, 5).join("; ")));
    }

    // Built-in names stay built-in (none becomes an ordinary Excel_BuiltIn_ name), the user's stay.
    void names_data() { fixtures(); }
    void names()
    {
        QFETCH(QString, name);
        const Outcome& o = outcomeOf(name);
        QVERIFY2(o.complete(), qPrintable(o.failure));
        const auto sorted = [](const QJsonObject& dump) {
            QStringList out;
            for (const QJsonValue& n : dump.value("names").toArray())
                out << QString::fromUtf8(QJsonDocument(n.toObject()).toJson(QJsonDocument::Compact));
            out.sort();
            return out;
        };
        const QStringList before = sorted(o.before), after = sorted(o.after.last());
        for (const QString& n : after) QVERIFY2(before.contains(n), qPrintable(n));  // nothing of the run's own
        // xlwt writes no names (nor do Excel's records add any): there the run must add none.
        if (name != QLatin1String("xlwt") && name != QLatin1String("excel"))
            QVERIFY(before.filter(QStringLiteral("\"builtin\":true")).size() >= 1);
        expectKnownFault(name, "names");
        QCOMPARE(after, before);
    }

    // The user's cells of the old rows keep their values, types (a formula's text result stays
    // text) and number formats as the file spelt them; the second sheet reads as it was.
    void userCells_data() { fixtures(); }
    void userCells()
    {
        QFETCH(QString, name);
        QFETCH(QString, grouped);
        const Outcome& o = outcomeOf(name);
        QVERIFY2(o.complete(), qPrintable(o.failure));
        QCOMPARE(cellOf(firstSheet(o.before), "F3").value("format").toString(), grouped);
        const QJsonObject want = oldCells(firstSheet(o.before)), got = oldCells(firstSheet(o.after.last()));
        const auto text = [](const QJsonValue& v) {
            return QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
        };
        QStringList bad;
        for (const QString& cell : want.keys() + got.keys())
            if (got.value(cell) != want.value(cell))
                bad << QStringLiteral("%1: %2 → %3").arg(cell, text(want.value(cell)), text(got.value(cell)));
        const QJsonValue second = o.before.value("sheets").toArray().at(1);
        if (o.after.last().value("sheets").toArray().at(1) != second)
            bad << QStringLiteral("the second sheet: %1 → %2")
                       .arg(text(second), text(o.after.last().value("sheets").toArray().at(1)));
        expectKnownFault(name, "userCells");
        QVERIFY2(bad.isEmpty(), qPrintable(bad.mid(0, 3).join("; ")));
    }

    // The engine keeps the second sheet record for record.
    void secondSheetRecords_data() { fixtures(); }
    void secondSheetRecords()
    {
        QFETCH(QString, name);
        QFETCH(bool, engine);
        if (!engine) QSKIP("LibreOffice writes every sheet anew");
        const Outcome& o = outcomeOf(name);
        QVERIFY2(o.complete(), qPrintable(o.failure));
        const QStringList before = ::secondSheetRecords(o.firstPath);
        QVERIFY(before.size() > 5);
        QCOMPARE(::secondSheetRecords(o.lastPath), before);
    }
};

QTEST_GUILESS_MAIN(TestKeptThroughRun)
#include "test_kept_through_run.moc"
