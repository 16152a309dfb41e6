// The Debian package as a user gets it: made by cpack, unpacked with dpkg -x into a folder of
// the test's own, its files and dependencies checked, then the unpacked program run on a
// sample installation built around its folder, on a private X server, from "Сформировать" to
// the saved workbook.
#include "office_test_support.h"
#include "run_program.h"
#include "test_desktop.h"
#include "xvfb_server.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

using kpi::test::describe;
using kpi::test::Result;
using kpi::test::runProgram;

const QString kProgramDir = QStringLiteral(KPI_PROGRAM_DIR);  // e.g. /opt/kpi/KPI_15
const QString kRootDir = QFileInfo(kProgramDir).path();       // the program folder less "/KPI_15"
const QString kCaption = QStringLiteral("КПЭ 1.5");

// One field of the package's control file ("Depends", "Recommends"), its entries without
// versions.
QStringList controlEntries(const QByteArray& control, const QString& field)
{
    const QRegularExpression line(QStringLiteral("^ ?%1: (.*)$").arg(field), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(QString::fromUtf8(control));
    QStringList names;
    if (!m.hasMatch()) return names;
    for (const QString& entry : m.captured(1).split(u',', Qt::SkipEmptyParts))
        for (const QString& alternative : entry.split(u'|')) names << alternative.trimmed().section(u' ', 0, 0);
    return names;
}

}  // namespace

class PackageDeb : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void packageFiles();
    void lintian();
    void manualPage();
    void desktopEntry();
    void metainfo();
    void dependencies_data();
    void dependencies();
    void reportRun();

private:
    QString installed(const QString& absolutePath) const { return tree_.path() + absolutePath; }
    int runOnce(const QProcessEnvironment& env, const QString& program, qint64& pid);
    void checkWorkbook(const QString& path, int trips, const QDate& reportDate);
    QStringList takeOpened();

    QTemporaryDir work_;  // the package and the fake xdg-open
    QTemporaryDir tree_;  // the unpacked package: the test's "/"
    QString deb_;
    QByteArray control_;
    QStringList listing_;  // regular files of the package, as absolute paths
    QStringList links_;    // its symbolic links: "path -> target"
    QString opened_;       // the fake xdg-open's notes
};

void PackageDeb::initTestCase()
{
    QVERIFY(work_.isValid() && tree_.isValid());
    const QString out = work_.filePath(QStringLiteral("cpack"));
    const Result cpack = runProgram(QStringLiteral(KPI_CPACK),
                                    {"-G", "DEB", "--config", QStringLiteral(KPI_CPACK_CONFIG), "-B", out}, 600000);
    QVERIFY2(cpack.ok, qPrintable(describe(QStringLiteral("cpack"), cpack)));
    const QStringList debs = QDir(out).entryList({QStringLiteral("*.deb")}, QDir::Files);
    QCOMPARE(debs.size(), 1);
    deb_ = QDir(out).filePath(debs.first());

    const Result info = runProgram(QStringLiteral("dpkg-deb"), {"-I", deb_});
    QVERIFY2(info.ok, qPrintable(describe(QStringLiteral("dpkg-deb -I"), info)));
    control_ = info.out;
    const Result contents = runProgram(QStringLiteral("dpkg-deb"), {"-c", deb_});
    QVERIFY2(contents.ok, qPrintable(describe(QStringLiteral("dpkg-deb -c"), contents)));
    for (const QByteArray& line : contents.out.split('\n'))
        if (line.startsWith('-'))  // a regular file: "-rwxr-xr-x root/root 123 date time ./path"
            listing_ << QString::fromUtf8(line.mid(line.indexOf("./") + 1));
        else if (line.startsWith('l'))  // "lrwxrwxrwx root/root 0 date time ./path -> target"
            links_ << QString::fromUtf8(line.mid(line.indexOf("./") + 1));

    // The sample installation is made first, with the planning program's files around an empty
    // program folder; the package then fills that folder, as installing it into an existing
    // planning program's tree does.
    const QString root = installed(kRootDir);
    QTemporaryDir noPrograms;
    const Result sample = runProgram(QStringLiteral(KPI_MAKE_SAMPLE), {root, "--bin", noPrograms.path()});
    QVERIFY2(sample.ok, qPrintable(describe(QStringLiteral("kpi-make-sample"), sample)));
    const Result unpack = runProgram(QStringLiteral("dpkg"), {"-x", deb_, tree_.path()});
    QVERIFY2(unpack.ok, qPrintable(describe(QStringLiteral("dpkg -x"), unpack)));
}

