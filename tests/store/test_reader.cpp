// Values written by our Jet writer come back through the reader with their type and value,
// in Jet 4 and in Jet 3 files.
#include "jet_fixture.h"
#include "store/database.h"

#include "value_print.h"

#include <QTest>

using kpi::store::Database;
using kpi::store::Recordset;
using kpi::store::Statement;
using kpi::store::Value;
using namespace fixture;

// Writes small Jet databases with the fixture, opens them through Database and compares what a
// Recordset yields with what went in. A test describes its table as a TableSpec, write() stores it
// in a temporary folder, and Statement::bdosById() reads it back, so the table has to be called
// Bdos in some letter case. Slots with a matching _data slot run once per data row, and QFETCH
// must name the same columns and types as addColumn. The metatype declarations are what let Value,
// Field, Format and ColumnType travel in those rows.
Q_DECLARE_METATYPE(Value)
Q_DECLARE_METATYPE(kpi::jet::Field)
Q_DECLARE_METATYPE(kpi::jet::Format)
Q_DECLARE_METATYPE(kpi::jet::ColumnType)

namespace {

// Ё and ё stand apart from the А to я block in Windows-1251 and in Unicode, so a conversion that
// only shifts that block would spoil them. All the characters exist in 1251, which lets a Jet 3
// file with its one-byte text hold the same string.
const QString kCyrillic = QStringLiteral("Бензовоз АЦ-10 «Ёлка» №5, щётка");

// Repeats Ж, q, я until the length is reached, so longText(4) is ЖqяЖ and longText(0) is empty.
// Each pass adds one UTF-16 unit, which makes the size exact, and a lost or doubled piece shows in
// the length or in the pattern.
QString longText(int length)
{
    QString s;
    for (int i = 0; s.size() < length; ++i) s += QChar(i % 3 == 0 ? u'Ж' : i % 3 == 1 ? u'q' : u'я');
    return s;
}

// A table Bdos (so that a statement of the program reads it) with an ID, a text beside the
// value and the value's column.
TableSpec oneValue(ColumnType type, const Field& value)
{
    // V gets size 255 whatever its type, which leaves room for the longest text case.
    TableSpec t{QStringLiteral("Bdos"),
                {{QStringLiteral("ID"), ColumnType::Long},
                 {QStringLiteral("Before"), ColumnType::Text, 20},
                 {QStringLiteral("V"), type, 255},
                 {QStringLiteral("After"), ColumnType::Text, 20}},
                {}};
    // The fields follow the column order above. With a text on each side of V, a value read with
    // the wrong length or offset can be noticed in its neighbours too.
    t.rows.push_back({std::int64_t(1), QStringLiteral("до"), value, QStringLiteral("после")});
    return t;
}

}  // namespace

