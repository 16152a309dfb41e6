// The sample installation built by kpi-make-sample: its database read back by mdbtools, its
// workbook by python3-xlrd, and the tool's first run on it, with the real window and report run.
#include "app/sved.h"
#include "command_run.h"
#include "common/window_guard.h"
#include "office_test_support.h"
#include "report/report_run.h"
#include "scripted_messages.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

namespace {

using kpi::test::Run;
using kpi::test::run;

QString makeSample()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/kpi-make-sample");
}

const QString kWorkbookPattern = QStringLiteral("Формуляр по КПЭ доставки*.xls");

// Every workbook of the sample, as paths below its root.
QStringList workbooksIn(const QString& root)
{
    QStringList found;
    QDirIterator it(root, {kWorkbookPattern}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) found << QDir(root).relativeFilePath(it.next());
    found.sort();
    return found;
}

// The dates of column A from row 3 down to the first blank, each with its count of rows, in order.
QList<QPair<QDate, int>> dateBlocks(const QString& workbook)
{
    const QJsonObject sheet = kpi::test::firstSheet(kpi::test::readXls(workbook));
    QList<QPair<QDate, int>> blocks;
    for (int row = 3;; ++row) {
        const QJsonObject cell = kpi::test::cellOf(sheet, QStringLiteral("A%1").arg(row));
        if (cell.value(QStringLiteral("type")).toString() != QLatin1String("date")) return blocks;
        const QDate date = QDate(1899, 12, 30).addDays(qint64(cell.value(QStringLiteral("value")).toDouble()));
        if (blocks.isEmpty() || blocks.last().first != date) blocks.append({date, 0});
        ++blocks.last().second;
    }
}

// A run on the sample touches nobody's windows.
class NoWindows : public kpi::WindowGuard {
public:
    kpi::Guarded closeSpreadsheetWindows(kpi::Warn, const QString&) override { return kpi::Guarded::Done; }
};

// A table as mdb-export gives it: the header, then the rows, fields split as CSV.
struct Table {
    QStringList header;
    QList<QStringList> rows;
};

QStringList splitCsv(const QString& line)
{
    QStringList fields;
    QString cur;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == u'"' && i + 1 < line.size() && line[i + 1] == u'"') {
                cur += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                cur += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            fields << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    fields << cur;
    return fields;
}

Table exportTable(const QString& file, const QString& name)
{
    const Run r = run(QStringLiteral("mdb-export"), {QStringLiteral("-0"), QStringLiteral("~"), file, name});
    Table t;
    if (r.exitCode != 0 || !r.err.isEmpty()) return t;
    QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    if (lines.isEmpty()) return t;
    t.header = splitCsv(lines.takeFirst());
    for (const QString& l : lines) t.rows << splitCsv(l);
    return t;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions perms = {})
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    if (perms) QVERIFY(f.setPermissions(perms));
}

const QFile::Permissions kExecutable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// Folder paths of a list file: one quoted path a line.
QStringList listedFolders(const QString& text)
{
    QStringList out;
    for (QString line : text.split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts)) {
        line = line.trimmed();
        out << line.mid(1, line.size() - 2);
    }
    return out;
}

}  // namespace

class TestSample : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void treeAndDatabase();
    void tablesHoldConsistentTrips();
    void workbookOfEarlierDays();
    void firstRunTakesTheDailyPath();
    void programFolderHoldsTheProgramOnly();
    void rebuildKeepsWorkbooks();
    void foreignFolderIsLeftAlone();
    void jet3Sample();

private:
    // A sample the tests only look at, built once, without programs in KPI_15.
    QTemporaryDir shared_;
    QString root_;
};

void TestSample::initTestCase()
{
    QVERIFY(shared_.isValid());
    root_ = shared_.filePath(QStringLiteral("Торвелия"));
    const Run r = run(makeSample(), {root_, QStringLiteral("--bin"), shared_.path()});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
}