void PackageDeb::packageFiles()
{
    QStringList expected{kProgramDir + "/kpi",
                         kProgramDir + "/kpi-jetread",
                         QStringLiteral("/usr/share/applications/kpi.desktop"),
                         QStringLiteral("/usr/share/icons/hicolor/scalable/apps/kpi.svg"),
                         QStringLiteral("/usr/share/man/man1/kpi.1.gz"),
                         QStringLiteral("/usr/share/metainfo/ru.torvelia.kpi.metainfo.xml"),
                         QStringLiteral("/usr/share/doc/kpi/copyright"),
                         QStringLiteral("/usr/share/doc/kpi/changelog.Debian.gz"),
                         QStringLiteral("/usr/share/doc/kpi/README.Debian"),
                         QStringLiteral("/usr/share/lintian/overrides/kpi")};
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        expected << QStringLiteral("/usr/share/icons/hicolor/%1x%1/apps/kpi.png").arg(size);
    QStringList listed = listing_;
    expected.sort();
    listed.sort();
    QCOMPARE(listed, expected);
    // The program on the PATH, for kpi(1) and --version; it finds its root through the link.
    QCOMPARE(links_, QStringList{"/usr/bin/kpi -> " + kProgramDir + "/kpi"});

    // The version carries the build number, which the program tells too.
    const Result version = runProgram(QStringLiteral("dpkg-deb"), {"-f", deb_, "Version"});
    QVERIFY(version.ok);
    QCOMPARE(QString::fromUtf8(version.out.trimmed()), QStringLiteral(KPI_PACKAGE_VERSION));
    const Result told = runProgram(installed(kProgramDir + "/kpi"), {"--version"});
    QVERIFY2(told.ok, qPrintable(describe(QStringLiteral("kpi --version"), told)));
    QCOMPARE(QString::fromUtf8(told.out), kCaption + "\nверсия пакета " KPI_PACKAGE_VERSION "\n");

    // Every size of the icon is a PNG of that size.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QImage png(installed(QStringLiteral("/usr/share/icons/hicolor/%1x%1/apps/kpi.png").arg(size)), "PNG");
        QCOMPARE(png.size(), QSize(size, size));
    }

    for (const QString& program : {kProgramDir + "/kpi", kProgramDir + "/kpi-jetread"}) {
        const QFileInfo f(installed(program));
        QVERIFY2(f.isFile() && f.isExecutable(), qPrintable(program));
        // Every library the program needs is found where the package puts it, the UNO
        // libraries through the rpath to LibreOffice's program folder.
        const Result ldd = runProgram(QStringLiteral("ldd"), {f.filePath()});
        QVERIFY2(ldd.ok, qPrintable(describe(QStringLiteral("ldd"), ldd)));
        QVERIFY2(!ldd.out.contains("not found"), ldd.out.constData());
    }
    const Result rpath = runProgram(QStringLiteral("readelf"), {"-d", installed(kProgramDir + "/kpi")});
    QVERIFY(rpath.ok);
    QVERIFY2(rpath.out.contains("[/usr/lib/libreoffice/program]"), rpath.out.constData());

    QFile icon(installed(QStringLiteral("/usr/share/icons/hicolor/scalable/apps/kpi.svg")));
    QVERIFY(icon.open(QIODevice::ReadOnly));
    const QByteArray svg = icon.readAll();
    QVERIFY(svg.contains("<svg") && svg.contains("viewBox=") && svg.trimmed().endsWith("</svg>"));
}

