// A small damaged file cannot make the program take gigabytes or keep it waiting: what the reader
// writes is cut off at what a sound file of that size can give, and a reader that has not
// finished in a time in proportion to the file is ended. Both are told as a damaged file (3049).
#include "jet_fixture.h"
#include "store/database.h"
#include "store/jet_reader.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using kpi::store::Database;
using namespace fixture;

Q_DECLARE_METATYPE(kpi::jet::Format)
Q_DECLARE_METATYPE(std::vector<kpi::jet::TableSpec>)

namespace {

QByteArray u32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = char(v >> (8 * i));
    return b;
}

// The settings table: its first row holds a memo of 40 000 characters on a chain of long-value
// pages (80 000 bytes as UTF-8), the others a memo of four letters in the row.
constexpr int kFanRows = 5000;
constexpr int kLongMemoChars = 40000;

std::vector<TableSpec> fanTables()
{
    TableSpec nast{"NAST", {{"Param", ColumnType::Text, 50}, {"Znach", ColumnType::Memo}}, {}};
    nast.rows.push_back({QString("URM"), QString(kLongMemoChars, QChar(u'Ж'))});
    for (int i = 1; i < kFanRows; ++i) nast.rows.push_back({QString("P%1").arg(i), QString("link")});
    return {nast};
}

// Points every short memo of fanTables() at the first row's chain: the file stays as small as it
// was, and each row now reads as the long memo. False when the file is not laid out as expected.
bool pointMemosAtOneChain(const QString& path, Format format)
{
    const bool jet4 = format == Format::Jet4;
    QByteArray b = readAll(path);
    // A memo field begins with its length (flags in the top bits), the long value's row and 4
    // bytes of 0; a memo kept in the row has its top bit set and no row.
    const qsizetype chain = b.indexOf(u32(jet4 ? 2 * kLongMemoChars : kLongMemoChars));
    if (chain < 0 || b.mid(chain + 8, 4) != QByteArray(4, '\0')) return false;
    const QByteArray longMemo = b.mid(chain, 12);
    const QByteArray shortMemo = u32(0x80000000u | (jet4 ? 8 : 4)) + QByteArray(8, '\0') +
                                 (jet4 ? QByteArray("l\0i\0n\0k\0", 8) : QByteArray("link"));
    int pointed = 0;
    for (qsizetype at = b.indexOf(shortMemo); at >= 0; at = b.indexOf(shortMemo, at + 12), ++pointed)
        b.replace(at, 12, longMemo);
    return pointed == kFanRows - 1 && writeAll(path, b);
}

// How many bytes the real reader writes for a table, counted as they come.
qint64 readerOutputSize(const QString& path, const QString& table)
{
    QProcess reader;
    reader.setStandardErrorFile(QProcess::nullDevice());
    reader.start(kpi::store::jetReaderProgram(), {path, table});
    qint64 size = 0;
    while (reader.waitForReadyRead(-1)) size += reader.readAllStandardOutput().size();
    reader.waitForFinished(-1);
    return size + reader.readAllStandardOutput().size();
}

// A table of rows of one value repeated in every column.
std::vector<TableSpec> repeatedTable(ColumnType type, int columns, const Field& value, int rows)
{
    TableSpec t{"T", {}, {}};
    for (int c = 0; c < columns; ++c) t.columns.push_back({QString("C%1").arg(c), type, 255});
    t.rows.assign(std::size_t(rows), std::vector<Field>(std::size_t(columns), value));
    return {t};
}

// A line of this process's /proc status in bytes (VmRSS, VmHWM).
qint64 statusBytes(const char* name)
{
    const QString status = QString::fromLatin1(readAll(QStringLiteral("/proc/self/status")));
    const auto m = QRegularExpression(QStringLiteral("%1:\\s+(\\d+) kB").arg(QLatin1String(name))).match(status);
    return m.hasMatch() ? m.captured(1).toLongLong() * 1024 : -1;
}

// Starts this process's peak memory (VmHWM) afresh from what it holds now.
bool resetPeak()
{
    return writeAll(QStringLiteral("/proc/self/clear_refs"), "5");
}

// Set for a copy of this test that runs beside a stand-in for the reader.
constexpr char kStandIn[] = "KPI_TEST_STAND_IN_READER";

}  // namespace

