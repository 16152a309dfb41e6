// The program's side of the reader: what kpi-jetread writes is taken in whole or refused with
// 3049, and the failures it reports become the program's errors.
#include "jet_fixture.h"
#include "store/jet_reader.h"
#include "store/jetread_format.h"

#include <QProcess>
#include <QTest>

using namespace fixture;
namespace jr = kpi::store::jetread;

namespace {

// Builds byte streams in the reader's output format and hands them to parseJetOutput, which must
// return the tables or throw a kpi::Error with the right number and the file's path. The small
// functions each return one piece, and the tests join them in the order magic, catalog, tables
// with their rows, end mark. Numbers take four bytes, low byte first, so 1 becomes 01 00 00 00.
// The last test runs the real reader program and cuts its output at each length.
QByteArray u32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = char(v >> (8 * i));
    return b;
}
// The length counts UTF-8 bytes, not letters: "Дата" is preceded by 8.
QByteArray text(const QByteArray& utf8)
{
    return u32(quint32(utf8.size())) + utf8;
}
QByteArray tag(jr::Tag t)
{
    return QByteArray(1, char(t));
}
// Takes the whole array by sizeof, without looking for a terminating zero. The mid(8) in
// refused_data relies on its being eight bytes long.
QByteArray magic()
{
    return QByteArray(jr::kMagic, sizeof jr::kMagic);
}
QByteArray catalog()
{
    return tag(jr::kCatalog) + u32(1) + text("NAST");
}
// One column is announced, so each row after it carries one field. The number of rows is not
// given, which is why a table needs its own end tag.
QByteArray tableHead()
{
    return tag(jr::kTable) + text("NAST") + u32(1) + text("Param");
}
// A field opens with its kind, which tells how the bytes after it are to be read.
QByteArray textField(const QByteArray& utf8)
{
    return QByteArray(1, char(jr::kText)) + text(utf8);
}

// Serves the error texts: refused() checks that they name this path, Cyrillic folder included.
const QString kPath = QStringLiteral("/данные/baza.mdb");

}  // namespace