void TestSample::treeAndDatabase()
{
    const QString root = root_;

    // The program folder is 6 characters long: the root is its path less 7 characters.
    const QString program = root + QStringLiteral("/KPI_15");
    QVERIFY(QFileInfo(program).isDir());
    QCOMPARE(program.chopped(7), root);
    const QString db = root + QStringLiteral("/DATA/baza.mdb");
    QVERIFY(QFileInfo(db).isFile());
    QCOMPARE(QDir(root + QStringLiteral("/SYSTEM")).entryList(QDir::Files),
             (QStringList{QStringLiteral("01.txt"), QStringLiteral("02.txt"), QStringLiteral("03.txt")}));

    // Table sizes and the field positions the tool reads.
    const struct {
        const char* name;
        int rows;
        int columns;
        int keyField;
        const char* key;
    } tables[] = {{"NAST", 3, 3, 0, "Param"}, {"BENZ", 12, 6, 0, "Sokr"}, {"BBOCH", 8, 18, 0, "Bochka"},
                  {"AZS", 30, 6, 0, "Naim"},  {"Bdos", 40, 23, 2, "ID"},  {"Bdos1", 40, 17, 0, "ID"}};
    QCOMPARE(run(QStringLiteral("mdb-tables"), {QStringLiteral("-1"), db}).out,
             QStringLiteral("NAST\nBBOCH\nBENZ\nAZS\nBdos\nBdos1\n"));
    for (const auto& t : tables) {
        const Table got = exportTable(db, QString::fromUtf8(t.name));
        QVERIFY2(got.rows.size() == t.rows, t.name);
        QVERIFY2(got.header.size() == t.columns, t.name);
        QCOMPARE(got.header[t.keyField], QString::fromUtf8(t.key));
    }

    // The settings: the workstation has its list, the default folder and the report date.
    QMap<QString, QString> nast;
    for (const QStringList& row : exportTable(db, QStringLiteral("NAST")).rows) nast[row[0]] = row[1];
    QCOMPARE(nast.value(QStringLiteral("URM")), QStringLiteral("01"));
    QCOMPARE(nast.value(QStringLiteral("Data")), QStringLiteral("21.12.2026"));
    QCOMPARE(nast.value(QStringLiteral("Formul")), root + QStringLiteral("/КПЭ"));
    QVERIFY(QFileInfo(nast.value(QStringLiteral("Formul"))).isDir());

    // Folder lists: the workstation's own in UTF-8, the others as Windows writes them.
    const QByteArray own = readFile(root + QStringLiteral("/SYSTEM/01.txt"));
    QCOMPARE(QString::fromUtf8(own), QStringLiteral("\"%1/КПЭ/Смена 1\"\n\"%1/КПЭ/Смена 2\"\n").arg(root));
    for (const QString& other : {QStringLiteral("02.txt"), QStringLiteral("03.txt")}) {
        const QByteArray bytes = readFile(root + QStringLiteral("/SYSTEM/") + other);
        QVERIFY(bytes.contains("\r\n"));
        QStringDecoder cp1251("windows-1251");
        const QString text = cp1251(bytes);
        QVERIFY(text.contains(root));
        for (const QString& folder : listedFolders(text)) QVERIFY2(QFileInfo(folder).isDir(), qPrintable(folder));
    }
    for (const QString& folder : listedFolders(QString::fromUtf8(own))) {
        QVERIFY2(QFileInfo(folder).isDir(), qPrintable(folder));
        QVERIFY(QFileInfo(folder).isAbsolute());
    }
}

