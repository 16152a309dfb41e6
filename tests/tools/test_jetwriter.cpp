// The Jet writer checked by mdbtools: what we write, its commands and its library read back.
#include "command_run.h"

#include "jetwriter/jetwriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <mdbtools.h>

#include <stdexcept>

using kpi::jet::Format;

namespace {

using kpi::test::Run;
using kpi::test::run;

// mdb-export with Null shown as ~ and dates in one fixed form.
QString exportTable(const QString& file, const QString& table)
{
    // The -T format pins the date layout, so expected strings such as "2026-12-21 08:30:00" do not
    // depend on the tool's default; ~ makes a Null visible where an empty field would be easy to
    // miss.
    const Run r = run(QStringLiteral("mdb-export"), {QStringLiteral("-0"), QStringLiteral("~"), QStringLiteral("-T"),
                                                     QStringLiteral("%Y-%m-%d %H:%M:%S"), file, table});
    // Anything printed on stderr counts as a failure even with exit code 0. The error comes back
    // as the table's text, so the caller's QCOMPARE fails and shows what mdb-export said.
    if (r.exitCode != 0 || !r.err.isEmpty())
        return QStringLiteral("mdb-export failed (%1): %2").arg(r.exitCode).arg(r.err);
    return r.out;
}

// Repeats unit past length, then cuts: "Бензовоз-" (9 characters) for 255 is built up to 29
// copies, 261 characters, and cut back to 255. Length 0 gives an empty text; unit must not be
// empty, or the loop would not end.
QString repeatText(const QString& unit, int length)
{
    QString s;
    while (s.size() < length) s += unit;
    return s.left(length);
}

// The QFile closes at the end of the function, so the bytes are on disk before a tool opens the
// file. A failed check returns from this helper only: it marks the test as failed, but the calling
// test goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A file that cannot be opened reads as empty, so a comparison with the expected contents fails
// without a separate check for existence.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// QTest runs the private slots in the order declared here. A slot named with _data is not a test:
// it fills the table of rows first, and the slot of the same name without the suffix then runs
// once for each row.
class TestJetWriter : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void nullAndEmptyTextDiffer_data();
    void nullAndEmptyTextDiffer();
    void compressedTextIsShorter();
    void severalTablesWithNames();
    void databaseOf100Megabytes();
    void badDescriptionNamesItsLine_data();
    void badDescriptionNamesItsLine();
    void badValueKeepsOldFile_data();
    void badValueKeepsOldFile();
    void commandWritesFile();
};

