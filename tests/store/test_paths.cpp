// Where the program looks for the planning program's files.
#include "common/error.h"
#include "store/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// Builds small folder trees and checks which paths the store's path functions answer for them.
// rootDir is tested on plain strings, with no disk access by the test. For databasePath and
// systemDir, files() first turns the entries of a data row into real files, folders and links in a
// temporary folder, then compares the answers as text, so the letter case of every path part
// counts. Several rows hold names that differ only in case, so these tests need a file system that
// tells letter case apart.
class TestPaths : public QObject {
    Q_OBJECT

private slots:
    // The root is the program folder without its last seven characters, whatever they are.
    // "/opt/suite/Tools1" loses "/Tools1", but "/opt/suite/kpi" loses "ite/kpi" and leaves
    // "/opt/su", so no separator is looked for.
    void rootDir_data()
    {
        QTest::addColumn<QString>("programDir");
        QTest::addColumn<QString>("root");
        QTest::newRow("installed as Tools1") << "/opt/suite/Tools1"
                                             << "/opt/suite";
        // "/КПЭ1.5" is seven characters but more bytes in UTF-8, so this row fails if bytes are
        // counted.
        QTest::newRow("cyrillic folders") << "/home/диспетчер/Торвелия/КПЭ1.5"
                                          << "/home/диспетчер/Торвелия";
        QTest::newRow("a folder of another length") << "/opt/suite/kpi"
                                                    << "/opt/su";
        // The shortest path that is accepted: nothing is left, and the root is the empty text, not
        // an error.
        QTest::newRow("exactly seven characters") << "/Tools1"
                                                  << "";
    }
    void rootDir()
    {
        QFETCH(QString, programDir);
        QFETCH(QString, root);
        QCOMPARE(kpi::store::rootDir(programDir), root);
    }

    // Below seven characters there is nothing to cut, and an Error is thrown. The six-character
    // row is the neighbour of the seven-character one in rootDir_data, so the two pin the limit
    // from both sides.
    void rootDirOfAShortPath_data()
    {
        QTest::addColumn<QString>("programDir");
        QTest::newRow("root folder") << "/";
        QTest::newRow("six characters") << "/opt/k";
        QTest::newRow("empty") << "";
    }
    void rootDirOfAShortPath()
    {
        QFETCH(QString, programDir);
        try {
            kpi::store::rootDir(programDir);
            QFAIL("no error");
        } catch (const kpi::Error& e) {
            QCOMPARE(e.number(), kpi::err::PathFileAccess);
            QVERIFY2(e.text().contains(QStringLiteral("слишком короткий")), qPrintable(e.text()));
        }
    }

    // A tree of real folders: entries as paths below the root, a trailing "/" making a folder and
    // "name -> target" a symbolic link; then where the database and the folder lists are looked for.
    void files_data()
    {
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("system");
        QTest::newRow("as written") << QStringList{"DATA/baza.mdb", "SYSTEM/"} << "DATA/baza.mdb"
                                    << "SYSTEM";
        QTest::newRow("copied from Windows") << QStringList{"Data/BAZA.MDB", "System/01.TXT"} << "Data/BAZA.MDB"
                                             << "System";
        QTest::newRow("small letters") << QStringList{"data/baza.mdb", "system/"} << "data/baza.mdb"
                                       << "system";
        // No SYSTEM entry exists here, so the expected name is the one as written.
        QTest::newRow("mixed case") << QStringList{"DATA/Baza.Mdb"} << "DATA/Baza.Mdb"
                                    << "SYSTEM";
        QTest::newRow("the exact case first")
            << QStringList{"Data/baza.mdb", "DATA/BAZA.MDB", "DATA/baza.mdb", "data/baza.mdb", "System/", "SYSTEM/"}
            << "DATA/baza.mdb"
            << "SYSTEM";
        // Capitals sort before small letters, so "Data" wins over "data" although the tree creates
        // "data" first.
        QTest::newRow("then by name") << QStringList{"data/baza.mdb", "Data/baza.mdb", "system/", "System/"}
                                      << "Data/baza.mdb"
                                      << "System";
        QTest::newRow("then by name: the file") << QStringList{"DATA/baza.MDB", "DATA/BAZA.mdb"} << "DATA/BAZA.mdb"
                                                << "SYSTEM";
        // The folder is settled before the file is looked for: DATA matches exactly and is kept
        // though it is empty, and the database in Data is not found.
        QTest::newRow("each folder on its own") << QStringList{"DATA/", "Data/baza.mdb"} << "DATA/baza.mdb"
                                                << "SYSTEM";
        QTest::newRow("a folder only for DATA and SYSTEM, a file only for baza.mdb")
            << QStringList{"DATA", "Data/baza.mdb/", "Data/Baza.mdb", "SYSTEM", "system/"} << "Data/Baza.mdb"
            << "system";
        // The answer keeps the link's own name, "Data", and does not resolve it to "planning".
        QTest::newRow("links") << QStringList{"planning/BAZA.MDB", "planning/lists/", "Data -> planning",
                                              "System -> planning/lists"}
                               << "Data/BAZA.MDB"
                               << "System";
        QTest::newRow("nothing there: as written") << QStringList{} << "DATA/baza.mdb"
                                                   << "SYSTEM";
        // Each part falls back separately: the folder has its name from the disk, the missing file
        // its name as written.
        QTest::newRow("no database in the folder") << QStringList{"Data/other.mdb"} << "Data/baza.mdb"
                                                   << "SYSTEM";
        QTest::newRow("a longer name is no match")
            << QStringList{"DATA1/baza.mdb", "DATA/baza.mdb.bak", "SYSTEMS/"} << "DATA/baza.mdb"
            << "SYSTEM";
    }
    void files()
    {
        QFETCH(QStringList, tree);
        QFETCH(QString, database);
        QFETCH(QString, system);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = dir.path();
        for (const QString& entry : tree) {
            // Without " -> " in the entry, section() returns the whole entry, so this line serves
            // all three kinds.
            const QString path = root + u'/' + entry.section(QStringLiteral(" -> "), 0, 0);
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            if (entry.contains(QStringLiteral(" -> "))) {
                QVERIFY(QFile::link(root + u'/' + entry.section(QStringLiteral(" -> "), 1), path));
            } else if (entry.endsWith(u'/')) {
                QVERIFY(QDir().mkpath(path));
            } else {
                // Opening for writing creates an empty file, which is enough because only names
                // and kinds are looked up.
                QFile f(path);
                QVERIFY(f.open(QIODevice::WriteOnly));
            }
        }
        QCOMPARE(kpi::store::databasePath(root), root + u'/' + database);
        QCOMPARE(kpi::store::systemDir(root), root + u'/' + system);
    }

    void executableDir() { QCOMPARE(kpi::store::executableDir(), QCoreApplication::applicationDirPath()); }
};

QTEST_GUILESS_MAIN(TestPaths)
#include "test_paths.moc"