// The trips refer to tankers, tank types and stations that exist, as the report needs.
void TestSample::tablesHoldConsistentTrips()
{
    const QString db = root_ + QStringLiteral("/DATA/baza.mdb");
    const Table benz = exportTable(db, QStringLiteral("BENZ")), bboch = exportTable(db, QStringLiteral("BBOCH")),
                azs = exportTable(db, QStringLiteral("AZS")), bdos = exportTable(db, QStringLiteral("Bdos")),
                bdos1 = exportTable(db, QStringLiteral("Bdos1"));
    QMap<QString, QString> tankOf;
    for (const QStringList& r : benz.rows) tankOf[r[0]] = r[3];
    QMap<QString, int> compartments;
    for (const QStringList& r : bboch.rows) {
        int n = 0;
        for (int f = 3; f <= 17; ++f)
            if (r[f] != u'~') {
                QVERIFY2(f == 3 + n, "compartments are numbered without gaps");
                ++n;
                QVERIFY(r[f].toInt() > 0);
            }
        compartments[r[0]] = n;
    }
    QCOMPARE(QSet<QString>(tankOf.begin(), tankOf.end()).size(), 8);  // every tank type is used
    QSet<QString> stations;
    for (const QStringList& r : azs.rows) {
        stations << r[0];
        QVERIFY(r[5].toDouble() > 0);
    }
    QCOMPARE(stations.size(), 30);

    int multi = 0;
    QSet<int> ids;
    for (int i = 0; i < bdos.rows.size(); ++i) {
        const QStringList& trip = bdos.rows[i];
        const QStringList& loads = bdos1.rows[i];
        QVERIFY2(tankOf.contains(trip[0]), qPrintable(trip[0]));
        QVERIFY(stations.contains(trip[4]));
        QVERIFY(trip[1] == u'1' || trip[1] == u'2');
        ids << trip[2].toInt();
        QCOMPARE(loads[1], trip[0]);  // the halves of a trip belong together
        const int n = compartments.value(tankOf[trip[0]]);
        QSet<QString> served;
        for (int c = 1; c <= 15; ++c) {
            const QString station = trip[c + 6], product = loads[c + 1];
            QCOMPARE(station == u'~', product == u'~');  // a used compartment has both
            if (c > n) QCOMPARE(station, QStringLiteral("~"));
            if (station != u'~') {
                QVERIFY(stations.contains(station));
                served << station;
            }
        }
        QCOMPARE(trip[6].toInt(), served.size());
        if (trip[6].toInt() > 1) ++multi;
    }
    QCOMPARE(multi, 8);
    QCOMPARE(ids.size(), 40);
    // The rows are not stored in ID order: the reader must sort them.
    QStringList stored;
    for (const QStringList& trip : bdos.rows) stored << trip[2];
    QStringList sorted = stored;
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    QVERIFY(stored != sorted);
}

// The sample ships what a workplace has: one workbook, made by createWorkbook and the report runs of the
// three days before the report date (21.12.2026), in the first folder of the workstation's list.
void TestSample::workbookOfEarlierDays()
{
    const QString name = QStringLiteral("КПЭ/Смена 1/Формуляр по КПЭ доставки_20.12.2026.xls");
    QCOMPARE(workbooksIn(root_), QStringList{name});
    const QString workbook = root_ + u'/' + name;
    const QJsonObject sheet = kpi::test::firstSheet(kpi::test::readXls(workbook));
    QCOMPARE(sheet.value(QStringLiteral("name")).toString(), QStringLiteral("2026"));
    QCOMPARE(kpi::test::cellOf(sheet, QStringLiteral("A1")).value(QStringLiteral("value")).toString(),
             QStringLiteral("Дата"));
    QCOMPARE(sheet.value(QStringLiteral("freeze_rows")).toInt(), 2);
    const QList<QPair<QDate, int>> blocks{
        {QDate(2026, 12, 18), 40}, {QDate(2026, 12, 19), 40}, {QDate(2026, 12, 20), 40}};
    QCOMPARE(dateBlocks(workbook), blocks);
}

