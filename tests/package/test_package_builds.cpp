// Packages of different configurations of this source: made by cpack from the program as built
// here, with the version that each configuration's build number gives; installed, upgraded and
// removed by dpkg in a folder of the test's own; and the menu entry of an installation whose
// path holds a space and Cyrillic letters, as GLib reads and starts it.
#include "run_program.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

using kpi::test::describe;
using kpi::test::Result;
using kpi::test::runProgram;

}  // namespace

class PackageBuilds : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void versions();
    void upgradeAndRemove();
    void desktopEntryWithSpace();

private:
    // Configures this source in a folder of its own with the given settings.
    QString configure(const QString& name, const QStringList& settings);
    // The package made from the configuration in folder, from the programs as built here.
    QString package(const QString& folder);
    Result dpkg(const QStringList& args) const;

    QTemporaryDir work_;
    QString older_, newer_;  // build numbers 41 and 42
    QString root_;           // the dpkg root that the packages are installed into
};

QString PackageBuilds::configure(const QString& name, const QStringList& settings)
{
    const QString folder = work_.filePath(name);
    const Result r = runProgram(QStringLiteral(KPI_CMAKE), QStringList{"-S", KPI_SOURCE_DIR, "-B", folder} + settings);
    return r.ok ? folder : (qWarning("%s", qPrintable(describe("cmake", r))), QString());
}

QString PackageBuilds::package(const QString& folder)
{
    const Result r = runProgram(QStringLiteral(KPI_CPACK),
                                {"-G", "DEB", "--config", folder + "/CPackConfig.cmake", "-B", folder + "/deb", "-D",
                                 QStringLiteral("CPACK_INSTALL_CMAKE_PROJECTS=" KPI_BINARY_DIR ";kpi;ALL;/")},
                                600000);
    const QStringList debs = QDir(folder + "/deb").entryList({QStringLiteral("*.deb")}, QDir::Files);
    if (!r.ok || debs.size() != 1) {
        qWarning("%s", qPrintable(describe("cpack", r)));
        return {};
    }
    return folder + "/deb/" + debs.first();
}

Result PackageBuilds::dpkg(const QStringList& args) const
{
    // The libraries and programs it needs are on this machine, not in the test's root.
    return runProgram(QStringLiteral("dpkg"), QStringList{"--root=" + root_, "--force-depends"} + args);
}

void PackageBuilds::initTestCase()
{
    QVERIFY(work_.isValid());
    const QString a = configure("41", {"-DKPI_BUILD_NUMBER=41"});
    const QString b = configure("42", {"-DKPI_BUILD_NUMBER=42"});
    QVERIFY(!a.isEmpty() && !b.isEmpty());
    older_ = package(a);
    newer_ = package(b);
    QVERIFY(!older_.isEmpty() && !newer_.isEmpty());

    // An empty dpkg database: dpkg --root installs into that folder as into a new system's.
    root_ = work_.filePath("root");
    QVERIFY(QDir().mkpath(root_ + "/var/lib/dpkg/info") && QDir().mkpath(root_ + "/var/lib/dpkg/updates"));
    QFile status(root_ + "/var/lib/dpkg/status");
    QVERIFY(status.open(QIODevice::WriteOnly));
}

// Each build's package carries its number, and the later one is newer, also than the packages
// of 1.5 that had none: apt installs it as an update.
void PackageBuilds::versions()
{
    const Result older = runProgram("dpkg-deb", {"-f", older_, "Version"});
    const Result newer = runProgram("dpkg-deb", {"-f", newer_, "Version"});
    QVERIFY(older.ok && newer.ok);
    QCOMPARE(older.out.trimmed(), QByteArray("1.5-41"));
    QCOMPARE(newer.out.trimmed(), QByteArray("1.5-42"));
    QVERIFY(runProgram("dpkg", {"--compare-versions", newer.out.trimmed(), "gt", older.out.trimmed()}).ok);
    QVERIFY(runProgram("dpkg", {"--compare-versions", older.out.trimmed(), "gt", "1.5"}).ok);
    QVERIFY(!runProgram("dpkg", {"--compare-versions", older.out.trimmed(), "gt", newer.out.trimmed()}).ok);
}