class TestReaderOutput : public QObject {
    Q_OBJECT

private slots:
    void wellFormed()
    {
        const QByteArray out =
            magic() + catalog() + tableHead() + tag(jr::kRow) + textField("Дата") + tag(jr::kTableEnd) + tag(jr::kDone);
        const auto contents = kpi::store::parseJetOutput(out, kPath);
        QCOMPARE(contents.catalog, QStringList{"NAST"});
        QCOMPARE(contents.tables.size(), std::size_t(1));
        QCOMPARE(contents.tables[0]->rows.size(), std::size_t(1));
        QCOMPARE(contents.tables[0]->rows[0][0].toText(), QString("Дата"));
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("error");
        const QByteArray table = tableHead() + tag(jr::kRow) + textField("URM") + tag(jr::kTableEnd);
        QTest::newRow("nothing") << QByteArray() << kpi::err::DatabaseDamaged;
        // As long as the real magic, so only its content can give it away.
        QTest::newRow("wrong magic") << QByteArray("KPIJET02") + catalog() + tag(jr::kDone)
                                     << kpi::err::DatabaseDamaged;
        // Everything here is complete except the end mark, without which a reader that died
        // between tables would look finished.
        QTest::newRow("no end mark") << magic() + catalog() + table << kpi::err::DatabaseDamaged;
        QTest::newRow("table not ended") << magic() + catalog() + tableHead() + tag(jr::kDone)
                                         << kpi::err::DatabaseDamaged;
        QTest::newRow("row outside a table")
            << magic() + catalog() + tag(jr::kRow) + textField("x") + tag(jr::kDone) << kpi::err::DatabaseDamaged;
        QTest::newRow("unknown kind") << magic() + catalog() + tableHead() + tag(jr::kRow) + QByteArray(1, char(9)) +
                                             tag(jr::kTableEnd) + tag(jr::kDone)
                                      << kpi::err::DatabaseDamaged;
        QTest::newRow("boolean neither 0 nor 1")
            << magic() + catalog() + tableHead() + tag(jr::kRow) + QByteArray(1, char(jr::kBoolean)) +
                   QByteArray(1, char(2)) + tag(jr::kTableEnd) + tag(jr::kDone)
            << kpi::err::DatabaseDamaged;
        // Claims 4294967295 bytes where five are left. The length has to be held against the
        // remaining bytes before it is used, as adding it to a 32-bit position would wrap.
        QTest::newRow("text longer than the output")
            << magic() + tag(jr::kCatalog) + u32(1) + u32(0xffffffffu) + "NAST" + tag(jr::kDone)
            << kpi::err::DatabaseDamaged;
        QTest::newRow("bytes after the end mark")
            << magic() + catalog() + tag(jr::kDone) + "x" << kpi::err::DatabaseDamaged;
        auto failure = [](jr::Failure f) { return magic() + tag(jr::kFailure) + u32(f) + text("found"); };
        QTest::newRow("reported: missing") << failure(jr::kMissingFile) << kpi::err::DatabaseNotFound;
        QTest::newRow("reported: unreadable") << failure(jr::kUnreadable) << kpi::err::PermissionDenied;
        QTest::newRow("reported: not Jet") << failure(jr::kNotJet) << kpi::err::NotADatabase;
        QTest::newRow("reported: damaged") << failure(jr::kDamaged) << kpi::err::DatabaseDamaged;
        // mid(8) drops the failure's own magic, since the stream already starts with one. The
        // complete table before it must not be accepted.
        QTest::newRow("reported after a table")
            << magic() + catalog() + table + failure(jr::kDamaged).mid(8) << kpi::err::DatabaseDamaged;
    }
    void refused()
    {
        QFETCH(QByteArray, output);
        QFETCH(int, error);
        try {
            kpi::store::parseJetOutput(output, kPath);
            // Reached only if nothing was thrown. QFAIL returns from the slot, so the checks in
            // the handler are not run.
            QFAIL("no error");
        } catch (const kpi::Error& e) {
            QCOMPARE(e.number(), error);
            QVERIFY2(e.text().contains(kPath), qPrintable(e.text()));
        }
    }

    // The reader's real output cut anywhere is refused, never half taken.
    void realOutputCut()
    {
        QTemporaryDir dir;
        // The columns cover several kinds and the second row adds Nulls, so the cuts fall inside
        // differently encoded fields.
        TableSpec nast{
            "NAST",
            {{"Param", ColumnType::Text, 50},
             {"Znach", ColumnType::Text, 255},
             {"N", ColumnType::Double},
             {"D", ColumnType::DateTime},
             {"B", ColumnType::Boolean},
             {"I", ColumnType::Long}},
            {{QString("URM"), QString("01"), 1.5, 46377.0, true, std::int64_t(7)},
             {QString("Data"), std::monostate{}, std::monostate{}, std::monostate{}, false, std::monostate{}}}};
        const QString path = write(dir, "baza.mdb", {nast});
        QProcess reader;
        reader.start(kpi::store::jetReaderProgram(), {path, "NAST"});
        QVERIFY(reader.waitForFinished(-1));
        QCOMPARE(reader.exitCode(), 0);
        const QByteArray out = reader.readAllStandardOutput();
        // The whole output has to be accepted first; if it were refused anyway, refusing its
        // prefixes would prove nothing.
        QCOMPARE(kpi::store::parseJetOutput(out, path).tables.at(0)->rows.size(), std::size_t(2));
        // Runs from the empty prefix to one byte short of the whole, which is left out because it
        // is valid.
        for (qsizetype n = 0; n < out.size(); ++n)
            if (errorOf([&] { kpi::store::parseJetOutput(out.left(n), path); }) != kpi::err::DatabaseDamaged)
                QFAIL(qPrintable(QString("the first %1 of %2 bytes were taken").arg(n).arg(out.size())));
    }
};

QTEST_GUILESS_MAIN(TestReaderOutput)
#include "test_reader_output.moc"