void TestJetWriter::roundTrip_data()
{
    // The column names are the keys that QFETCH looks up in roundTrip(), and each row must supply
    // its values in this order and with these types.
    QTest::addColumn<QString>("description");
    QTest::addColumn<Format>("format");
    QTest::addColumn<QString>("schema");    // the column's line in mdb-schema
    QTest::addColumn<QString>("exported");  // mdb-export of table T

    // The same descriptions go through both formats, and the version in front of the row's name
    // ("jet4 text", "jet3 text") tells which one failed.
    for (const Format f : {Format::Jet4, Format::Jet3}) {
        const char* v = f == Format::Jet4 ? "jet4" : "jet3";
        auto row = [&](const char* name) -> QTestData& { return QTest::addRow("%s %s", v, name); };
        // Quoting in both directions: a doubled quote in a description stands for one quote in the
        // value, and mdb-export doubles it again. A bare Null is the missing value, while another
        // bare word is taken as text.
        row("text") << "table T\ncolumn V text 20\nrow \"abc\"\nrow \"a \"\"b\"\", c\"\nrow Null\nrow word" << f
                    << "[V]\t\t\tText (20)"
                    << "V\n\"abc\"\n\"a \"\"b\"\", c\"\n~\n\"word\"\n";
        // Each character here, Ё, № and the « » quotes included, exists in code page 1251, so the
        // row can be stored by Jet 3 as well as by Jet 4.
        row("cyrillic text") << "table T\ncolumn V text 50\nrow \"Ёлка, АЗС №12 «Южная»\"\nrow \"ъыь\"" << f
                             << "[V]\t\t\tText (50)"
                             << "V\n\"Ёлка, АЗС №12 «Южная»\"\n\"ъыь\"\n";
        // 255 characters is the longest text column a description may declare; length 256 is
        // refused in badDescriptionNamesItsLine.
        const QString long255 = repeatText(QStringLiteral("Бензовоз-"), 255);
        row("255 characters") << QStringLiteral("table T\ncolumn V text 255\nrow \"%1\"").arg(long255) << f
                              << "[V]\t\t\tText (255)" << QStringLiteral("V\n\"%1\"\n").arg(long255);
        // Unicode compression (Jet 4): Latin runs in one byte each, Cyrillic between switches,
        // and a character with a zero low byte (Ѐ, U+0400, not in code page 1251) left
        // uncompressed. Jet 3 ignores the flag.
        if (f == Format::Jet4)
            row("compressed text") << "table T\ncolumn V text 60 compressed\ncolumn M memo compressed\n"
                                      "row \"Data 21.12.2026\" \"АИ-92_3\"\nrow \"АЗС №8 «Терновка», 2 км\" \"Ѐ abc\"\n"
                                      "row \"Ёлка\" \"\"\nrow Null \"a\""
                                   << f << "[V]\t\t\tText (60)"
                                   << "V,M\n\"Data 21.12.2026\",\"АИ-92_3\"\n\"АЗС №8 «Терновка», 2 км\",\"Ѐ abc\"\n"
                                      "\"Ёлка\",~\n~,\"a\"\n";
        else
            row("compressed text") << "table T\ncolumn V text 60 compressed\nrow \"Data 21.12.2026\"" << f
                                   << "[V]\t\t\tText (60)"
                                   << "V\n\"Data 21.12.2026\"\n";
        // The numeric rows use both ends of each integer type's range, here 0 and 255 for an
        // unsigned byte, so a wrong width or sign would change the exported number.
        row("byte") << "table T\ncolumn V byte\nrow 0\nrow 255\nrow Null" << f << "[V]\t\t\tByte"
                    << "V\n0\n255\n~\n";
        row("integer") << "table T\ncolumn V integer\nrow -32768\nrow 32767\nrow 0\nrow Null" << f << "[V]\t\t\tInteger"
                       << "V\n-32768\n32767\n0\n~\n";
        row("long") << "table T\ncolumn V long\nrow -2147483648\nrow 2147483647\nrow 7\nrow Null" << f
                    << "[V]\t\t\tLong Integer"
                    << "V\n-2147483648\n2147483647\n7\n~\n";
        // -0.1 has no exact binary form; the row checks that the stored single still prints as the
        // same short decimal.
        row("single") << "table T\ncolumn V single\nrow 1.5\nrow -0.1\nrow 8000\nrow Null" << f << "[V]\t\t\tSingle"
                      << "V\n1.5\n-0.1\n8000\n~\n";
        row("double") << "table T\ncolumn V double\nrow 0.8\nrow -1e100\nrow 12345.678\nrow Null" << f
                      << "[V]\t\t\tDouble"
                      << "V\n0.8\n-1e+100\n12345.678\n~\n";
        // Currency keeps four decimals, so -5 is exported as -5.0000 and 1000000.01 as
        // 1000000.0100.
        row("currency") << "table T\ncolumn V currency\nrow 12.3456\nrow -5\nrow 1000000.01\nrow Null" << f
                        << "[V]\t\t\tCurrency"
                        << "V\n12.3456\n-5.0000\n1000000.0100\n~\n";
        // A date without a time means midnight, and a time without a date falls on 1899-12-30, day
        // zero of Access dates: 14:05 comes back as "1899-12-30 14:05:00". The leap day checks the
        // day count.
        row("date/time") << "table T\ncolumn V datetime\nrow 2026-12-21\nrow 2026-12-21T08:30\n"
                            "row 2024-02-29T23:59:59\nrow 14:05\nrow Null"
                         << f << "[V]\t\t\tDateTime"
                         << "V\n\"2026-12-21 00:00:00\"\n\"2026-12-21 08:30:00\"\n\"2024-02-29 23:59:59\"\n"
                            "\"1899-12-30 14:05:00\"\n~\n";
        // A Jet boolean cannot hold Null: the third row, written as Null, reads back as 0, and
        // mdb-schema lists the column as NOT NULL.
        row("boolean") << "table T\ncolumn V boolean\nrow true\nrow false\nrow Null" << f << "[V]\t\t\tBoolean NOT NULL"
                       << "V\n1\n0\n0\n";
        // Memo values: in the row, on one LVAL page, and over a chain of pages.
        QString memoRows, memoExport = QStringLiteral("V\n");
        // Lengths are in characters: 2100 takes 4200 bytes in Jet 4 (two a character) and 2100 in
        // Jet 3 (one a character), each just over that format's page of 4096 or 2048 bytes. Length
        // 0 is expected as ~ because mdb-export shows empty text like Null.
        for (const int n : {0, 1, 600, 2100, 4100, 9000}) {
            const QString text = repeatText(QStringLiteral("память "), n);
            memoRows += QStringLiteral("row \"%1\"\n").arg(text);
            memoExport += n == 0 ? QStringLiteral("~\n") : QStringLiteral("\"%1\"\n").arg(text);
        }
        row("memo") << QStringLiteral("table T\ncolumn V memo\n") + memoRows + QStringLiteral("row Null") << f
                    << "[V]\t\t\tMemo/Hyperlink (255)" << memoExport + QStringLiteral("~\n");
        // With no rows the export is the header line alone, and roundTrip() then expects no line
        // at all from mdb-json.
        row("no rows") << "table T\ncolumn V long\ncolumn W text 10" << f << "[W]\t\t\tText (10)"
                       << "V,W\n";

        // 10 000 rows fill many data pages; all come back in order.
        QString many = QStringLiteral("table T\ncolumn N long\ncolumn S text 40\ncolumn D double\n");
        QString manyExport = QStringLiteral("N,S,D\n");
        // One arg(i) fills every %1 of the line: for 7 the description gets row 7 "Рейс 7" 7.5 and
        // the export must give 7,"Рейс 7",7.5. A lost, repeated or misplaced row therefore shows
        // in the comparison.
        for (int i = 0; i < 10000; ++i) {
            many += QStringLiteral("row %1 \"Рейс %1\" %1.5\n").arg(i);
            manyExport += QStringLiteral("%1,\"Рейс %1\",%1.5\n").arg(i);
        }
        row("10000 rows") << many << f << "[S]\t\t\tText (40)" << manyExport;

        // Rows longer than 256 bytes: Jet 3 needs its jump table for them.
        QString wide = QStringLiteral("table T\ncolumn A text 255\ncolumn N integer\ncolumn B text 255\n"
                                      "column C text 255\ncolumn E text 3\n");
        QString wideExport = QStringLiteral("A,N,B,C,E\n");
        // A and C together always have 255 characters, and B has 255 more, so the row's length
        // stays the same while the borders between its columns move by 5 characters a row. The
        // ends of the range leave A empty (i = 0) or C empty (i = 255).
        for (int i = 0; i <= 255; i += 5) {
            const QString a = repeatText(QStringLiteral("ж"), i), c = repeatText(QStringLiteral("щ"), 255 - i);
            const QString b = repeatText(QStringLiteral("ю"), 255);
            // The values hold no % sign, so the chained arg() calls cannot mistake a part of an
            // inserted text for the next placeholder.
            wide += QStringLiteral("row \"%1\" %2 \"%3\" \"%4\" \"end\"\n").arg(a).arg(i).arg(b, c);
            const auto shown = [](const QString& x) {  // mdb-export shows "" as Null
                return x.isEmpty() ? QStringLiteral("~") : QStringLiteral("\"%1\"").arg(x);
            };
            wideExport += QStringLiteral("%1,%2,%3,%4,\"end\"\n").arg(shown(a)).arg(i).arg(shown(b), shown(c));
        }
        row("wide rows") << wide << f << "[C]\t\t\tText (255)" << wideExport;
    }
    // Several columns of every kind in one row, fixed and variable ones mixed.
    QTest::newRow("jet4 mixed") << "table T\ncolumn A text 5\ncolumn B long\ncolumn C boolean\n"
                                   "column D memo\ncolumn E double\ncolumn F boolean\ncolumn G text 5\n"
                                   "row \"а\" 1 true \"м\" 2.5 false Null\nrow Null Null false Null Null true \"я\""
                                << Format::Jet4 << "[F]\t\t\tBoolean NOT NULL"
                                << "A,B,C,D,E,F,G\n\"а\",1,1,\"м\",2.5,0,~\n~,~,0,~,~,1,\"я\"\n";
}

