// Files that are no sound Jet database give a numbered Error with the file's path, never a
// crash, even where libmdb itself crashes; and reading never changes the file.
#include "jet_fixture.h"
#include "store/database.h"
#include "store/jet_reader.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

using kpi::store::Database;
using kpi::store::Recordset;
using kpi::store::Statement;
using kpi::store::Value;
using namespace fixture;

enum class Damage {
    Missing,
    Folder,
    Empty,
    TextFile,
    FewBytes,
    UnknownVersion,
    CutMidPage,
    CutLastPage,
    DataPageZeroed,
    CatalogMapPointer,
    RowsDeclaredFewer,
    RowsDeclaredMore,
};

Q_DECLARE_METATYPE(kpi::jet::Format)
Q_DECLARE_METATYPE(Damage)

namespace {

int pageSize(Format format)
{
    return format == Format::Jet4 ? 4096 : 2048;
}

// The tables of a report run, Bdos with enough rows to fill several data pages.
std::vector<TableSpec> runTables()
{
    TableSpec nast{"NAST",
                   {{"Param", ColumnType::Text, 50}, {"Znach", ColumnType::Text, 255}},
                   {{QString("URM"), QString("01")}, {QString("Data"), QString("21.12.2026")}}};
    TableSpec bdos{
        "Bdos", {{"Sokr", ColumnType::Text, 20}, {"ID", ColumnType::Long}, {"Azs", ColumnType::Text, 80}}, {}};
    TableSpec bdos1{"Bdos1", {{"ID", ColumnType::Long}, {"P", ColumnType::Text, 20}}, {}};
    for (int i = 0; i < 400; ++i) {
        bdos.rows.push_back({QString("МАЗ-%1").arg(i % 9), std::int64_t(i), QString("АЗС №%1, Северная").arg(i)});
        bdos1.rows.push_back({std::int64_t(i), QString("АИ-95_%1").arg(i)});
    }
    TableSpec benz{
        "BENZ", {{"Sokr", ColumnType::Text, 20}, {"B", ColumnType::Text, 20}}, {{QString("МАЗ-1"), QString("Б-10")}}};
    TableSpec bboch{
        "BBOCH", {{"Bochka", ColumnType::Text, 20}, {"V1", ColumnType::Single}}, {{QString("Б-10"), 5000.0}}};
    TableSpec azs{
        "AZS", {{"Naim", ColumnType::Text, 80}, {"Km", ColumnType::Double}}, {{QString("АЗС №1, Северная"), 42.0}}};
    return {nast, bdos, bdos1, benz, bboch, azs};
}

// Everything a report run asks of the database.
void readEverything(const QString& path)
{
    Database db = Database::open(path);
    db.preload({"NAST", "Bdos", "Bdos1", "BENZ", "BBOCH", "AZS"});
    for (const Statement& s :
         {Statement::nast("URM"), Statement::nast("Data"), Statement::bdosById(), Statement::bdos1ById(),
          Statement::benzBySokr(Value::text("МАЗ-1")), Statement::bbochByBochka(Value::text("Б-10")),
          Statement::azsByNaim(Value::text("АЗС №1, Северная"))}) {
        Recordset rs = db.openRecordset(s);
        for (; !rs.atEnd(); rs.moveNext()) rs.field(0);
    }
    db.close();
}

quint32 u32At(const QByteArray& b, qsizetype at)
{
    const auto* p = reinterpret_cast<const uchar*>(b.constData() + at);
    return p[0] | p[1] << 8 | p[2] << 16 | quint32(p[3]) << 24;
}

void putU32(QByteArray& b, qsizetype at, quint32 v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (8 * i));
}

