// Damaged databases on which the fuzzers once found the reader at fault, read through the real
// kpi-jetread.
#include "seed_databases.h"
#include "store/jet_reader.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using kpi::store::JetContents;

namespace {

// The tables as text, field by field, for comparing two reads.
QStringList dump(const JetContents& contents)
{
    QStringList lines = contents.catalog;
    for (const auto& table : contents.tables) {
        lines << table->name + u':' + table->columns.join(u',');
        for (const auto& row : table->rows) {
            QStringList fields;
            for (const auto& value : row) fields << QString::number(int(value.kind())) + u'=' + value.toText();
            lines << fields.join(u'|');
        }
    }
    return lines;
}

}  // namespace

class TestRegressions : public QObject {
    Q_OBJECT

private slots:
    // libmdb complains about the property blocks of a file whose catalog has a column retyped,
    // and dumps them on stdout: that must not spoil the reader's output, which once made the
    // program refuse a file that reads whole (3049).
    void libmdbPrintingOnStdout()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString sound = dir.filePath("sound.mdb"), damaged = dir.filePath("baza.mdb");
        kpi::jet::writeDatabase(sound, fuzz::memoChain(), kpi::jet::Format::Jet4);
        QVERIFY(fuzz::damageCatalogColumnType(sound, damaged));

        const JetContents expected = kpi::store::readJet(sound, {"Bdos"});
        JetContents read;
        try {
            read = kpi::store::readJet(damaged, {"Bdos"});
        } catch (const kpi::Error& e) {
            QFAIL(qPrintable(QString("Error %1: %2").arg(e.number()).arg(e.text())));
        }
        QCOMPARE(read.tables.size(), std::size_t(1));
        QCOMPARE(dump(read), dump(expected));
    }

    // A table whose usage map libmdb cannot find: the reader reports the file damaged (exit 2,
    // 3049) where libmdb once crashed walking the table's pages.
    void tableWithoutUsageMap()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString sound = dir.filePath("sound.mdb"), damaged = dir.filePath("baza.mdb");
        kpi::jet::writeDatabase(sound, fuzz::runTables(false), kpi::jet::Format::Jet4);
        QVERIFY(fuzz::damageUsageMapPointer(sound, damaged));

        QProcess reader;
        reader.setStandardErrorFile(QProcess::nullDevice());
        reader.start(kpi::store::jetReaderProgram(), {damaged, "NAST", "Bdos1"});
        QVERIFY(reader.waitForFinished(60'000));
        QCOMPARE(reader.exitStatus(), QProcess::NormalExit);
        QCOMPARE(reader.exitCode(), 2);
        try {
            kpi::store::parseJetOutput(reader.readAllStandardOutput(), damaged);
            QFAIL("the damaged file was read");
        } catch (const kpi::Error& e) {
            QCOMPARE(e.number(), kpi::err::DatabaseDamaged);
        }
    }
};

QTEST_GUILESS_MAIN(TestRegressions)
#include "test_regressions.moc"
