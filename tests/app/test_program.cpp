// The program kpi itself, started in an installation on a private Xvfb: which windows it shows
// at start-up and how it ends when they are closed.
#include "jetwriter/jetwriter.h"
#include "private_display.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <xcb/xcb.h>

namespace {

// The position is relative to the parent. For a child of the root window that is the position on
// the screen.
struct TopWindow {
    xcb_window_t id = 0;
    QString title;
    QRect geometry;
};

// Our own connection to the private display, to look at the program's windows from outside.
class Display {
public:
    // A null name makes xcb take the display from DISPLAY, which main has set by then.
    Display() : c_(xcb_connect(nullptr, nullptr)) {}
    ~Display() { xcb_disconnect(c_); }
    // xcb_connect returns a connection object even when it fails, so the error has to be asked
    // for.
    bool ok() const { return xcb_connection_has_error(c_) == 0; }

    xcb_atom_t atom(const char* name)
    {
        // The 0 asks the server to create the atom if it does not exist yet. Replies are allocated
        // by xcb and freed by the caller.
        auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }

    // The mapped top-level windows (no window manager: the root's children).
    QList<TopWindow> windows()
    {
        QList<TopWindow> out;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root), nullptr);
        if (!tree) return out;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            // A window can disappear after the tree was read. Its reply is then null, and it is
            // skipped like an unmapped one.
            auto* attrs = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr);
            const bool viewable = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attrs);
            if (!viewable) continue;
            TopWindow w;
            w.id = children[i];
            // The length is counted in units of four bytes, so 256 allows up to 1024 bytes of
            // title.
            auto* name = xcb_get_property_reply(
                c_, xcb_get_property(c_, 0, w.id, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 256), nullptr);
            // The property's value has no terminating zero, so its length is passed along.
            if (name)
                w.title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(name)),
                                            xcb_get_property_value_length(name));
            std::free(name);
            auto* geo = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w.id), nullptr);
            if (geo) w.geometry = QRect(geo->x, geo->y, geo->width, geo->height);
            std::free(geo);
            out << w;
        }
        // The list of children lies inside this reply, so it is freed only after the loop.
        std::free(tree);
        return out;
    }

    // The first icon of the window's _NET_WM_ICON (width, height, then the pixels): its size.
    QSize iconSize(xcb_window_t window)
    {
        auto* icon = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, window, atom("_NET_WM_ICON"), XCB_ATOM_CARDINAL, 0, 2), nullptr);
        QSize size;
        if (icon && xcb_get_property_value_length(icon) == 8) {
            const auto* words = static_cast<const uint32_t*>(xcb_get_property_value(icon));
            size = QSize(int(words[0]), int(words[1]));
        }
        std::free(icon);
        return size;
    }

    // The first mapped top-level window of that title.
    std::optional<TopWindow> titled(const QString& title)
    {
        for (const TopWindow& w : windows())
            if (w.title == title) return w;
        return std::nullopt;
    }

    // What the window manager's close button sends.
    void requestClose(xcb_window_t window)
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        // The program sees a request it can handle in its own way, so it ends by its normal path
        // and returns its own exit code.
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        // xcb buffers requests; without the flush the event could stay unsent while the test waits
        // for the program to end.
        xcb_flush(c_);
    }

private:
    xcb_connection_t* c_;
};

// The size expected of the dialog, which also serves to tell it from a message box with the same
// title.
const QSize WindowSize(337, 81);