// Writes the row's description to a new file, then reads it back with separate mdbtools commands:
// version, table list, schema, and the values through two exporters. The writer's own code takes
// no part in the reading.
void TestJetWriter::roundTrip()
{
    QFETCH(QString, description);
    QFETCH(Format, format);
    QFETCH(QString, schema);
    QFETCH(QString, exported);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("test.mdb"));
    // An exception from the parser or the writer is turned into a failure of this row that shows
    // its message.
    try {
        kpi::jet::writeDatabase(file, kpi::jet::parseDescription(description), format);
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }

    const Run ver = run(QStringLiteral("mdb-ver"), {file});
    QCOMPARE(ver.out.trimmed(), format == Format::Jet4 ? QStringLiteral("JET4") : QStringLiteral("JET3"));
    // With -1 the names come one a line. System tables are left out by default, so the user's
    // table T must be the only name.
    const Run tables = run(QStringLiteral("mdb-tables"), {QStringLiteral("-1"), file});
    QCOMPARE(tables.err, QString());
    QCOMPARE(tables.out, QStringLiteral("T\n"));
    const Run s = run(QStringLiteral("mdb-schema"), {file});
    QCOMPARE(s.exitCode, 0);
    // mdb-schema prints a whole script with comments around the table, so only the column's own
    // line is looked for; the full script is shown when it is absent.
    QVERIFY2(s.out.contains(schema), qPrintable(s.out));
    QCOMPARE(exportTable(file, QStringLiteral("T")), exported);
    // mdb-json sees every row too.
    const Run json = run(QStringLiteral("mdb-json"), {file, QStringLiteral("T")});
    QCOMPARE(json.err, QString());
    // mdb-json prints one line a row and no header, hence the minus one: the "text" row expects 5
    // lines from mdb-export and 4 from mdb-json. This counts correctly only while no test value
    // contains a line break.
    QCOMPARE(json.out.count(u'\n'), exported.count(u'\n') - 1);
}