// Makes a damaged copy of a sound file.
bool damage(const QString& path, Damage how, Format format)
{
    const int page = pageSize(format);
    QByteArray b = readAll(path);
    switch (how) {
    case Damage::Missing: return QFile::remove(path);
    case Damage::Folder: return QFile::remove(path) && QDir().mkdir(path);
    case Damage::Empty: b.clear(); break;
    case Damage::TextFile: b = "Param;Znach\nURM;01\nData;21.12.2026\n"; break;
    case Damage::FewBytes: b = b.left(12); break;
    case Damage::UnknownVersion: b[0x14] = char(0x42); break;
    case Damage::CutMidPage: b.chop(page / 2); break;
    case Damage::CutLastPage: b.chop(page); break;
    case Damage::DataPageZeroed:
        // The first data page of Bdos: the first data page (type 1) that does not belong to the
        // catalog, whose definition is page 2, after NAST's.
        for (qsizetype at = 3 * page, seen = 0; at < b.size(); at += page) {
            if (b[at] == 1 && u32At(b, at + 4) != 2 && ++seen == 2) {
                std::fill(b.begin() + at, b.begin() + at + page, '\0');
                return writeAll(path, b);
            }
        }
        return false;
    case Damage::RowsDeclaredFewer:
    case Damage::RowsDeclaredMore:
        // The row count in the definition (type 2) of Bdos: the first after page 2, the
        // catalog's, that records 400 rows.
        for (qsizetype at = 3 * page; at < b.size(); at += page) {
            const qsizetype count = at + (format == Format::Jet4 ? 16 : 12);
            if (b[at] == 2 && u32At(b, count) == 400) {
                putU32(b, count, how == Damage::RowsDeclaredFewer ? 399 : 401);
                return writeAll(path, b);
            }
        }
        return false;
    case Damage::CatalogMapPointer:
        // The row byte of the usage map pointer in the catalog's definition (page 2).
        b[2 * page + (format == Format::Jet4 ? 55 : 35)] = char(0xff);
        break;
    }
    return writeAll(path, b);
}

}  // namespace

