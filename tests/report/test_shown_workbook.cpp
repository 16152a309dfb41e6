// The saved workbook as the user gets it, through whole runs on the real LibreOffice: handed to
// their own application by the real xdg-open, or a box that tells where it was saved; and the
// date's block as the active cell, read back by python3-xlrd.
#include "office_test_support.h"
#include "report/report_run.h"
#include "run_fixture.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <unistd.h>
#include <utility>

using namespace kpi;
using namespace kpi::test;
using kpi::report::ReportRun;

namespace {

const QString Stem = QStringLiteral("Формуляр по КПЭ доставки");
const QDate Day(2026, 12, 21);
const double D = serialOf(Day);
const QString DatedName = Stem + QStringLiteral("_21.12.2026.xls");

Trip trip(std::int64_t id)
{
    Trip t;
    t.id = id;
    t.tanker = QStringLiteral("T10");
    t.station = QStringLiteral("SINGLE");
    t.stations[0] = QStringLiteral("SINGLE");
    return t;
}

std::vector<Trip> trips(int count)
{
    std::vector<Trip> out;
    for (int id = 1; id <= count; ++id) out.push_back(trip(id));
    return out;
}

bool writeScript(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("#!/bin/sh\n" + text) > 0 &&
           f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Runs one after the other: each a report date (days from Day) and its number of trips.
using Runs = QList<std::pair<int, int>>;

// What the user's spreadsheet application does with the file it is given.
enum class Application { None, Opens, Fails, KeepsRunning };
enum class Display { None, X11, Wayland };

// The user's desktop as xdg-open sees it, set in this process's environment for one run and put
// back afterwards: no desktop environment and no session bus, XDG folders of its own (none of
// the system's applications), at most one application for .xls (the $BROWSER too when there is
// no display), a display or none, and PATH with or without xdg-open. The application notes the
// file it got and its session, then ends as told.
class UserDesktop {
public:
    static constexpr const char* Controlled[] = {"PATH",
                                                 "DISPLAY",
                                                 "WAYLAND_DISPLAY",
                                                 "XDG_DATA_HOME",
                                                 "XDG_CONFIG_HOME",
                                                 "XDG_DATA_DIRS",
                                                 "XDG_CONFIG_DIRS",
                                                 "XDG_RUNTIME_DIR",
                                                 "XDG_CURRENT_DESKTOP",
                                                 "DESKTOP_SESSION",
                                                 "KDE_FULL_SESSION",
                                                 "GNOME_DESKTOP_SESSION_ID",
                                                 "MATE_DESKTOP_SESSION_ID",
                                                 "LXQT_SESSION_CONFIG",
                                                 "DBUS_SESSION_BUS_ADDRESS",
                                                 "BROWSER"};

    UserDesktop(Display display, bool xdgOpen, Application application)
    {
        const QByteArray path = qgetenv("PATH");
        for (const char* name : Controlled) saved_.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        for (const char* folder : {"data/applications", "config", "dirs", "runtime", "bin", "path"})
            QDir(dir_.path()).mkpath(QLatin1String(folder));
        if (application != Application::None) installApplication(application);
        for (const char* name : Controlled) qunsetenv(name);
        if (display == Display::X11) qputenv("DISPLAY", ":kpi-test-no-such-display");
        if (display == Display::Wayland) qputenv("WAYLAND_DISPLAY", "kpi-test-no-such-display");
        // Without a display xdg-open would still give the file to the user's $BROWSER.
        if (display == Display::None && application != Application::None)
            qputenv("BROWSER", QFile::encodeName(application_));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.filePath("data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.filePath("config")));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(dir_.filePath("dirs")));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(dir_.filePath("dirs")));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir_.filePath("runtime")));
        qputenv("PATH", xdgOpen ? path : QFile::encodeName(linkPathWithout(path, QStringLiteral("xdg-open"))));
    }

    ~UserDesktop()
    {
        QFile(dir_.filePath("stop")).open(QIODevice::WriteOnly);  // an application still running ends
        for (const auto& [name, set, value] : saved_) set ? qputenv(name, value) : qunsetenv(name);
    }

    QString record() const { return dir_.filePath("opened.txt"); }

private:
    void installApplication(Application application)
    {
        QByteArray end = "exit 0\n";
        if (application == Application::Fails) end = "exit 1\n";
        if (application == Application::KeepsRunning)
            end = "i=0\nwhile [ ! -e '" + QFile::encodeName(dir_.filePath("stop")) +
                  "' ] && [ $i -lt 600 ]; do\n"
                  "  sleep 0.1; i=$((i + 1))\ndone\n";
        const QByteArray record = QFile::encodeName(this->record());
        QVERIFY(writeScript(application_, "printf '%s\\n%s' \"$1\" \"$(cut -d' ' -f6 /proc/$$/stat)\" > '" + record +
                                              ".part' && mv '" + record + ".part' '" + record + "'\n" + end));
        QFile desktop(dir_.filePath("data/applications/kpi-test-sheets.desktop"));
        QVERIFY(desktop.open(QIODevice::WriteOnly));
        desktop.write("[Desktop Entry]\nType=Application\nName=Sheets\nExec=" + QFile::encodeName(application_) +
                      " %f\nMimeType=application/vnd.ms-excel;\n");
        QFile defaults(dir_.filePath("config/mimeapps.list"));
        QVERIFY(defaults.open(QIODevice::WriteOnly));
        defaults.write("[Default Applications]\napplication/vnd.ms-excel=kpi-test-sheets.desktop\n");
    }

    // A folder of links to every program on path but the one named, as a PATH of one folder.
    QString linkPathWithout(const QByteArray& path, const QString& name) const
    {
        const QString folder = dir_.filePath("path");
        for (const QString& dir : QFile::decodeName(path).split(u':', Qt::SkipEmptyParts))
            for (const QFileInfo& program : QDir(dir).entryInfoList(QDir::Files | QDir::Executable))
                if (program.fileName() != name)  // the first of a name wins, as on PATH
                    QFile::link(program.absoluteFilePath(), folder + u'/' + program.fileName());
        return folder;
    }

    QTemporaryDir dir_;
    const QString application_ = dir_.filePath("bin/sheet-app");
    struct Saved {
        const char* name;
        bool set;
        QByteArray value;
    };
    std::vector<Saved> saved_;
};

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

Q_DECLARE_METATYPE(Application)
Q_DECLARE_METATYPE(Display)

class TestShownWorkbook : public QObject {
    Q_OBJECT

    std::unique_ptr<OfficeSandbox> sandbox_;
    QTemporaryDir base_;
    QString baseWorkbook_;

    static std::unique_ptr<ReportRun> runOf(Installation& inst)
    {
        return std::make_unique<ReportRun>(inst.programDir(), inst.messages, inst.guard, inst.window,
                                           countingStart(inst.applications));
    }

private slots:
    void initTestCase()
    {
        sandbox_ = std::make_unique<OfficeSandbox>();
        baseWorkbook_ = makeNewWorkbook(base_.path());
        QVERIFY(QFile::exists(baseWorkbook_));
    }

    void cleanupTestCase()
    {
        QCOMPARE(sandbox_->waitForNoLeftovers(), QStringList());
        sandbox_.reset();
    }

    // After the save the workbook goes to the user's application through xdg-open, which ends
    // within a second when it fails; else a box tells where the workbook is.
    void handedToTheUser_data()
    {
        QTest::addColumn<Display>("display");
        QTest::addColumn<bool>("xdgOpen");
        QTest::addColumn<Application>("application");
        QTest::addColumn<bool>("box");
        QTest::addColumn<bool>("reached");  // the application got the file

        QTest::newRow("opened in the application") << Display::X11 << true << Application::Opens << false << true;
        QTest::newRow("the application still running")
            << Display::X11 << true << Application::KeepsRunning << false << true;
        QTest::newRow("a Wayland display only") << Display::Wayland << true << Application::Opens << false << true;
        QTest::newRow("no display") << Display::None << true << Application::Opens << true << false;
        QTest::newRow("no xdg-open on PATH") << Display::X11 << false << Application::Opens << true << false;
        QTest::newRow("no application for .xls") << Display::X11 << true << Application::None << true << false;
        QTest::newRow("the application fails") << Display::X11 << true << Application::Fails << true << true;
    }
    void handedToTheUser()
    {
        QFETCH(Display, display);
        QFETCH(bool, xdgOpen);
        QFETCH(Application, application);
        QFETCH(bool, box);
        QFETCH(bool, reached);
        Installation inst;
        inst.writeDatabase({D, false, trips(1)});
        QVERIFY(QFile::copy(baseWorkbook_, inst.kpiDir() + u'/' + Stem + QStringLiteral(".xls")));
        const QString saved = inst.kpiDir() + u'/' + DatedName;
        const UserDesktop desktop(display, xdgOpen, application);
        runOf(inst)->run();

        QCOMPARE(inst.files(inst.kpiDir()), QStringList{DatedName});
        QCOMPARE(inst.messages.texts(), box ? QStringList{notOpenedText(saved)} : QStringList());
        if (box) {
            QCOMPARE(inst.messages.shown.front().kind, ShownBox::Kind::Information);
            QCOMPARE(inst.messages.shown.front().title, QStringLiteral("КПЭ 1.5"));
        }
        QCOMPARE(inst.messages.shown.back().kind, ShownBox::Kind::Beep);
        if (!reached) {
            QVERIFY(!QFile::exists(desktop.record()));
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(desktop.record()), 20000);
        const QStringList noted = QString::fromUtf8(bytesOf(desktop.record())).split(u'\n');
        QCOMPARE(noted.size(), 2);
        QCOMPARE(noted[0], saved);
        // Its own session: the application outlives the program.
        QVERIFY(noted[1].toLong() > 0 && noted[1].toLong() != static_cast<long>(::getsid(0)));
    }

    // The workbook opens at the first cell of the date's block; the header rows stay frozen.
    void activeCellAtTheBlock_data()
    {
        QTest::addColumn<Runs>("runs");
        QTest::addColumn<int>("insRow");
        QTest::newRow("after the day before") << Runs{{-1, 5}, {0, 2}} << 8;
        QTest::newRow("between two days") << Runs{{-1, 3}, {1, 3}, {0, 2}} << 6;
        QTest::newRow("below a screenful of rows") << Runs{{-1, 80}, {0, 1}} << 83;
    }
    void activeCellAtTheBlock()
    {
        QFETCH(Runs, runs);
        QFETCH(int, insRow);
        Installation inst;
        QVERIFY(QFile::copy(baseWorkbook_, inst.kpiDir() + u'/' + Stem + QStringLiteral(".xls")));
        for (const auto& [day, count] : runs) {
            inst.writeDatabase({D + day, false, trips(count)});
            runOf(inst)->run();
        }
        QCOMPARE(inst.files(inst.kpiDir()), QStringList{DatedName});
        const QJsonObject dump = readXls(inst.kpiDir() + u'/' + DatedName);
        QCOMPARE(dump.value("active_sheet").toInt(), 0);
        const QJsonObject sheet = firstSheet(dump);
        QCOMPARE(sheet.value("active_cell").toString(), QStringLiteral("A%1").arg(insRow));
        QVERIFY(sheet.value("frozen").toBool());
        QCOMPARE(sheet.value("freeze_rows").toInt(), 2);
        QCOMPARE(sheet.value("freeze_cols").toInt(), 0);
    }
};

QTEST_GUILESS_MAIN(TestShownWorkbook)
#include "test_shown_workbook.moc"
