// The program's statements over a database written by our Jet writer: which rows each one
// visits, in which order, and what recordsets do at their ends.
#include "jet_fixture.h"
#include "store/database.h"

#include "value_print.h"

#include <QTest>

using kpi::store::Database;
using kpi::store::Recordset;
using kpi::store::Statement;
using kpi::store::Value;
using namespace fixture;

// Runs the prepared statements against small Jet files in temporary folders and tells the visited
// rows apart by a mark in each table's last column. The shared file is written once before the
// tests, and most of them open it anew; tests that need other tables, or that delete the file,
// work in a folder of their own. A statement goes to an open database, which gives a recordset,
// and the recordset is walked to its end to collect the marks. Failures are compared by number,
// with 0 for a call that raised nothing. The two declarations here let statements and values serve
// as columns of test data.
Q_DECLARE_METATYPE(Value)
Q_DECLARE_METATYPE(Statement)

namespace {

// A table whose last column names each row, so that a test can say which rows it saw.
TableSpec keyed(const QString& name, const QString& key, const std::vector<std::pair<Field, QString>>& rows)
{
    // The key is column 0 and the mark column 1, the index the callers pass to marks(). With no
    // rows given the table still has both columns.
    TableSpec t{name, {{key, ColumnType::Text, 50}, {"Mark", ColumnType::Text, 20}}, {}};
    for (const auto& [k, mark] : rows) t.rows.push_back({k, mark});
    return t;
}

// Bdos-like: the ID in the middle (found by its name), the mark last.
TableSpec withIds(const QString& name, const QString& idColumn, const std::vector<std::pair<Field, QString>>& rows)
{
    // The mark is column 2 here. Sokr is the same in every row, so the order a test sees can come
    // only from the ID or the stored order.
    TableSpec t{
        name, {{"Sokr", ColumnType::Text, 20}, {idColumn, ColumnType::Long}, {"Mark", ColumnType::Text, 20}}, {}};
    for (const auto& [id, mark] : rows) t.rows.push_back({QString("МАЗ"), id, mark});
    return t;
}

// Walks the recordset from where it stands to its end. A Null in the column comes out as an empty
// text, so a test that must tell the two apart asks isNull() on the field itself.
QStringList marks(Recordset rs, int column)
{
    QStringList seen;
    for (; !rs.atEnd(); rs.moveNext()) seen << rs.field(column).toText();
    return seen;
}

// A Null field, distinct from QString(""), which is stored as an empty text; BENZ holds one row of
// each.
const Field kNull = std::monostate{};

}  // namespace

// Qt Test calls the slot ending in _data first, then the slot of the same name once for each row
// it added.
class TestQueries : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Set by initTestCase and only read afterwards. The file lives as long as dir_, and tests that
    // remove a database work on a copy, so the order of the tests does not matter.
    QString path_;