class TestDamaged : public QObject {
    Q_OBJECT

private slots:
    void damagedFiles_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<Damage>("how");
        QTest::addColumn<int>("error");
        for (const Format format : {Format::Jet4, Format::Jet3}) {
            const char* f = format == Format::Jet4 ? "jet4" : "jet3";
            auto row = [&](const char* name, Damage how, int error) {
                QTest::addRow("%s %s", f, name) << format << how << error;
            };
            row("missing", Damage::Missing, kpi::err::DatabaseNotFound);
            row("a folder", Damage::Folder, kpi::err::DatabaseNotFound);
            row("empty", Damage::Empty, kpi::err::DatabaseDamaged);
            row("text file", Damage::TextFile, kpi::err::NotADatabase);
            row("a few bytes", Damage::FewBytes, kpi::err::NotADatabase);
            row("unknown version", Damage::UnknownVersion, kpi::err::NotADatabase);
            row("cut in a page", Damage::CutMidPage, kpi::err::DatabaseDamaged);
            row("last page cut", Damage::CutLastPage, kpi::err::DatabaseDamaged);
            row("a data page zeroed", Damage::DataPageZeroed, kpi::err::DatabaseDamaged);
            row("catalog usage map pointer", Damage::CatalogMapPointer, kpi::err::DatabaseDamaged);
            row("more rows than recorded", Damage::RowsDeclaredFewer, kpi::err::DatabaseDamaged);
            row("fewer rows than recorded", Damage::RowsDeclaredMore, kpi::err::DatabaseDamaged);
        }
    }
    void damagedFiles()
    {
        QFETCH(Format, format);
        QFETCH(Damage, how);
        QFETCH(int, error);
        QTemporaryDir dir;
        const QString path = write(dir, "baza.mdb", runTables(), format);
        QCOMPARE(errorOf([&] { readEverything(path); }), 0);  // sound before
        QVERIFY(damage(path, how, format));
        try {
            readEverything(path);
            QFAIL("no error");
        } catch (const kpi::Error& e) {
            QCOMPARE(e.number(), error);
            QVERIFY2(e.text().contains(path), qPrintable(e.text()));
        }
    }

    // The case above only proves something if libmdb really dies on that file: it does, and
    // the program lives on.
    void libmdbCrashesOnTheCatalogPointer_data()
    {
        QTest::addColumn<Format>("format");
        QTest::newRow("jet4") << Format::Jet4;
        QTest::newRow("jet3") << Format::Jet3;
    }
    void libmdbCrashesOnTheCatalogPointer()
    {
        QFETCH(Format, format);
        QTemporaryDir dir;
        const QString path = write(dir, "baza.mdb", runTables(), format);
        QVERIFY(damage(path, Damage::CatalogMapPointer, format));
        QProcess reader;
        reader.setStandardOutputFile(QProcess::nullDevice());
        reader.setStandardErrorFile(QProcess::nullDevice());
        reader.start(kpi::store::jetReaderProgram(), {path});
        QVERIFY(reader.waitForFinished(-1));
        QCOMPARE(reader.exitStatus(), QProcess::CrashExit);
        QCOMPARE(errorOf([&] { Database::open(path); }), kpi::err::DatabaseDamaged);
    }

    // One byte changed anywhere in the first pages: each read ends in a result or an Error.
    void randomSingleBytes_data()
    {
        QTest::addColumn<Format>("format");
        QTest::newRow("jet4") << Format::Jet4;
        QTest::newRow("jet3") << Format::Jet3;
    }
    void randomSingleBytes()
    {
        QFETCH(Format, format);
        QTemporaryDir dir;
        const QString sound = write(dir, "sound.mdb", runTables(), format);
        const QByteArray bytes = readAll(sound);
        const QString path = dir.filePath("baza.mdb");
        QRandomGenerator random(20261222);
        int errors = 0;
        for (int i = 0; i < 150; ++i) {
            QByteArray b = bytes;
            const qsizetype at = random.bounded(qsizetype(8 * pageSize(format)));
            b[at] = char(random.bounded(256));
            QVERIFY(writeAll(path, b));
            const int error = errorOf([&] { readEverything(path); });
            QVERIFY2(error == 0 || error == kpi::err::DatabaseDamaged || error == kpi::err::NotADatabase ||
                         error == kpi::err::TableNotFound || error == kpi::err::ItemNotFound,
                     qPrintable(QString("byte %1: error %2").arg(at).arg(error)));
            errors += error != 0;
        }
        QVERIFY(errors > 0);  // the changes did reach the reader
    }

    // Reading leaves the file as it was: its bytes and its modification time, also when the
    // reader crashes on it.
    void fileUnchanged_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<bool>("crashing");
        QTest::newRow("jet4") << Format::Jet4 << false;
        QTest::newRow("jet3") << Format::Jet3 << false;
        QTest::newRow("jet4 crashing the reader") << Format::Jet4 << true;
    }
    void fileUnchanged()
    {
        QFETCH(Format, format);
        QFETCH(bool, crashing);
        QTemporaryDir dir;
        const QString path = write(dir, "baza.mdb", runTables(), format);
        if (crashing) QVERIFY(damage(path, Damage::CatalogMapPointer, format));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(
                f.setFileTime(QDateTime(QDate(2024, 3, 1), QTime(9, 15, 30, 250)), QFileDevice::FileModificationTime));
        }
        const FileState before = stateOf(path);
        QCOMPARE(errorOf([&] { readEverything(path); }), crashing ? kpi::err::DatabaseDamaged : 0);
        QCOMPARE(errorOf([&] { readEverything(path); }), crashing ? kpi::err::DatabaseDamaged : 0);
        const FileState after = stateOf(path);
        QCOMPARE(after.modified, before.modified);
        QVERIFY(after.hash == before.hash);
    }

    // Without kpi-jetread beside the program: a clear error that names it. The test runs a copy
    // of itself from a folder that holds no reader.
    void readerMissing()
    {
        if (QFileInfo::exists(kpi::store::jetReaderProgram())) {
            QTemporaryDir dir;
            QVERIFY(copyPasses(dir, {"readerMissing"}));
            return;
        }
        QTemporaryDir dir;
        try {
            Database::open(write(dir, "baza.mdb", runTables()));
            QFAIL("no error");
        } catch (const kpi::Error& e) {
            QCOMPARE(e.number(), kpi::err::FileNotFound);
            QVERIFY2(e.text().contains(kpi::store::jetReaderProgram()), qPrintable(e.text()));
        }
    }

    // A file the user may not read: a clear refusal, not "damaged".
    void unreadableFile()
    {
        QTemporaryDir dir;
        const QString path = write(dir, "baza.mdb", runTables());
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        if (QFile(path).open(QIODevice::ReadOnly)) QSKIP("this user reads files whatever their permissions (root)");
        QCOMPARE(errorOf([&] { Database::open(path); }), kpi::err::PermissionDenied);
    }
};

QTEST_GUILESS_MAIN(TestDamaged)
#include "test_damaged.moc"