void TestJetWriter::nullAndEmptyTextDiffer_data()
{
    QTest::addColumn<Format>("format");
    QTest::newRow("jet4") << Format::Jet4;
    QTest::newRow("jet3") << Format::Jet3;
}

// mdbtools' commands show Null and "" alike; its library tells them apart, as our reader does.
void TestJetWriter::nullAndEmptyTextDiffer()
{
    QFETCH(Format, format);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("null.mdb"));
    // The table is built directly, without parseDescription(). An empty QString stands for empty
    // text and std::monostate for Null; the first two rows differ in just that for S and M.
    kpi::jet::TableSpec t{QStringLiteral("T"),
                          {{QStringLiteral("S"), kpi::jet::ColumnType::Text, 10},
                           {QStringLiteral("M"), kpi::jet::ColumnType::Memo},
                           {QStringLiteral("N"), kpi::jet::ColumnType::Long}},
                          {{QString(), QString(), std::int64_t{0}},
                           {std::monostate{}, std::monostate{}, std::monostate{}},
                           {QStringLiteral("x"), QStringLiteral("y"), std::int64_t{1}}}};
    kpi::jet::writeDatabase(file, {t}, format);

    MdbHandle* mdb = mdb_open(file.toLocal8Bit().constData(), MDB_NOFLAGS);
    QVERIFY(mdb);
    // The library needs this order: the catalog first, then the table found by its name, its
    // columns, and a rewind before the first fetch.
    QVERIFY(mdb_read_catalog(mdb, MDB_TABLE));
    MdbTableDef* table = mdb_read_table_by_name(mdb, const_cast<gchar*>("T"), MDB_TABLE);
    QVERIFY(table);
    QVERIFY(mdb_read_columns(table));
    mdb_rewind_table(table);
    QList<QList<int>> nulls, sizes;
    while (mdb_fetch_row(table)) {
        int start = 0;
        size_t size = 0;
        // mdb_fetch_row has already moved cur_row past the row it read, so the current row is the
        // one before it.
        QVERIFY(mdb_find_row(mdb, table->cur_row - 1, &start, &size) == 0);
        MdbField fields[3];
        // The upper bits of start are flags of the row (deleted, moved elsewhere); the mask keeps
        // the 13-bit offset within the page. The result is the number of fields found, which must
        // match the table's columns.
        QCOMPARE(mdb_crack_row(table, start & 0x1fff, size, fields), 3);
        nulls.append({fields[0].is_null, fields[1].is_null, fields[2].is_null});
        sizes.append({fields[0].siz, fields[2].siz});
    }
    mdb_free_tabledef(table);
    mdb_close(mdb);
    // The inner parentheses keep the commas of the braced list from splitting it into several
    // macro arguments.
    QCOMPARE(nulls, (QList<QList<int>>{{0, 0, 0}, {1, 1, 1}, {0, 0, 0}}));
    QCOMPARE(sizes[0][0], 0);                               // "" has no characters
    QCOMPARE(sizes[2][0], format == Format::Jet4 ? 2 : 1);  // "x": UCS-2 or one byte of 1251
}