// The tool's first run on the sample, through its real window and report run: the workbook is
// found in the workstation's folder (no "not found" message, no offer of a new workbook), the
// report date's block goes below the earlier days' and the workbook moves to its dated name.
void TestSample::firstRunTakesTheDailyPath()
{
    QTemporaryDir tmp;
    const QString root = tmp.filePath(QStringLiteral("root"));
    QCOMPARE(run(makeSample(), {root, QStringLiteral("--bin"), tmp.path()}).exitCode, 0);
    const QString programDir = root + QStringLiteral("/KPI_15");
    kpi::test::ScriptedMessages messages;
    kpi::app::Sved window(programDir, messages);
    QVERIFY(window.load());
    QCOMPARE(window.folderText(), root + QStringLiteral("/КПЭ/Смена 1"));
    NoWindows guard;
    kpi::report::ReportRun report(programDir, messages, guard, window);
    report.run();

    const QString saved = QStringLiteral("КПЭ/Смена 1/Формуляр по КПЭ доставки_21.12.2026.xls");
    QCOMPARE(workbooksIn(root), QStringList{saved});
    // Without a display the one box tells where the workbook was saved.
    const QStringList shown = messages.texts();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().contains(root + u'/' + saved), qPrintable(shown.first()));
    const QList<QPair<QDate, int>> blocks{
        {QDate(2026, 12, 18), 40}, {QDate(2026, 12, 19), 40}, {QDate(2026, 12, 20), 40}, {QDate(2026, 12, 21), 40}};
    QCOMPARE(dateBlocks(root + u'/' + saved), blocks);
}

// KPI_15 holds what an installation's program folder holds: the program and its database
// reader, not the build's tools, tests and benchmarks.
void TestSample::programFolderHoldsTheProgramOnly()
{
    QTemporaryDir tmp;
    const QString bin = tmp.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(bin));
    for (const char* name : {"kpi", "kpi-jetread", "kpi-fault-driver", "kpi-test-window", "kpi-helper", "kpi-mdbwrite",
                             "kpi-make-sample", "kpi-bench-read", "kpi-fuzz-reader", "store_reader", "tools_sample"})
        writeFile(bin + u'/' + QString::fromUtf8(name), QByteArray("#!/bin/sh\n") + name, kExecutable);
    const QString root = tmp.filePath(QStringLiteral("root"));
    const Run r = run(makeSample(), {root, QStringLiteral("--bin"), bin});
    QCOMPARE(r.exitCode, 0);
    const QString program = root + QStringLiteral("/KPI_15");
    QCOMPARE(QDir(program).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
             (QStringList{QStringLiteral("kpi"), QStringLiteral("kpi-jetread")}));
    QCOMPARE(readFile(program + QStringLiteral("/kpi-jetread")), QByteArray("#!/bin/sh\nkpi-jetread"));
    QVERIFY(QFileInfo(program + QStringLiteral("/kpi")).isExecutable());

    // A kpi-jetread that is no program is not copied.
    writeFile(bin + QStringLiteral("/kpi-jetread"), "not a program", QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(run(makeSample(), {root, QStringLiteral("--bin"), bin}).exitCode, 0);
    QCOMPARE(QDir(program).entryList(QDir::Files), QStringList{QStringLiteral("kpi")});

    // Without kpi the sample is still built, with a word that the program is missing.
    QFile::remove(bin + QStringLiteral("/kpi"));
    const Run without = run(makeSample(), {root, QStringLiteral("--bin"), bin});
    QCOMPARE(without.exitCode, 0);
    QVERIFY(without.err.contains(QStringLiteral("kpi")));
    QVERIFY(!QFile::exists(program + QStringLiteral("/kpi")));  // no stale copy stays behind

    // By default the programs come from the folder of kpi-make-sample: the build's bin.
    QCOMPARE(run(makeSample(), {root}).exitCode, 0);
    QStringList built;
    for (const char* name : {"kpi", "kpi-jetread"})
        if (QFile::exists(QCoreApplication::applicationDirPath() + u'/' + QString::fromUtf8(name)))
            built << QString::fromUtf8(name);
    QCOMPARE(QDir(program).entryList(QDir::Files, QDir::Name), built);
}