// Starts the program of the installation at root on the private display.
void startProgram(QProcess& kpi, const QTemporaryDir& root)
{
    kpi.setProgram(root.filePath("Tools1/kpi"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    kpi.setProcessEnvironment(env);
    kpi.start();
}

}  // namespace

class TestProgram : public QObject {
    Q_OBJECT

private slots:
    void startAndClose_data()
    {
        QTest::addColumn<QString>("database");  // "good", "missing" or "garbage"
        QTest::addColumn<bool>("windowShown");
        QTest::addColumn<int>("exitCode");

        QTest::newRow("window shown, closed: Выход") << "good" << true << 0;
        QTest::newRow("missing database: message only") << "missing" << false << 0;
        QTest::newRow("damaged database: error box only") << "garbage" << false << 1;
    }
    void startAndClose()
    {
        QFETCH(QString, database);
        QFETCH(bool, windowShown);
        QFETCH(int, exitCode);

        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath("Tools1"));
        for (const char* program : {KPI_PROGRAM, KPI_JETREAD})
            QVERIFY(QFile::copy(program, root.filePath("Tools1/") + QFileInfo(program).fileName()));
        QVERIFY(QFile::setPermissions(root.filePath("Tools1/kpi"), QFile::ReadOwner | QFile::ExeOwner));
        QVERIFY(QFile::setPermissions(root.filePath("Tools1/kpi-jetread"), QFile::ReadOwner | QFile::ExeOwner));
        if (database != "missing") {
            QVERIFY(QDir(root.path()).mkpath("DATA"));
            const QString path = root.filePath("DATA/baza.mdb");
            if (database == "good") {
                kpi::jet::writeDatabase(
                    path, {{"NAST",
                            {{"Param", kpi::jet::ColumnType::Text, 50}, {"Znach", kpi::jet::ColumnType::Text, 255}},
                            {{QString("Formul"), QString("D:\\КПЭ")}}}});
            } else {
                QFile f(path);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(QByteArray(8192, 'x'));
            }
        }

        Display display;
        QVERIFY(display.ok());
        QProcess kpi;
        startProgram(kpi, root);
        QVERIFY(kpi.waitForStarted());

        // The one window it shows: the dialog, or a message box in its place.
        std::optional<TopWindow> shown;
        QTRY_VERIFY_WITH_TIMEOUT((shown = display.titled(QStringLiteral("КПЭ 1.5"))).has_value(), 20000);
        QCOMPARE(shown->geometry.size() == WindowSize, windowShown);
        if (windowShown)  // centred on the 1024 x 768 screen
            QCOMPARE(shown->geometry.topLeft(), QPoint((1024 - 337) / 2, (768 - 81) / 2));
        // The program's own icon, not the window system's default: the icon theme's where the
        // package is installed, otherwise the one built into the program.
        QVERIFY(!display.iconSize(shown->id).isEmpty());
        QCOMPARE(kpi.state(), QProcess::Running);

        display.requestClose(shown->id);
        QVERIFY(kpi.waitForFinished(20000));
        QCOMPARE(kpi.exitStatus(), QProcess::NormalExit);
        QCOMPARE(kpi.exitCode(), exitCode);
    }

    // A spreadsheet window that never goes when asked: after the warning the run waits for it,
    // and the user can still end the program, with Esc or "Выход", before the warning would
    // come again; nothing is written.
    void endWhileGuardWaits_data()
    {
        QTest::addColumn<QStringList>("keys");  // pressed in the window once the warning is answered
        QTest::newRow("Esc") << QStringList{"Escape"};
        QTest::newRow("Выход") << QStringList{"Tab", "space"};
    }
    void endWhileGuardWaits()
    {
        QFETCH(QStringList, keys);
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath("Tools1"));
        QVERIFY(QDir(root.path()).mkpath("DATA"));
        QVERIFY(QDir(root.path()).mkpath("КПЭ"));
        for (const char* program : {KPI_PROGRAM, KPI_JETREAD})
            QVERIFY(QFile::copy(program, root.filePath("Tools1/") + QFileInfo(program).fileName()));
        const QString kpiDir = root.filePath("КПЭ");
        kpi::jet::writeDatabase(
            root.filePath("DATA/baza.mdb"),
            {{"NAST",
              {{"Param", kpi::jet::ColumnType::Text, 50}, {"Znach", kpi::jet::ColumnType::Text, 255}},
              {{QString("Formul"), kpiDir}, {QString("Data"), QString("21.12.2026")}}}});
        const QString workbook = kpiDir + QStringLiteral("/Формуляр по КПЭ доставки.xls");
        {
            QFile f(workbook);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("the user's workbook");
        }

        QProcess other;  // the spreadsheet that takes no notice of close requests
        other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        other.start(KPI_TEST_WINDOW, {"--timeout-ms", "60000", "i:Книга1 - Excel"});
        QVERIFY(other.waitForStarted());
        QVERIFY(other.waitForReadyRead(20000));

        Display display;
        QVERIFY(display.ok());
        QProcess kpi;
        startProgram(kpi, root);
        QVERIFY(kpi.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(display.titled(QStringLiteral("КПЭ 1.5")).has_value(), 20000);
        const TopWindow window = *display.titled(QStringLiteral("КПЭ 1.5"));

        QVERIFY(pressKeys(window.id, {"Return"}));  // "Сформировать"
        QTRY_VERIFY_WITH_TIMEOUT(display.titled(QStringLiteral("КПЭ")).has_value(), 20000);
        QVERIFY(pressKeys(display.titled(QStringLiteral("КПЭ"))->id, {"Return"}));  // OK
        QTRY_VERIFY_WITH_TIMEOUT(!display.titled(QStringLiteral("КПЭ")).has_value(), 20000);

        QVERIFY(pressKeys(window.id, keys));
        // Sooner than the warning would come again: the end came from the keys.
        QVERIFY(kpi.waitForFinished(5000));
        QCOMPARE(kpi.exitStatus(), QProcess::NormalExit);
        QCOMPARE(kpi.exitCode(), 0);
        QCOMPARE(QDir(kpiDir).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(workbook).fileName()});
        QFile f(workbook);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("the user's workbook"));
        QCOMPARE(other.state(), QProcess::Running);  // asked, never forced
        other.kill();
        other.waitForFinished();
    }

private:
    // Gives the window the keyboard and presses the keys, as the user would.
    static bool pressKeys(xcb_window_t window, const QStringList& keys)
    {
        QStringList args{"windowfocus", "--sync", QString::number(window)};
        for (const QString& key : keys)
            args << "key"
                 << "--delay"
                 << "100" << key;
        return QProcess::execute("xdotool", args) == 0;
    }
};

int main(int argc, char* argv[])
{
    // Declared first and so destroyed last, which keeps the X server up until the tests are over.
    // Without a window manager the program's windows stay direct children of the root, where
    // windows() looks for them.
    kpi::test::PrivateDisplay display(false);
    if (!display.isRunning()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 2;
    }
    // Set before the tests run, since both the Display connection and the started program take it
    // from the environment.
    setenv("DISPLAY", display.name().constData(), 1);
    QCoreApplication app(argc, argv);
    TestProgram test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_program.moc"