// lintian, as Debian checks its own packages, finds nothing, informational tags included; what
// the package does on purpose is overridden in the package with its reason.
void PackageDeb::lintian()
{
    const Result lint = runProgram(QStringLiteral("lintian"), {"--display-info", "--pedantic", deb_}, 600000);
    QVERIFY2(lint.ok && lint.out.trimmed().isEmpty(), qPrintable(describe(QStringLiteral("lintian"), lint)));
}

// kpi(1) says what kpi --help says: every line of the help, its blanks aside, is in the page as
// man shows it (a heading without its colon, a term and its text on lines of their own).
void PackageDeb::manualPage()
{
    const Result help = runProgram(installed(kProgramDir + "/kpi"), {"--help"});
    QVERIFY2(help.ok, qPrintable(describe(QStringLiteral("kpi --help"), help)));
    QProcess man;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LANG", "ru_RU.UTF-8");
    env.insert("LC_ALL", "ru_RU.UTF-8");
    env.insert("MANWIDTH", "1000");  // no line broken, no word hyphenated
    man.setProcessEnvironment(env);
    man.start(QStringLiteral("man"), {"-l", "-E", "UTF-8", installed(QStringLiteral("/usr/share/man/man1/kpi.1.gz"))});
    QVERIFY(man.waitForFinished(60000));
    QCOMPARE(man.exitCode(), 0);
    const QString page = QString::fromUtf8(man.readAllStandardOutput()).simplified();
    QVERIFY2(page.startsWith(QStringLiteral("KPI(1)")), qPrintable(page));
    const QRegularExpression heading(QStringLiteral("^(\\S[^:]*):$"));  // "Параметры:"
    const QRegularExpression synopsis(QStringLiteral("^([^ :]+): "));   // "Использование: kpi ..."
    for (QString line : QString::fromUtf8(help.out).split(u'\n', Qt::SkipEmptyParts)) {
        line.replace(heading, QStringLiteral("\\1")).replace(synopsis, QStringLiteral("\\1 "));
        line = line.simplified();
        QVERIFY2(page.contains(line), qPrintable(line + " not in: " + page));
    }
    QVERIFY(page.contains(QStringLiteral("версия пакета " KPI_PACKAGE_VERSION)));
}

void PackageDeb::desktopEntry()
{
    QFile f(installed(QStringLiteral("/usr/share/applications/kpi.desktop")));
    QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.value(0), QStringLiteral("[Desktop Entry]"));
    for (const QString& want :
         {QStringLiteral("Type=Application"), QStringLiteral("Name=КПЭ"), "Exec=\"" + kProgramDir + "/kpi\"",
          QStringLiteral("Icon=kpi"), QStringLiteral("Terminal=false"), QStringLiteral("Categories=Office;")})
        QVERIFY2(lines.contains(want), qPrintable(want));

    // Found by its words in either language.
    const QStringList keywords = lines.filter(QRegularExpression(QStringLiteral("^Keywords=")));
    QCOMPARE(keywords.size(), 1);
    for (const QString& word :
         {QStringLiteral("КПЭ"), QStringLiteral("формуляр"), QStringLiteral("KPI"), QStringLiteral("tanker")})
        QVERIFY2(keywords.first().mid(9).split(u';').contains(word), qPrintable(word));

    // desktop-file-validate prints hints and errors; a valid entry gives neither.
    const Result validate = runProgram(QStringLiteral("desktop-file-validate"), {f.fileName()});
    QVERIFY2(validate.ok && validate.out.trimmed().isEmpty(),
             qPrintable(describe(QStringLiteral("desktop-file-validate"), validate)));
}