// Compressed text takes one byte a Latin character; text that does not gain stays UCS-2.
void TestJetWriter::compressedTextIsShorter()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("compressed.mdb"));
    // Both columns get the same text and differ only in the compression flag, so a difference in
    // stored size comes from compression alone.
    kpi::jet::TableSpec t{QStringLiteral("T"),
                          {{QStringLiteral("C"), kpi::jet::ColumnType::Text, 20, true},
                           {QStringLiteral("U"), kpi::jet::ColumnType::Text, 20}},
                          {{QStringLiteral("URM 01"), QStringLiteral("URM 01")},
                           {QStringLiteral("ДТ"), QStringLiteral("ДТ")},
                           {QStringLiteral("Ѐ1"), QStringLiteral("Ѐ1")}}};
    kpi::jet::writeDatabase(file, {t}, Format::Jet4);

    MdbHandle* mdb = mdb_open(file.toLocal8Bit().constData(), MDB_NOFLAGS);
    QVERIFY(mdb);
    QVERIFY(mdb_read_catalog(mdb, MDB_TABLE));
    MdbTableDef* table = mdb_read_table_by_name(mdb, const_cast<gchar*>("T"), MDB_TABLE);
    QVERIFY(table && mdb_read_columns(table));
    mdb_rewind_table(table);
    QList<QList<int>> sizes;
    while (mdb_fetch_row(table)) {
        int start = 0;
        size_t size = 0;
        QVERIFY(mdb_find_row(mdb, table->cur_row - 1, &start, &size) == 0);
        MdbField fields[2];
        QCOMPARE(mdb_crack_row(table, start & 0x1fff, size, fields), 2);
        // siz is the stored length in bytes, before decoding; the exported text could not show
        // whether a value was compressed.
        sizes.append({fields[0].siz, fields[1].siz});
    }
    mdb_free_tabledef(table);
    mdb_close(mdb);
    // "URM 01": FF FE and six bytes; "ДТ" and "Ѐ1" gain nothing and stay two bytes a character.
    QCOMPARE(sizes, (QList<QList<int>>{{8, 12}, {4, 4}, {4, 4}}));
    // Compression must not be visible to a reader: both columns decode to the same text.
    QCOMPARE(exportTable(file, QStringLiteral("T")),
             QStringLiteral("C,U\n\"URM 01\",\"URM 01\"\n\"ДТ\",\"ДТ\"\n\"Ѐ1\",\"Ѐ1\"\n"));
}