// A rebuild keeps the workbook folders as they are: what the tool saved there stays, and a
// workbook moved away is not made again (so that the tool then offers a new one).
void TestSample::rebuildKeepsWorkbooks()
{
    QTemporaryDir tmp;
    const QString root = tmp.filePath(QStringLiteral("root"));
    QCOMPARE(run(makeSample(), {root, QStringLiteral("--bin"), tmp.path()}).exitCode, 0);
    const QString shift1 = root + QStringLiteral("/КПЭ/Смена 1");
    const QString shipped = shift1 + QStringLiteral("/Формуляр по КПЭ доставки_20.12.2026.xls");
    const QByteArray shippedBytes = readFile(shipped);
    QVERIFY(!shippedBytes.isEmpty());
    const QString saved = root + QStringLiteral("/КПЭ/Смена 2/Формуляр по КПЭ доставки_21.12.2026.xls");
    writeFile(saved, "workbook");
    writeFile(root + QStringLiteral("/SYSTEM/01old.txt"), "\"/nowhere\"\n");
    QCOMPARE(run(makeSample(), {root, QStringLiteral("--bin"), tmp.path()}).exitCode, 0);
    QCOMPARE(readFile(saved), QByteArray("workbook"));
    QCOMPARE(readFile(shipped), shippedBytes);
    QVERIFY(!QFile::exists(root + QStringLiteral("/SYSTEM/01old.txt")));  // it would match "01*.txt"
    QCOMPARE(exportTable(root + QStringLiteral("/DATA/baza.mdb"), QStringLiteral("Bdos")).rows.size(), 40);

    QVERIFY(QFile::rename(shipped, tmp.filePath(QStringLiteral("moved away.xls"))));
    QCOMPARE(run(makeSample(), {root, QStringLiteral("--bin"), tmp.path()}).exitCode, 0);
    QCOMPARE(workbooksIn(root), QStringList{QStringLiteral("КПЭ/Смена 2/Формуляр по КПЭ доставки_21.12.2026.xls")});
}

void TestSample::foreignFolderIsLeftAlone()
{
    QTemporaryDir tmp;
    const QString root = tmp.filePath(QStringLiteral("documents"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/DATA")));
    writeFile(root + QStringLiteral("/DATA/mine.txt"), "mine");
    const Run r = run(makeSample(), {root, QStringLiteral("--bin"), tmp.path()});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("не пуста")), qPrintable(r.err));
    QCOMPARE(readFile(root + QStringLiteral("/DATA/mine.txt")), QByteArray("mine"));
    QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("DATA")});

    // A root the folder lists cannot quote is refused before anything is made.
    const QString quoted = tmp.filePath(QStringLiteral("a\"b"));
    QCOMPARE(run(makeSample(), {quoted, QStringLiteral("--bin"), tmp.path()}).exitCode, 1);
    QVERIFY(!QFileInfo::exists(quoted));
    QCOMPARE(run(makeSample(), {}).exitCode, 2);
}

void TestSample::jet3Sample()
{
    QTemporaryDir tmp;
    const QString root = tmp.filePath(QStringLiteral("root"));
    QCOMPARE(run(makeSample(), {root, QStringLiteral("--jet3"), QStringLiteral("--bin"), tmp.path()}).exitCode, 0);
    const QString db = root + QStringLiteral("/DATA/baza.mdb");
    QCOMPARE(run(QStringLiteral("mdb-ver"), {db}).out, QStringLiteral("JET3\n"));
    const Table azs = exportTable(db, QStringLiteral("AZS"));
    QCOMPARE(azs.rows.size(), 30);
    QCOMPARE(azs.rows[0][0], QStringLiteral("АЗС №1 «Северная»"));
}

QTEST_MAIN(TestSample)
#include "test_sample.moc"