class TestBounds : public QObject {
    Q_OBJECT

private slots:
    // The sound files that give the most output for their size fit the limit: Yes/No fields
    // (a bit each in the file, two bytes each in the output), Byte fields (a byte and a bit,
    // nine bytes) and text that UTF-8 triples ("№" in code page 1251), in a field and in a memo
    // on a chain of long-value pages.
    void soundFilesFit_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<std::vector<TableSpec>>("tables");
        const QString numero(255, QChar(u'№'));
        for (const Format format : {Format::Jet4, Format::Jet3}) {
            const char* f = format == Format::Jet4 ? "jet4" : "jet3";
            // The definitions of 120 columns do not fit a Jet 3 page.
            const int columns = format == Format::Jet4 ? 120 : 80;
            QTest::addRow("%s yes/no", f) << format << repeatedTable(ColumnType::Boolean, columns, true, 20000);
            QTest::addRow("%s byte", f) << format << repeatedTable(ColumnType::Byte, columns, std::int64_t(1), 5000);
            QTest::addRow("%s text", f) << format << repeatedTable(ColumnType::Text, 1, numero, 20000);
            QTest::addRow("%s memo", f) << format << repeatedTable(ColumnType::Memo, 1, numero.repeated(200), 200);
        }
    }
    void soundFilesFit()
    {
        QFETCH(Format, format);
        QFETCH(std::vector<TableSpec>, tables);
        QTemporaryDir dir;
        const QString path = write(dir, "baza.mdb", tables, format);
        const qint64 fileSize = QFileInfo(path).size(), stream = readerOutputSize(path, "T");
        QVERIFY2(stream <= kpi::store::outputLimit(fileSize),
                 qPrintable(QString("%1 bytes written for a file of %2").arg(stream).arg(fileSize)));
    }

    // Five thousand rows share one memo chain of 80 KB: the reader would write 400 MB for a file
    // of about 300 KB, and the program once took it all in, its peak 820 MB higher.
    void rowsSharingOneMemo_data()
    {
        QTest::addColumn<Format>("format");
        QTest::newRow("jet4") << Format::Jet4;
        QTest::newRow("jet3") << Format::Jet3;
    }
    void rowsSharingOneMemo()
    {
        QFETCH(Format, format);
        QTemporaryDir dir;
        const QString path = write(dir, "baza.mdb", fanTables(), format);
        QVERIFY(pointMemosAtOneChain(path, format));
        const qint64 fileSize = QFileInfo(path).size();
        const qint64 stream = readerOutputSize(path, "NAST");
        QVERIFY2(stream > 1000 * fileSize,
                 qPrintable(QString("%1 bytes written for a file of %2").arg(stream).arg(fileSize)));

        QVERIFY(resetPeak());
        const qint64 before = statusBytes("VmRSS");
        QCOMPARE(errorOf([&] { Database::open(path); }), kpi::err::DatabaseDamaged);
        const qint64 growth = statusBytes("VmHWM") - before;
        QVERIFY2(growth < 64 << 20, qPrintable(QString("the peak grew by %1 bytes").arg(growth)));
    }

    // A reader that never finishes, silent or writing on a byte a second, is ended after the
    // time a file of that size allows (a few seconds for a small one) and the file is reported
    // damaged. The reader is a stand-in here, a script that keeps its process id beside it; the
    // test runs a copy of itself from a folder with the stand-in as its kpi-jetread.
    void stuckReader_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::newRow("silent") << QByteArray("kill -STOP $$\n");
        QTest::newRow("writing on") << QByteArray("printf KPIJET01\nwhile :; do printf C; sleep 1; done\n");
    }
    void stuckReader()
    {
        QFETCH(QByteArray, script);
        if (qEnvironmentVariableIsSet(kStandIn)) {
            QTemporaryDir dir;
            const QString path = write(dir, "baza.mdb", repeatedTable(ColumnType::Text, 1, QString("01"), 1));
            QCOMPARE(errorOf([&] { Database::open(path); }), kpi::err::DatabaseDamaged);
            const QByteArray pid = readAll(kpi::store::jetReaderProgram() + ".pid").trimmed();
            QVERIFY(!pid.isEmpty());
            QVERIFY2(!QFileInfo::exists("/proc/" + QString::fromLatin1(pid)),
                     "the reader was left running (or unreaped)");
            return;
        }
        QTemporaryDir dir;
        const QString reader = dir.filePath("kpi-jetread");
        QVERIFY(writeAll(reader, "#!/bin/sh\necho $$ > \"$0.pid\"\n" + script));
        QVERIFY(QFile::setPermissions(reader, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kStandIn, "1");
        QVERIFY(copyPasses(dir, {QString("stuckReader:") + QTest::currentDataTag()}, environment));
    }
};

QTEST_GUILESS_MAIN(TestBounds)
#include "test_bounds.moc"