// Cyrillic is used in the file's, the tables' and the column's names at once, and "Пустая" stays
// without rows to show that an empty table between or after full ones is still listed.
void TestJetWriter::severalTablesWithNames()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("База данных.mdb"));
    std::vector<kpi::jet::TableSpec> tables;
    for (const QString& name :
         {QStringLiteral("NAST"), QStringLiteral("Bdos"), QStringLiteral("Рейсы"), QStringLiteral("Пустая")}) {
        kpi::jet::TableSpec t{name, {{QStringLiteral("Имя"), kpi::jet::ColumnType::Text, 30}}, {}};
        if (name != QStringLiteral("Пустая"))
            for (int i = 0; i < 300; ++i) t.rows.push_back({QStringLiteral("%1 %2").arg(name).arg(i)});
        tables.push_back(t);
    }
    kpi::jet::writeDatabase(file, tables, Format::Jet4);
    // The tables must be listed in the order they were passed to writeDatabase().
    QCOMPARE(run(QStringLiteral("mdb-tables"), {QStringLiteral("-1"), file}).out,
             QStringLiteral("NAST\nBdos\nРейсы\nПустая\n"));
    for (const auto& t : tables) {
        const QString out = exportTable(file, t.name);
        // One line more than the rows, for the header. The last of the 300 rows is numbered 299,
        // so its text shows that the end of each table arrived and belongs to that table.
        QCOMPARE(out.count(u'\n'), static_cast<qsizetype>(t.rows.size() + 1));
        if (!t.rows.empty()) QVERIFY(out.endsWith(QStringLiteral("\"%1 299\"\n").arg(t.name)));
    }
    // The system catalog is there, flagged as a system table.
    QVERIFY(run(QStringLiteral("mdb-tables"), {QStringLiteral("-1"), QStringLiteral("-S"), file})
                .out.contains(QStringLiteral("MSysObjects\n")));
}

// A file of the size the read benchmark uses: one big filler table beside a small one.
void TestJetWriter::databaseOf100Megabytes()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("big.mdb"));
    kpi::jet::TableSpec filler{
        QStringLiteral("Filler"),
        {{QStringLiteral("ID"), kpi::jet::ColumnType::Long}, {QStringLiteral("Text"), kpi::jet::ColumnType::Text, 255}},
        {}};
    // The number is padded to six places, so each text has 6 + 1 + 240 = 247 characters, within
    // the column's 255. In Jet 4 that is 494 bytes, or 98.8 million for 200000 rows; the IDs and
    // the overhead of rows and pages take the file over 100 million.
    for (int i = 0; i < 200000; ++i)
        filler.rows.push_back(
            {std::int64_t{i}, QStringLiteral("%1 ").arg(i, 6) + repeatText(QStringLiteral("ж"), 240)});
    const kpi::jet::TableSpec nast{QStringLiteral("NAST"),
                                   {{QStringLiteral("Param"), kpi::jet::ColumnType::Text, 50},
                                    {QStringLiteral("Znach"), kpi::jet::ColumnType::Text, 255}},
                                   {{QStringLiteral("Data"), QStringLiteral("21.12.2026")}}};
    kpi::jet::writeDatabase(file, {filler, nast}, Format::Jet4);
    QVERIFY(QFileInfo(file).size() > 100'000'000);
    // The small table must be found and read correctly although the big one was written before it.
    QCOMPARE(exportTable(file, QStringLiteral("NAST")), QStringLiteral("Param,Znach\n\"Data\",\"21.12.2026\"\n"));
    const QString all = exportTable(file, QStringLiteral("Filler"));
    // 200000 rows and the header. The whole export is held in memory and must end within the 120
    // seconds run() allows.
    QCOMPARE(all.count(u'\n'), 200001);
    QVERIFY(all.endsWith(QStringLiteral("199999,\"199999 %1\"\n").arg(repeatText(QStringLiteral("ж"), 240))));

    // One usage map holds about 32 MB of a Jet 3 table: a larger one is refused, not spoilt.
    const QString jet3 = dir.filePath(QStringLiteral("big3.mdb"));
    // At one byte a character the same rows still need about 49 MB in Jet 3, well over the limit.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, kpi::jet::writeDatabase(jet3, {filler}, Format::Jet3));
    QVERIFY(!QFile::exists(jet3));
}

