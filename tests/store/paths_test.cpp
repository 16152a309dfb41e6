// Where the program looks for the planning program's files.
#include "common/error.h"
#include "store/paths.h"

#include <QCoreApplication>
#include <QTest>

// Checks how the root folder is derived from the program's folder and how the fixed paths are
// built beneath it. RootDir cuts a set count of seven characters off the end and does not look for
// a separator, so a shorter path must raise an error.
class PathsTest : public QObject {
    Q_OBJECT

private slots:
    void rootDir_data() {
        QTest::addColumn<QString>("programDir");
        QTest::addColumn<QString>("root");
        QTest::newRow("installed as Tools1") << "/opt/suite/Tools1" << "/opt/suite";
        // The cut counts characters, not UTF-8 bytes: "/КПЭ1.5" is seven characters but ten bytes.
        QTest::newRow("cyrillic folders") << "/home/диспетчер/Торвелия/КПЭ1.5" << "/home/диспетчер/Торвелия";
        // Cutting "ite/kpi" leaves a root that ends inside a folder name.
        QTest::newRow("a folder of another length") << "/opt/suite/kpi" << "/opt/su";
        QTest::newRow("exactly seven characters") << "/Tools1" << "";
    }
    void rootDir() {
        QFETCH(QString, programDir);
        QFETCH(QString, root);
        QCOMPARE(kpi::store::RootDir(programDir), root);
    }

    void rootDirOfAShortPath_data() {
        QTest::addColumn<QString>("programDir");
        QTest::newRow("root folder") << "/";
        // One character below the shortest accepted path, "/Tools1", which gives an empty root.
        QTest::newRow("six characters") << "/opt/k";
        QTest::newRow("empty") << "";
    }
    void rootDirOfAShortPath() {
        QFETCH(QString, programDir);
        try {
            kpi::store::RootDir(programDir);
            QFAIL("no error");
        } catch (const kpi::Error& e) {
            QCOMPARE(e.number(), kpi::err::PathFileAccess);
            QVERIFY2(e.text().contains(QStringLiteral("слишком короткий")), qPrintable(e.text()));
        }
    }

    // The comparison is case-sensitive, so the capitals in DATA and SYSTEM matter.
    void files() {
        QCOMPARE(kpi::store::databasePath("/opt/suite"), QString("/opt/suite/DATA/baza.mdb"));
        QCOMPARE(kpi::store::systemDir("/opt/suite"), QString("/opt/suite/SYSTEM"));
    }

    void executableDir() { QCOMPARE(kpi::store::executableDir(), QCoreApplication::applicationDirPath()); }
};

QTEST_GUILESS_MAIN(PathsTest)
#include "paths_test.moc"