// The AppStream metadata that software centres read: valid, naming the menu entry and this
// version.
void PackageDeb::metainfo()
{
    const QString path = installed(QStringLiteral("/usr/share/metainfo/ru.torvelia.kpi.metainfo.xml"));
    const Result validate = runProgram(QStringLiteral("appstreamcli"), {"validate", "--no-net", "--pedantic", path});
    QVERIFY2(validate.ok, qPrintable(describe(QStringLiteral("appstreamcli validate"), validate)));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray xml = f.readAll();
    QVERIFY(xml.contains("<launchable type=\"desktop-id\">kpi.desktop</launchable>"));
    QVERIFY(xml.contains("<release version=\"" KPI_PACKAGE_VERSION "\""));
}

void PackageDeb::dependencies_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("notIn");  // a field that must not name it; empty when none
    QTest::newRow("Qt widgets") << "Depends"
                                << "libqt6widgets6"
                                << "";
    QTest::newRow("Qt gui and its X11 plugin") << "Depends"
                                               << "libqt6gui6"
                                               << "";
    QTest::newRow("Qt core") << "Depends"
                             << "libqt6core6"
                             << "";
    QTest::newRow("libmdb") << "Depends"
                            << "libmdb3"
                            << "";
    QTest::newRow("Xlib") << "Depends"
                          << "libx11-6"
                          << "";
    QTest::newRow("UNO cppu") << "Depends"
                              << "libuno-cppu3"
                              << "";
    QTest::newRow("UNO sal") << "Depends"
                             << "libuno-sal3"
                             << "";
    // Only for the workbooks our engine declines.
    QTest::newRow("LibreOffice Calc") << "Recommends"
                                      << "libreoffice-calc"
                                      << "Depends";
    QTest::newRow("xdg-open") << "Depends"
                              << "xdg-utils"
                              << "";
    QTest::newRow("Qt's SVG icons") << "Depends"
                                    << "libqt6svg6"
                                    << "";
    QTest::newRow("Qt's Russian buttons") << "Depends"
                                          << "qt6-translations-l10n"
                                          << "";
    QTest::newRow("Tahoma") << "Recommends"
                            << "fonts-wine"
                            << "";
}

void PackageDeb::dependencies()
{
    QFETCH(QString, field);
    QFETCH(QString, package);
    QFETCH(QString, notIn);
    const QStringList entries = controlEntries(control_, field);
    QVERIFY2(entries.contains(package), qPrintable(field + ": " + entries.join(u',')));
    if (!notIn.isEmpty()) {
        const QStringList others = controlEntries(control_, notIn);
        QVERIFY2(!others.contains(package), qPrintable(notIn + ": " + others.join(u',')));
    }
    // What is named must exist in Debian: apt knows the package.
    const Result known = runProgram(QStringLiteral("apt-cache"), {"show", "--no-all-versions", package});
    QVERIFY2(known.ok && known.out.startsWith("Package: " + package.toUtf8() + "\n"),
             qPrintable(describe(QStringLiteral("apt-cache show ") + package, known)));
}