void TestJetWriter::badDescriptionNamesItsLine_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("message");
    QTest::newRow("row before table") << "# comment\nrow 1"
                                      << "строка 2";
    QTest::newRow("unknown type") << "table T\ncolumn V money"
                                  << "строка 2: неизвестный тип";
    QTest::newRow("too many values") << "table T\ncolumn V long\n\nrow 1 2"
                                     << "строка 4: значений 2, а столбцов 1";
    QTest::newRow("open quote") << "table T\ncolumn V text\nrow \"abc"
                                << "строка 3: нет закрывающей кавычки";
    // The decimal separator is a point whatever the locale; a comma is an error.
    QTest::newRow("not a number") << "table T\ncolumn V double\nrow 1,5"
                                  << "строка 3";
    // Quotes make a value text, so a quoted 1 is not accepted for a number column.
    QTest::newRow("quoted number") << "table T\ncolumn V long\nrow \"1\""
                                   << "строка 3";
    QTest::newRow("bad date") << "table T\ncolumn V datetime\nrow 2026-02-30"
                              << "строка 3";
    QTest::newRow("bad boolean") << "table T\ncolumn V boolean\nrow yes"
                                 << "строка 3";
    QTest::newRow("text too long") << "table T\ncolumn V text 3\nrow \"abcd\""
                                   << "строка 3";
    QTest::newRow("length 256") << "table T\ncolumn V text 256"
                                << "строка 2";
    QTest::newRow("column after rows") << "table T\ncolumn V long\nrow 1\ncolumn W long"
                                       << "строка 4";
    // Column names are compared without regard to case: V and v are the same column.
    QTest::newRow("same column twice") << "table T\ncolumn V long\ncolumn v long"
                                       << "строка 3";
    QTest::newRow("unknown word") << "table T\ncolum V long"
                                  << "строка 2";
}

void TestJetWriter::badDescriptionNamesItsLine()
{
    QFETCH(QString, description);
    QFETCH(QString, message);
    try {
        kpi::jet::parseDescription(description);
        // Reached only when the parser accepted the bad text. QFAIL returns from the test, so the
        // handler below does not see it.
        QFAIL("no error");
    } catch (const std::runtime_error& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(message), e.what());
    }
}

// Each value breaks one limit of its column: 11 characters for a length of 10, 32768 just above
// the integer range, a value of the wrong kind, or a character that code page 1251 lacks, which
// matters for Jet 3.
void TestJetWriter::badValueKeepsOldFile_data()
{
    using kpi::jet::ColumnType;
    using kpi::jet::Field;
    QTest::addColumn<Format>("format");
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("value");
    const auto t = [](ColumnType c) { return static_cast<int>(c); };
    QTest::newRow("text too long") << Format::Jet4 << t(ColumnType::Text) << QVariant(QString(11, u'a'));
    QTest::newRow("integer too big") << Format::Jet4 << t(ColumnType::Integer) << QVariant(qint64(32768));
    QTest::newRow("byte negative") << Format::Jet4 << t(ColumnType::Byte) << QVariant(qint64(-1));
    QTest::newRow("text for a number") << Format::Jet4 << t(ColumnType::Long) << QVariant(QStringLiteral("1"));
    QTest::newRow("number for a boolean") << Format::Jet4 << t(ColumnType::Boolean) << QVariant(1.0);
    QTest::newRow("not in 1251") << Format::Jet3 << t(ColumnType::Text) << QVariant(QStringLiteral("中"));
}