private slots:
    // Qt Test runs this before the other slots and skips them if it fails. The expected lists
    // below follow the order of the rows written here, so a row added or moved changes them.
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        TableSpec nast{"NAST", {{"Param", ColumnType::Text, 50}, {"Znach", ColumnType::Text, 255}}, {}};
        // URM stands twice with different values, URMX shares its beginning but must not be found
        // with it, "data" differs in letter case from the name asked for, and Formul has a row
        // whose value is Null.
        nast.rows = {{QString("URM"), QString("01")},
                     {QString("data"), QString("21.12.2026")},
                     {QString("Formul"), kNull},
                     {QString("URMX"), QString("нет")},
                     {QString("URM"), QString("02")}};
        // The BENZ keys are chosen to be confused if matching were loose: as a pattern A*B would
        // also find A?B and AB, and [x] would find x. The key with a trailing blank must not turn
        // up for МАЗ-1. BOCHKA, azs, naim and Id are spelled in another letter case than the
        // statements use.
        path_ = write(
            dir_, "baza.mdb",
            {nast,
             keyed("BENZ", "Sokr",
                   {{QString("МАЗ-1"), "m1"},
                    {QString("маз-1"), "m2"},
                    {QString("O'Brien"), "apostrophe"},
                    {QString("A*B"), "star"},
                    {QString("A?B"), "question"},
                    {QString("AB"), "ab"},
                    {QString("#1"), "hash"},
                    {QString("[x]"), "bracket"},
                    {QString("x"), "x"},
                    {QString(""), "empty"},
                    {kNull, "null"},
                    {QString("12"), "twelve"},
                    {QString("Ёж"), "yo"},
                    {QString("МАЗ-1 "), "trailing blank"}}),
             keyed("BBOCH", "BOCHKA", {{QString("Б-10"), "tank"}}),
             keyed("azs", "naim", {{QString("АЗС №7"), "station"}}),
             withIds("Bdos", "ID",
                     {{std::int64_t(3), "id3"},
                      {std::int64_t(1), "id1 first"},
                      {kNull, "null id"},
                      {std::int64_t(-2), "id-2"},
                      {std::int64_t(1), "id1 second"}}),
             withIds("Bdos1", "Id", {{std::int64_t(40), "a"}, {std::int64_t(10), "b"}, {std::int64_t(30), "c"}})});
    }

    // Each statement's table, key and value; a looked-up value is kept apart as text.
    void statementParts_data()
    {
        QTest::addColumn<Statement>("statement");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("URM") << Statement::nast("URM") << "NAST"
                             << "Param"
                             << "URM";
        QTest::newRow("Data") << Statement::nast("Data") << "NAST"
                              << "Param"
                              << "Data";
        // The two statements ordered by ID have no key: both key and value are empty texts, and
        // every row of the table is visited.
        QTest::newRow("Bdos") << Statement::bdosById() << "Bdos"
                              << ""
                              << "";
        QTest::newRow("Bdos1") << Statement::bdos1ById() << "Bdos1"
                               << ""
                               << "";
        // Quotes and SQL words in the value come back unaltered, as they never become part of a
        // statement's text.
        QTest::newRow("BENZ") << Statement::benzBySokr(Value::text("O'Brien'; DROP TABLE BENZ")) << "BENZ"
                              << "Sokr"
                              << "O'Brien'; DROP TABLE BENZ";
        // A number is turned into its text, 12 into "12", and a Null, in the next row, into "".
        QTest::newRow("BBOCH") << Statement::bbochByBochka(Value::integer(12)) << "BBOCH"
                               << "Bochka"
                               << "12";
        QTest::newRow("AZS") << Statement::azsByNaim(Value()) << "AZS"
                             << "Naim"
                             << "";
    }
    void statementParts()
    {
        QFETCH(Statement, statement);
        QFETCH(QString, table);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QCOMPARE(statement.table(), table);
        QCOMPARE(statement.keyColumn(), key);
        QCOMPARE(statement.keyValue(), value);
    }

    // Like without wildcards: equality ignoring letter case (Cyrillic too); the characters
    // that are wildcards to Jet and the apostrophe are plain text; Null looks up "".
    void tankerLookup_data()
    {
        QTest::addColumn<Value>("value");
        QTest::addColumn<QStringList>("rows");
        // Two stored rows differ only in letter case, and both are found, in stored order.
        QTest::newRow("as stored") << Value::text("МАЗ-1") << QStringList{"m1", "m2"};
        QTest::newRow("cyrillic lower case") << Value::text("маз-1") << QStringList{"m1", "m2"};
        QTest::newRow("ё and Ё") << Value::text("ёЖ") << QStringList{"yo"};
        QTest::newRow("apostrophe") << Value::text("o'brien") << QStringList{"apostrophe"};
        QTest::newRow("star is plain text") << Value::text("A*B") << QStringList{"star"};
        // Taken as a pattern, a?b would find the star row as well.
        QTest::newRow("question mark is plain text") << Value::text("a?b") << QStringList{"question"};
        QTest::newRow("hash is plain text") << Value::text("#1") << QStringList{"hash"};
        QTest::newRow("bracket is plain text") << Value::text("[X]") << QStringList{"bracket"};
        QTest::newRow("no pattern") << Value::text("AB") << QStringList{"ab"};
        // Only the row with the empty text is found, not the one whose key is Null.
        QTest::newRow("null looks up the empty text") << Value() << QStringList{"empty"};
        QTest::newRow("empty text") << Value::text("") << QStringList{"empty"};
        QTest::newRow("a number as text") << Value::integer(12) << QStringList{"twelve"};
        QTest::newRow("a prefix is no match") << Value::text("МАЗ") << QStringList{};
    }
    void tankerLookup()
    {
        QFETCH(Value, value);
        QFETCH(QStringList, rows);
        Database db = Database::open(path_);
        // Comparing whole lists checks the number and the order of the rows too, so an extra match
        // fails as surely as a missing one.
        QCOMPARE(marks(db.openRecordset(Statement::benzBySokr(value)), 1), rows);
    }

    // Lookups on one open database, one after another and again, find what each finds on a
    // database opened for it alone: the rows of a value do not depend on the lookups before.
    void lookupsInOneDatabase()
    {
        Database db = Database::open(path_);
        // The second round repeats each lookup after all the others have run, so anything an
        // earlier lookup left behind would show.
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(marks(db.openRecordset(Statement::benzBySokr(Value::text("маз-1"))), 1),
                     QStringList({"m1", "m2"}));
            // A lookup without a match stands between the others: it must neither return the rows
            // found before nor spoil the next one.
            QCOMPARE(marks(db.openRecordset(Statement::benzBySokr(Value::text("МАЗ"))), 1), QStringList{});
            QCOMPARE(marks(db.openRecordset(Statement::benzBySokr(Value())), 1), QStringList{"empty"});
            QCOMPARE(marks(db.openRecordset(Statement::benzBySokr(Value::integer(12))), 1), QStringList{"twelve"});
            QCOMPARE(marks(db.openRecordset(Statement::benzBySokr(Value::text("ЁЖ"))), 1), QStringList{"yo"});
            QCOMPARE(marks(db.openRecordset(Statement::nast("urm")), 1), QStringList({"01", "02"}));
        }
    }

    // The key columns are found by name whatever their letter case, and so are the tables.
    void otherLookups()
    {
        Database db = Database::open(path_);
        QCOMPARE(marks(db.openRecordset(Statement::bbochByBochka(Value::text("б-10"))), 1), QStringList{"tank"});
        QCOMPARE(marks(db.openRecordset(Statement::azsByNaim(Value::text("азс №7"))), 1), QStringList{"station"});
    }

    // A setting in several rows: every row, in stored order (the caller keeps the last).
    void settings()
    {
        Database db = Database::open(path_);
        QCOMPARE(marks(db.openRecordset(Statement::nast("URM")), 1), QStringList({"01", "02"}));
        QCOMPARE(marks(db.openRecordset(Statement::nast("Data")), 1), QStringList{"21.12.2026"});
        Recordset formul = db.openRecordset(Statement::nast("Formul"));
        // A setting whose value is Null still has its row: the recordset is not at its end, and
        // only the field is Null.
        QVERIFY(!formul.atEnd());
        QVERIFY(formul.field(1).isNull());
    }

    // ORDER BY ID: by value, Nulls first, equal IDs in stored order.
    void orderById()
    {
        Database db = Database::open(path_);
        // The stored IDs are 3, 1, Null, -2, 1; the two rows with ID 1 keep the order they were
        // written in.
        QCOMPARE(marks(db.openRecordset(Statement::bdosById()), 2),
                 QStringList({"null id", "id-2", "id1 first", "id1 second", "id3"}));
        // The IDs 40, 10, 30 of a, b, c give b, c, a.
        QCOMPARE(marks(db.openRecordset(Statement::bdos1ById()), 2), QStringList({"b", "c", "a"}));
    }

    // Bdos1 is read in step with Bdos: a shorter Bdos1 runs out of rows; a longer one keeps
    // rows that are never read.
    void bdos1InStep_data()
    {
        QTest::addColumn<int>("bdos1Rows");
        QTest::newRow("shorter") << 2;
        QTest::newRow("as long") << 5;
        QTest::newRow("longer") << 8;
    }
    void bdos1InStep()
    {
        QFETCH(int, bdos1Rows);
        std::vector<std::pair<Field, QString>> first, second;
        // The IDs run down from 100 to 96, so the visiting order is the reverse of the stored one.
        for (int i = 0; i < 5; ++i) first.push_back({std::int64_t(100 - i), QString("trip %1").arg(i)});
        // Gives distinct IDs out of order, 0, 7, 3, 10, 6, 2, 9, 5 for eight rows. None equals an
        // ID of Bdos: the tables are paired by position, not by ID.
        for (int i = 0; i < bdos1Rows; ++i) second.push_back({std::int64_t(i * 7 % 11), QString("load")});
        QTemporaryDir dir;
        Database db =
            Database::open(write(dir, "baza.mdb", {withIds("Bdos", "ID", first), withIds("Bdos1", "ID", second)}));
        Recordset rs = db.openRecordset(Statement::bdosById());
        Recordset rs1 = db.openRecordset(Statement::bdos1ById());
        int paired = 0, error = 0;
        for (; !rs.atEnd(); rs.moveNext()) {
            // With two rows in Bdos1, two pairs are read; the second moveNext reaches the end
            // without an error, and this read in the third turn raises NoCurrentRecord.
            error = errorOf([&] { rs1.field(2); });
            if (error) break;
            ++paired;
            // Stepping off the last row is no error, so with five rows on both sides the loop ends
            // with error still 0.
            error = errorOf([&] { rs1.moveNext(); });
            if (error) break;
        }
        QCOMPARE(paired, std::min(bdos1Rows, 5));
        QCOMPARE(error, bdos1Rows < 5 ? kpi::err::NoCurrentRecord : 0);
    }

    void recordsetEnds()
    {
        Database db = Database::open(path_);
        Recordset rs = db.openRecordset(Statement::bbochByBochka(Value::text("Б-10")));
        QVERIFY(!rs.atEnd());
        // The table has columns 0 and 1, so 2 is the first index past them.
        QCOMPARE(errorOf([&] { rs.field(2); }), kpi::err::ItemNotFound);
        QCOMPARE(errorOf([&] { rs.field(-1); }), kpi::err::ItemNotFound);
        rs.moveNext();
        QVERIFY(rs.atEnd());
        QCOMPARE(errorOf([&] { rs.field(0); }), kpi::err::NoCurrentRecord);
        // The move that reaches the end succeeds; only a further one from there fails.
        QCOMPARE(errorOf([&] { rs.moveNext(); }), kpi::err::NoCurrentRecord);
        QCOMPARE(errorOf([&] { rs.field(5); }), kpi::err::ItemNotFound);  // the index is checked first

        // A lookup that finds nothing raises no error; its recordset starts at the end.
        Recordset none = db.openRecordset(Statement::benzBySokr(Value::text("нет такого")));
        QVERIFY(none.atEnd());
        QCOMPARE(errorOf([&] { none.field(0); }), kpi::err::NoCurrentRecord);

        Recordset closed = db.openRecordset(Statement::nast("URM"));
        closed.close();
        // A closed recordset reports its end, so a loop over it stops, while reading or moving
        // raises ObjectClosed instead of NoCurrentRecord.
        QVERIFY(closed.atEnd());
        QCOMPARE(errorOf([&] { closed.field(0); }), kpi::err::ObjectClosed);
        QCOMPARE(errorOf([&] { closed.moveNext(); }), kpi::err::ObjectClosed);
    }

    void missingTablesAndColumns_data()
    {
        QTest::addColumn<Statement>("statement");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("named");  // the text names what is missing
        QTest::newRow("no table") << Statement::nast("URM") << kpi::err::TableNotFound << "NAST";
        QTest::newRow("no key column") << Statement::benzBySokr(Value::text("x")) << kpi::err::ItemNotFound << "Sokr";
        QTest::newRow("no ID column") << Statement::bdosById() << kpi::err::ItemNotFound << "ID";
    }
    void missingTablesAndColumns()
    {
        QFETCH(Statement, statement);
        QFETCH(int, error);
        QFETCH(QString, named);
        QTemporaryDir dir;
        // NAST is left out, BENZ lacks Sokr and Bdos lacks ID. Opening must succeed all the same:
        // it stands outside the try, and the error is due from openRecordset, even though the
        // tables hold no rows.
        Database db = Database::open(write(dir, "baza.mdb", {keyed("BENZ", "Name", {}), keyed("Bdos", "Sokr", {})}));
        try {
            db.openRecordset(statement);
            QFAIL("no error");
        } catch (const kpi::Error& e) {
            QCOMPARE(e.number(), error);
            QVERIFY2(e.text().contains(named), qPrintable(e.text()));
        }
    }

    // Each table is read once per open database: after the read the file is no longer needed.
    void answersFromMemory()
    {
        QTemporaryDir dir;
        const QString copy = dir.filePath("baza.mdb");
        QVERIFY(QFile::copy(path_, copy));
        Database db = Database::open(copy);
        // A name without a table is passed over without an error. AZS is left out on purpose, for
        // the last check.
        db.preload({"Bdos", "Bdos1", "BENZ", "BBOCH", "no such table"});
        QVERIFY(QFile::remove(copy));
        // NAST was not in the preload list; its rows came with the opening.
        QCOMPARE(marks(db.openRecordset(Statement::nast("URM")), 1), QStringList({"01", "02"}));
        QCOMPARE(marks(db.openRecordset(Statement::bdos1ById()), 2), QStringList({"b", "c", "a"}));
        QCOMPARE(marks(db.openRecordset(Statement::bbochByBochka(Value::text("Б-10"))), 1), QStringList{"tank"});
        // AZS was not read before the file went, so this lookup needs the file and reports it as
        // missing.
        QCOMPARE(errorOf([&] { db.openRecordset(Statement::azsByNaim(Value())); }), kpi::err::DatabaseNotFound);
    }

    // Start-up gets its settings with the opening; the trip loop's tables all come with the
    // first of them.
    void readsInFewRuns()
    {
        QTemporaryDir dir;
        const QString copy = dir.filePath("baza.mdb");
        QVERIFY(QFile::copy(path_, copy));
        Database startUp = Database::open(copy);
        Database run = Database::open(copy);
        // The recordset itself is not used; the call is there to bring in Bdos1, BENZ, BBOCH and
        // AZS along with Bdos before the file is removed.
        run.openRecordset(Statement::bdosById());
        QVERIFY(QFile::remove(copy));
        QCOMPARE(marks(startUp.openRecordset(Statement::nast("URM")), 1), QStringList({"01", "02"}));
        QCOMPARE(marks(startUp.openRecordset(Statement::nast("Formul")), 1), QStringList{""});
        QCOMPARE(marks(run.openRecordset(Statement::bdos1ById()), 2), QStringList({"b", "c", "a"}));
        QCOMPARE(marks(run.openRecordset(Statement::benzBySokr(Value::text("x"))), 1), QStringList{"x"});
        QCOMPARE(marks(run.openRecordset(Statement::bbochByBochka(Value::text("Б-10"))), 1), QStringList{"tank"});
        QCOMPARE(marks(run.openRecordset(Statement::azsByNaim(Value::text("АЗС №7"))), 1), QStringList{"station"});
        // The other database only had its settings read, so the first trip table sends it back to
        // the removed file.
        QCOMPARE(errorOf([&] { startUp.openRecordset(Statement::bdosById()); }), kpi::err::DatabaseNotFound);
    }

    void closedDatabase()
    {
        Database db = Database::open(path_);
        Recordset rs = db.openRecordset(Statement::nast("URM"));
        db.close();
        QVERIFY(!db.isOpen());
        QCOMPARE(errorOf([&] { db.openRecordset(Statement::nast("URM")); }), kpi::err::ObjectClosed);
        QCOMPARE(errorOf([&] { db.preload({"NAST"}); }), kpi::err::ObjectClosed);
        QCOMPARE(rs.field(1), Value::text("01"));  // a recordset keeps its rows
        // A database that was never opened answers like a closed one.
        Database never;
        QCOMPARE(errorOf([&] { never.openRecordset(Statement::nast("URM")); }), kpi::err::ObjectClosed);
    }
};

// Runs the tests without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestQueries)
#include "test_queries.moc"