// One start of the installed program: Enter in its window, Enter in each message box (titled
// with the caption too) once, until the program ends. Gives the number of boxes answered, or
// -1 (the test failed) when the window does not come or the program does not end normally.
int PackageDeb::runOnce(const QProcessEnvironment& env, const QString& program, qint64& pid)
{
    QProcess kpi;
    kpi.setProcessEnvironment(env);
    kpi.setWorkingDirectory(env.value("HOME"));
    kpi.start(program, {});
    if (!kpi.waitForStarted(10000)) {
        qWarning("%s does not start: %s", qPrintable(program), qPrintable(kpi.errorString()));
        return -1;
    }
    pid = kpi.processId();
    auto stopProgram = qScopeGuard([&kpi] {
        if (kpi.state() != QProcess::NotRunning) {
            kpi.kill();
            kpi.waitForFinished();
        }
    });

    // The window; Enter presses "Сформировать", which has the focus.
    QStringList windows;
    QDeadlineTimer shown(60000);
    while ((windows = kpi::test::windowsTitled(env, kCaption)).isEmpty() && kpi.state() == QProcess::Running &&
           !shown.hasExpired())
        QThread::msleep(100);
    if (windows.size() != 1) {
        qWarning("%lld windows titled %s: %s", qlonglong(windows.size()), qPrintable(kCaption),
                 kpi.readAllStandardError().constData());
        return -1;
    }
    const QString mainWindow = windows.first();
    if (!kpi::test::pressEnter(env, mainWindow)) return -1;

    QSet<QString> answered;
    QDeadlineTimer done(240000);
    while (kpi.state() == QProcess::Running && !done.hasExpired()) {
        for (const QString& w : kpi::test::windowsTitled(env, kCaption))
            if (w != mainWindow && !answered.contains(w)) {
                answered.insert(w);
                if (!kpi::test::pressEnter(env, w)) return -1;
            }
        kpi.waitForFinished(200);
    }
    if (kpi.state() != QProcess::NotRunning) {
        qWarning("the program did not end");
        return -1;
    }
    if (kpi.exitStatus() != QProcess::NormalExit || kpi.exitCode() != 0) {
        qWarning("the program ended with %d: %s", kpi.exitCode(), kpi.readAllStandardError().constData());
        return -1;
    }
    if (!kpi::test::windowsTitled(env, kCaption).isEmpty()) {
        qWarning("a window titled %s outlived the program", qPrintable(kCaption));
        return -1;
    }
    return int(answered.size());
}

// The saved workbook holds the header and one row per trip of the report date, nothing more.
void PackageDeb::checkWorkbook(const QString& path, int trips, const QDate& reportDate)
{
    const QJsonObject sheet = kpi::test::firstSheet(kpi::test::readXls(path));
    QCOMPARE(sheet.value("name").toString(), QString::number(QDate::currentDate().year()));
    QCOMPARE(kpi::test::cellOf(sheet, "A1").value("value").toString(), QStringLiteral("Дата"));
    QCOMPARE(sheet.value("nrows").toInt(), 2 + trips);
    const double serial = double(QDate(1899, 12, 30).daysTo(reportDate));
    for (int row = 3; row < 3 + trips; ++row) {
        const QJsonObject date = kpi::test::cellOf(sheet, QStringLiteral("A%1").arg(row));
        QCOMPARE(date.value("type").toString(), QStringLiteral("date"));
        QCOMPARE(date.value("value").toDouble(), serial);
        QVERIFY2(!kpi::test::cellOf(sheet, QStringLiteral("E%1").arg(row)).value("value").toString().isEmpty(),
                 qPrintable(QStringLiteral("no tanker in row %1").arg(row)));
    }
}

// What the fake xdg-open was given since the last look, one line per call.
QStringList PackageDeb::takeOpened()
{
    QDeadlineTimer handed(10000);
    while (!QFileInfo::exists(opened_) && !handed.hasExpired()) QThread::msleep(50);
    QFile log(opened_);
    if (!log.open(QIODevice::ReadOnly)) return {};
    const QStringList lines = QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    log.remove();
    return lines;
}