void TestJetWriter::badValueKeepsOldFile()
{
    QFETCH(Format, format);
    QFETCH(int, type);
    QFETCH(QVariant, value);
    // The variant's type picks the alternative of Field: text, 64-bit integer, or double for the
    // rest. The kind has to survive, since some rows are refused for their kind and not for their
    // amount.
    kpi::jet::Field field;
    if (value.typeId() == QMetaType::QString)
        field = value.toString();
    else if (value.typeId() == QMetaType::LongLong)
        field = std::int64_t{value.toLongLong()};
    else
        field = value.toDouble();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("keep.mdb"));
    writeFile(file, "old contents");
    // The length 10 is given to every column type, but the text rows are the ones that depend on
    // it.
    kpi::jet::TableSpec t{
        QStringLiteral("T"), {{QStringLiteral("V"), static_cast<kpi::jet::ColumnType>(type), 10}}, {{field}}};
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, kpi::jet::writeDatabase(file, {t}, format));
    QCOMPARE(readFile(file), QByteArray("old contents"));
    // A refused write must also leave no half-written or temporary file beside the old one.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("keep.mdb")});
}

void TestJetWriter::commandWritesFile()
{
    QTemporaryDir dir;
    const QString desc = dir.filePath(QStringLiteral("описание.txt"));
    writeFile(desc, "table NAST\ncolumn Param text 20\ncolumn Znach text 100\nrow URM \"01\"\n"
                    "row Data \"21.12.2026\"\n");
    // The command is looked for in the folder of the test program, so both must be built into the
    // same place.
    const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/kpi-mdbwrite");
    const QString out3 = dir.filePath(QStringLiteral("jet3.mdb"));
    QCOMPARE(run(tool, {desc, out3, QStringLiteral("--jet3")}).exitCode, 0);
    QCOMPARE(run(QStringLiteral("mdb-ver"), {out3}).out, QStringLiteral("JET3\n"));
    QCOMPARE(exportTable(out3, QStringLiteral("NAST")),
             QStringLiteral("Param,Znach\n\"URM\",\"01\"\n\"Data\",\"21.12.2026\"\n"));

    // A bad description: a message with the line, exit code 1, no file.
    writeFile(desc, "table NAST\ncolumn Param text 20\nrow 1 2\n");
    const QString bad = dir.filePath(QStringLiteral("bad.mdb"));
    const Run r = run(tool, {desc, bad});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("строка 3")), qPrintable(r.err));
    QVERIFY(!QFile::exists(bad));
    // A missing output argument is a usage error with its own exit code, 2, apart from 1 for a
    // description that cannot be used.
    QCOMPARE(run(tool, {desc}).exitCode, 2);

    // A byte order mark is skipped; text that is not UTF-8 is refused, not garbled.
    writeFile(desc, "\xEF\xBB\xBFtable T\ncolumn V text 20\nrow \"\xD0\x96\"\n");
    const QString bom = dir.filePath(QStringLiteral("bom.mdb"));
    QCOMPARE(run(tool, {desc, bom}).exitCode, 0);
    QCOMPARE(exportTable(bom, QStringLiteral("T")), QStringLiteral("V\n\"Ж\"\n"));
    writeFile(desc, "table T\ncolumn V text 20\nrow \"\xC6\"\n");  // Ж in windows-1251
    // The byte C6 opens a two-byte UTF-8 sequence, but a quote follows it, so decoding must fail.
    // The path is the one checked as absent above, so a file there could only come from this run.
    const Run cp1251 = run(tool, {desc, bad});
    QCOMPARE(cp1251.exitCode, 1);
    QVERIFY2(cp1251.err.contains(QStringLiteral("UTF-8")), qPrintable(cp1251.err));
    QVERIFY(!QFile::exists(bad));
}

// Creates a QCoreApplication without a GUI, so the tests need no display; applicationDirPath() in
// commandWritesFile relies on that object.
QTEST_GUILESS_MAIN(TestJetWriter)
#include "test_jetwriter.moc"