class TestReader : public QObject {
    Q_OBJECT

private slots:
    // Lists each case for both formats, with what is stored and what must be read. The column type
    // decides the expected kind: the double 46377.0 returns as a date from a DateTime column,
    // while 10500.0 returns as a real from a Single one. A std::monostate stores Null.
    void roundTrip_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<ColumnType>("type");
        QTest::addColumn<Field>("written");
        QTest::addColumn<Value>("read");
        for (const Format format : {Format::Jet4, Format::Jet3}) {
            // The format opens the row name, as in "jet3 long memo", so names stay unique and a
            // failure says which format broke.
            const char* f = format == Format::Jet4 ? "jet4" : "jet3";
            // The parameter types turn a QString, double or bool into a Field before it is
            // streamed. Qt Test takes the type of a streamed value as it is, and a bare QString
            // would not match the Field column.
            auto row = [&](const char* name, ColumnType type, const Field& written, const Value& read) {
                QTest::addRow("%s %s", f, name) << format << type << written << read;
            };
            row("text", ColumnType::Text, QString("URM"), Value::text("URM"));
            // Empty text and Null are different expectations: this one returns as a text of length
            // zero, the next as a Null.
            row("empty text", ColumnType::Text, QString(""), Value::text(""));
            row("null text", ColumnType::Text, std::monostate{}, Value());
            row("cyrillic text", ColumnType::Text, kCyrillic, Value::text(kCyrillic));
            row("255 characters", ColumnType::Text, longText(255), Value::text(longText(255)));
            row("apostrophe and wildcards", ColumnType::Text, QString("O'Нил *?#[]"), Value::text("O'Нил *?#[]"));
            row("memo", ColumnType::Memo, kCyrillic, Value::text(kCyrillic));
            // Too long for one page: 3000 bytes against 2048 in Jet 3, and 6000 uncompressed bytes
            // against 4096 in Jet 4.
            row("long memo", ColumnType::Memo, longText(3000), Value::text(longText(3000)));
            // 20000 bytes in Jet 3 and 40000 as UTF-16 in Jet 4, both above 16384.
            row("memo beyond 16 KiB", ColumnType::Memo, longText(20000), Value::text(longText(20000)));
            row("empty memo", ColumnType::Memo, QString(""), Value::text(""));
            row("null memo", ColumnType::Memo, std::monostate{}, Value());
            // 200 is above 127, so a reader that took the byte as signed would return -56.
            row("byte", ColumnType::Byte, std::int64_t(200), Value::integer(200));
            row("integer", ColumnType::Integer, std::int64_t(-12345), Value::integer(-12345));
            row("long", ColumnType::Long, std::int64_t(-2000000000), Value::integer(-2000000000));
            row("null long", ColumnType::Long, std::monostate{}, Value());
            // 0.1 kept in four bytes widens to 0.100000001490116, which would show in the 15
            // digits of toText. Expecting 0.1 asks the reader for the short decimal value.
            row("single", ColumnType::Single, 0.1, Value::real(0.1));
            row("single capacity", ColumnType::Single, 10500.0, Value::real(10500));
            row("double", ColumnType::Double, 1234.5678, Value::real(1234.5678));
            row("null double", ColumnType::Double, std::monostate{}, Value());
            // Jet keeps Currency as an integer of ten-thousandths, here 123456, so four decimals
            // use its full precision.
            row("currency", ColumnType::Currency, 12.3456, Value::real(12.3456));
            row("date", ColumnType::DateTime, 46377.0, Value::date(46377));
            row("date and time", ColumnType::DateTime, 46377.5, Value::date(46377.5));
            // 8.5 / 24 is 08:30 on day zero, a date whose whole part is 0.
            row("time alone", ColumnType::DateTime, 8.5 / 24, Value::date(8.5 / 24));
            row("null date", ColumnType::DateTime, std::monostate{}, Value());
            row("true", ColumnType::Boolean, true, Value::boolean(true));
            row("false", ColumnType::Boolean, false, Value::boolean(false));
            // Jet keeps a Yes/No value in the row's null bits, so there is no separate state for
            // Null. It is the one std::monostate here that is not read as Null.
            row("null boolean reads false", ColumnType::Boolean, std::monostate{}, Value::boolean(false));
        }
    }
    void roundTrip()
    {
        QFETCH(Format, format);
        QFETCH(ColumnType, type);
        QFETCH(Field, written);
        QFETCH(Value, read);
        // Declared before the database, so the folder is removed only after the database object is
        // gone.
        QTemporaryDir dir;
        const QString path = write(dir, "baza.mdb", {oneValue(type, written)}, format);

        Database db = Database::open(path);
        Recordset rs = db.openRecordset(Statement::bdosById());
        QVERIFY(!rs.atEnd());
        QCOMPARE(rs.field(0), Value::integer(1));
        QCOMPARE(rs.field(1), Value::text("до"));
        const Value got = rs.field(2);
        // Kind and text go first because their failures are easy to read. The equality check after
        // them catches what the text can hide, such as a difference beyond the fifteenth digit.
        QCOMPARE(int(got.kind()), int(read.kind()));
        QCOMPARE(got.toText(), read.toText());
        QVERIFY2(got == read, qPrintable(got.toText()));
        QCOMPARE(rs.field(3), Value::text("после"));
        // The single row must be followed by the end, which rules out an extra or repeated row.
        rs.moveNext();
        QVERIFY(rs.atEnd());
    }

    // Bind-and-fetch readers cannot tell a Null from an empty text; this one must, row by row.
    void nullNextToEmpty_data()
    {
        QTest::addColumn<Format>("format");
        QTest::newRow("jet4") << Format::Jet4;
        QTest::newRow("jet3") << Format::Jet3;
    }
    void nullNextToEmpty()
    {
        QFETCH(Format, format);
        TableSpec t{"Bdos", {{"ID", ColumnType::Long}, {"A", ColumnType::Text, 50}, {"B", ColumnType::Memo}}, {}};
        // B is the opposite of A's Nulls: Null in even rows, empty text in odd ones. Both columns
        // therefore switch from row to row, and a length or null flag left over from the row
        // before would show.
        const std::vector<Field> a{QString(""), std::monostate{}, QString("x"), std::monostate{}, QString("")};
        for (std::size_t i = 0; i < a.size(); ++i)
            t.rows.push_back({std::int64_t(i), a[i], i % 2 ? Field(QString("")) : Field(std::monostate{})});
        QTemporaryDir dir;
        Database db = Database::open(write(dir, "baza.mdb", {t}, format));
        Recordset rs = db.openRecordset(Statement::bdosById());
        // isNull has to be asked first, since toText gives an empty string for Null as well. The
        // quotes keep the two apart, so row 0 becomes ''/Null and row 1 Null/''.
        QStringList seen;
        for (; !rs.atEnd(); rs.moveNext())
            seen << (rs.field(1).isNull() ? "Null" : "'" + rs.field(1).toText() + "'") +
                        (rs.field(2).isNull() ? "/Null" : "/'" + rs.field(2).toText() + "'");
        QCOMPARE(seen, QStringList({"''/Null", "Null/''", "'x'/Null", "Null/''", "''/Null"}));
    }

    // Every row in stored order, each with its own values: none lost, none repeated, also
    // across many data pages.
    void rowCounts_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<int>("rows");
        QTest::newRow("jet4 no rows") << Format::Jet4 << 0;
        QTest::newRow("jet4 one row") << Format::Jet4 << 1;
        QTest::newRow("jet4 10 000 rows") << Format::Jet4 << 10000;
        QTest::newRow("jet3 no rows") << Format::Jet3 << 0;
        QTest::newRow("jet3 10 000 rows") << Format::Jet3 << 10000;
    }
    void rowCounts()
    {
        QFETCH(Format, format);
        QFETCH(int, rows);
        TableSpec t{"Bdos",
                    {{"ID", ColumnType::Long},
                     {"Name", ColumnType::Text, 40},
                     {"Km", ColumnType::Double},
                     {"Time", ColumnType::DateTime}},
                    {}};
        // IDs rise in stored order, so order by ID and stored order agree and the row number alone
        // predicts all fields. The date moves one minute per row and is Null in every seventh row,
        // starting with row 0.
        for (int i = 0; i < rows; ++i)
            t.rows.push_back({std::int64_t(i), QString("Рейс %1").arg(i), i * 0.5,
                              i % 7 ? Field(46377 + i / 1440.0) : Field(std::monostate{})});
        QTemporaryDir dir;
        Database db = Database::open(write(dir, "baza.mdb", {t}, format));
        Recordset rs = db.openRecordset(Statement::bdosById());
        QCOMPARE(rs.atEnd(), rows == 0);
        int n = 0;
        for (; !rs.atEnd(); rs.moveNext(), ++n) {
            // The expected values come from the same expressions that wrote them, so doubles can
            // be compared exactly. QFAIL leaves the slot at the first row that differs.
            if (rs.field(0) != Value::integer(n) || rs.field(1) != Value::text(QString("Рейс %1").arg(n)) ||
                rs.field(2) != Value::real(n * 0.5) ||
                rs.field(3) != (n % 7 ? Value::date(46377 + n / 1440.0) : Value()))
                QFAIL(qPrintable(QString("row %1 differs").arg(n)));
        }
        // The loop checks only rows that arrive, so missing rows at the end are caught here.
        QCOMPARE(n, rows);
    }

    // Russian text comes out right whatever libmdb would otherwise make of it: a Jet 3 header
    // without a code page (read as the suite's 1251), a conversion setting in the environment.
    void cyrillicWhateverTheSettings_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<bool>("noCodePage");
        QTest::addColumn<QByteArray>("mdbiconv");
        QTest::newRow("jet3 without a code page") << Format::Jet3 << true << QByteArray();
        QTest::newRow("jet3 with MDBICONV set") << Format::Jet3 << false << QByteArray("ISO-8859-1");
        QTest::newRow("jet4 with MDBICONV set") << Format::Jet4 << false << QByteArray("ISO-8859-1");
    }
    void cyrillicWhateverTheSettings()
    {
        QFETCH(Format, format);
        QFETCH(bool, noCodePage);
        QFETCH(QByteArray, mdbiconv);
        QTemporaryDir dir;
        const QString path = write(dir, "baza.mdb", {oneValue(ColumnType::Text, kCyrillic)}, format);
        if (noCodePage) {
            // The code page (0x3c) lies in the header's RC4-masked part: flipping the bits of
            // 1251 (0x04e3) in the masked bytes clears it in the plain ones.
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QByteArray b = f.readAll();
            // RC4 masks by XOR, so a bit flipped in the masked byte flips in the plain one: 0xe3 ^
            // 0xe3 gives 0 without knowing the key stream. This works only while the writer stores
            // 1251 there, low byte first.
            b[0x3c] = char(b[0x3c] ^ 0xe3);
            b[0x3d] = char(b[0x3d] ^ 0x04);
            // readAll left the position at the end, hence the seek. The bytes replace the old ones
            // at the same length, and the file closes with this block, before the database is
            // opened.
            QVERIFY(f.seek(0) && f.write(b) == b.size());
        }
        if (!mdbiconv.isEmpty()) qputenv("MDBICONV", mdbiconv);
        Value got;
        // errorOf turns an exception into its number, so control reaches the line that clears
        // MDBICONV. The comparisons wait until after it because a failed QCOMPARE returns at once
        // and would leave the variable set for later tests.
        const int error = errorOf([&] { got = Database::open(path).openRecordset(Statement::bdosById()).field(2); });
        qunsetenv("MDBICONV");
        QCOMPARE(error, 0);
        QCOMPARE(got, Value::text(kCyrillic));
    }

    // Jet names ignore letter case: the statement names Bdos, the file holds BDOS.
    void tableNamesIgnoreCase()
    {
        // The row with id 2 is stored first, yet "a" with id 1 is expected first: the statement
        // sorts by ID, and finds that column as "id".
        TableSpec t{"BDOS",
                    {{"id", ColumnType::Long}, {"N", ColumnType::Text, 10}},
                    {{std::int64_t(2), QString("b")}, {std::int64_t(1), QString("a")}}};
        QTemporaryDir dir;
        Database db = Database::open(write(dir, "baza.mdb", {t}));
        Recordset rs = db.openRecordset(Statement::bdosById());
        QCOMPARE(rs.field(1), Value::text("a"));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The .moc include that follows
// is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestReader)
#include "test_reader.moc"