void PackageDeb::reportRun()
{
    const QString root = installed(kRootDir);
    const QString program = installed(kProgramDir + "/kpi");
    const QString database = root + "/DATA/baza.mdb";

    // What the runs are to write, read from the database by mdbtools: the report date and the
    // number of trips.
    const Result count = runProgram(QStringLiteral("mdb-count"), {database, "Bdos"});
    QVERIFY2(count.ok, qPrintable(describe(QStringLiteral("mdb-count"), count)));
    const int trips = count.out.trimmed().toInt();
    QVERIFY(trips > 0);
    const Result settings = runProgram(QStringLiteral("mdb-export"), {"-H", "-d", "\t", "-q", "", database, "NAST"});
    QVERIFY2(settings.ok, qPrintable(describe(QStringLiteral("mdb-export"), settings)));
    QString dateText;
    for (const QString& line : QString::fromUtf8(settings.out).split(u'\n'))
        if (line.section(u'\t', 0, 0) == QLatin1String("Data")) dateText = line.section(u'\t', 1, 1);
    const QDate reportDate = QDate::fromString(dateText, QStringLiteral("dd.MM.yyyy"));
    QVERIFY2(reportDate.isValid(), qPrintable(dateText));
    const QString datedName = "Формуляр по КПЭ доставки_" + reportDate.toString("dd.MM.yyyy") + ".xls";

    kpi::test::XvfbServer x;
    QVERIFY2(x.start(), qPrintable(x.errorString()));
    QVERIFY2(x.startWindowManager(), qPrintable(x.errorString()));
    // Only what the program starts takes the sandbox's TMPDIR: its LibreOffice is found by it.
    const kpi::test::OfficeSandbox sandbox;

    // xdg-open must open nothing on anyone's desktop: a fake one that notes what it was given.
    const QString fakeBin = work_.filePath(QStringLiteral("bin"));
    opened_ = work_.filePath(QStringLiteral("xdg-open.log"));
    QVERIFY(QDir().mkpath(fakeBin));
    {
        QFile fake(fakeBin + "/xdg-open");
        QVERIFY(fake.open(QIODevice::WriteOnly));
        fake.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + QFile::encodeName(opened_) + "'\n");
        fake.close();
        QVERIFY(fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    QTemporaryDir home;
    QVERIFY(QDir().mkpath(home.filePath("runtime")));
    QFile::setPermissions(home.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Only the private X server is reachable: no other display, session or desktop bus.
    QProcessEnvironment env = x.environment();
    for (const char* name : {"WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE",
                             "XDG_CURRENT_DESKTOP", "XAUTHORITY"})
        env.remove(name);
    env.insert("PATH", fakeBin + ":" + env.value("PATH"));
    env.insert("LANG", "ru_RU.UTF-8");
    env.insert("LC_ALL", "ru_RU.UTF-8");
    env.insert("LANGUAGE", "ru");
    env.insert("HOME", home.path());
    env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));

    // The sample ships a workbook in the workstation's folder: moved away, the folders hold none.
    const QString folder = root + "/КПЭ/Смена 1";
    for (const QString& shipped :
         QDir(folder).entryList({QStringLiteral("Формуляр по КПЭ доставки*.xls")}, QDir::Files))
        QVERIFY(QFile::rename(folder + "/" + shipped, work_.filePath(shipped)));

    // First run: the sample's workbook folders hold no workbook. The run says so ("По
    // указанному пути Формуляр не найден!"), asks whether to create one in the program's root and,
    // on Yes (the default button), makes it and goes on with it: the workbook is saved under the
    // dated name and the undated one is gone.
    qint64 pid = 0;
    QCOMPARE(runOnce(env, program, pid), 2);
    const QString made = root + "/" + datedName;
    QVERIFY2(QFileInfo(made).isFile(), qPrintable(QDir(root).entryList().join(u',')));
    QVERIFY(!QFileInfo::exists(root + "/Формуляр по КПЭ доставки.xls"));
    checkWorkbook(made, trips, reportDate);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(takeOpened(), QStringList{made});
    QStringList left = sandbox.waitForNoLeftovers(pid);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(u',')));

    // Second run, as a dispatcher works: the workbook in the folder the window offers (the
    // first of the workstation's list). No message; the report date's rows are replaced, not
    // added again, and the workbook is saved in place, its name already showing the date.
    const QString inFolder = folder + "/" + datedName;
    QVERIFY(QFile::rename(made, inFolder));
    QCOMPARE(runOnce(env, program, pid), 0);
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{datedName});
    checkWorkbook(inFolder, trips, reportDate);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(takeOpened(), QStringList{inFolder});
    left = sandbox.waitForNoLeftovers(pid);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(u',')));
}

QTEST_GUILESS_MAIN(PackageDeb)
#include "test_package_deb.moc"