// Installed, then upgraded by the later build, then purged: what the administrator linked into
// the root stays, and so does the root while it holds it.
void PackageBuilds::upgradeAndRemove()
{
    const QString programDir = root_ + KPI_PROGRAM_DIR;
    const QString rootDir = QFileInfo(programDir).path();
    Result r = dpkg({"-i", older_});
    QVERIFY2(r.ok, qPrintable(describe("dpkg -i", r)));
    QVERIFY(QFileInfo(programDir + "/kpi").isExecutable());

    // The planning program's tree elsewhere, its DATA linked into the root, SYSTEM made there.
    const QString tree = work_.filePath("torvelia");
    QVERIFY(QDir().mkpath(tree + "/DATA"));
    QFile database(tree + "/DATA/baza.mdb");
    QVERIFY(database.open(QIODevice::WriteOnly) && database.write("database") == 8);
    database.close();
    QVERIFY(QFile::link(tree + "/DATA", rootDir + "/DATA"));
    QVERIFY(QDir().mkpath(rootDir + "/SYSTEM"));
    QFile list(rootDir + "/SYSTEM/URM1.txt");
    QVERIFY(list.open(QIODevice::WriteOnly) && list.write("/mnt/kpi\n") == 9);
    list.close();

    r = dpkg({"-i", newer_});
    QVERIFY2(r.ok, qPrintable(describe("dpkg -i (upgrade)", r)));
    r = dpkg({"-s", "kpi"});
    QVERIFY2(r.ok && r.out.contains("\nVersion: 1.5-42\n"), r.out.constData());

    r = dpkg({"--purge", "kpi"});
    QVERIFY2(r.ok, qPrintable(describe("dpkg --purge", r)));
    QVERIFY(!QFileInfo::exists(programDir));
    QVERIFY(!QFileInfo::exists(root_ + "/usr/bin/kpi") && !QFileInfo(root_ + "/usr/bin/kpi").isSymLink());
    QVERIFY(!QFileInfo::exists(root_ + "/usr/share/applications/kpi.desktop"));
    QVERIFY(QFileInfo(rootDir + "/DATA").isSymLink());
    QVERIFY(QFileInfo(rootDir + "/DATA/baza.mdb").isFile());
    QVERIFY(QFileInfo(rootDir + "/SYSTEM/URM1.txt").isFile());
    QCOMPARE(QDir(rootDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             (QStringList{"DATA", "SYSTEM"}));
}

// A root whose path holds a space and Cyrillic letters: the menu entry is valid, and GLib (gio
// launch, as the desktops start entries) runs the program at that path.
void PackageBuilds::desktopEntryWithSpace()
{
    const QString root = work_.filePath("Торвелия 2");
    const QString folder = configure("spaced", {"-DKPI_BUILD_NUMBER=1", "-DKPI_ROOT_DIR=" + root});
    QVERIFY(!folder.isEmpty());
    const QString entry = folder + "/packaging/kpi.desktop";
    const Result validate = runProgram("desktop-file-validate", {entry});
    QVERIFY2(validate.ok && validate.out.trimmed().isEmpty(), qPrintable(describe("desktop-file-validate", validate)));

    // In the program's place, a script that notes how it was started.
    const QString ran = work_.filePath("ran");
    QVERIFY(QDir().mkpath(root + "/KPI_15"));
    QFile fake(root + "/KPI_15/kpi");
    QVERIFY(fake.open(QIODevice::WriteOnly));
    fake.write("#!/bin/sh\nprintf '%s\\n' \"$0\" \"$#\" > '" + QFile::encodeName(ran) + "'\n");
    fake.close();
    QVERIFY(fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    const Result launch = runProgram("gio", {"launch", entry});
    QVERIFY2(launch.ok, qPrintable(describe("gio launch", launch)));
    QDeadlineTimer started(10000);
    while (!QFileInfo::exists(ran) && !started.hasExpired()) QThread::msleep(50);
    QFile noted(ran);
    QVERIFY(noted.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(noted.readAll()), root + "/KPI_15/kpi\n0\n");
}

QTEST_GUILESS_MAIN(PackageBuilds)
#include "test_package_builds.moc"
