// The main window on a real X server (a private Xvfb with Openbox): what the window manager is
// told about it before it is first shown, whether it takes the keyboard, and how it looks.
#include "app/qt_messages.h"
#include "app/sved.h"
#include "common/version.h"
#include "private_display.h"
#include "scripted_messages.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFontInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <QtGui/qguiapplication_platform.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <xcb/xcb.h>

namespace {

// A window on a fresh server under a window manager can take seconds to show on a busy machine.
constexpr int WindowWaitMs = 30000;

xcb_connection_t* connection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_atom_t atom(const char* name)
{
    xcb_connection_t* c = connection();
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

// A 32-bit property of a window, as a list of values.
std::vector<quint32> windowProperty(xcb_window_t window, const char* name)
{
    xcb_connection_t* c = connection();
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
    std::vector<quint32> values;
    if (r && r->format == 32) {
        const auto* data = static_cast<const quint32*>(xcb_get_property_value(r));
        values.assign(data, data + xcb_get_property_value_length(r) / 4);
    }
    std::free(r);
    return values;
}

std::vector<quint32> windowProperty(QWidget& w, const char* name)
{
    return windowProperty(static_cast<xcb_window_t>(w.winId()), name);
}

xcb_window_t rootWindow()
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
}

bool windowManager = false;

bool contains(const std::vector<quint32>& values, quint32 v)
{
    return std::find(values.begin(), values.end(), v) != values.end();
}

bool viewable(xcb_window_t window)
{
    xcb_get_window_attributes_reply_t* r =
        xcb_get_window_attributes_reply(connection(), xcb_get_window_attributes(connection(), window), nullptr);
    const bool result = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(r);
    return result;
}

// Whether the window has been minimised at some time since the filter was installed.
class StateChanges : public QObject {
public:
    bool minimised = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowStateChange && static_cast<QWidget*>(watched)->isMinimized())
            minimised = true;
        return false;
    }
};

}  // namespace

class TestSvedX11 : public QObject {
    Q_OBJECT

private slots:
    // The manager is up before any window is shown: one that starts while a window maps may
    // leave it unmanaged for a while.
    void initTestCase()
    {
        if (!windowManager) return;
        QTRY_VERIFY_WITH_TIMEOUT(!windowProperty(rootWindow(), "_NET_SUPPORTING_WM_CHECK").empty(), 10000);
        // Openbox sets that early in its start; a window mapped before it handles its events was
        // seen never to be shown (about one start in fifteen). A probe window, shown afresh
        // until it is exposed, tells that the manager has got that far.
        bool exposed = false;
        for (int attempt = 0; attempt < 5 && !exposed; ++attempt) {
            QWidget probe;
            probe.show();
            exposed = QTest::qWaitForWindowExposed(&probe, 5000);
        }
        QVERIFY(exposed);
    }

    void keptOutOfTaskbar()
    {
        kpi::test::ScriptedMessages messages;
        kpi::app::Sved window(QStringLiteral("/opt/Torvelia/Tools1"), messages);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, WindowWaitMs));
        QVERIFY(contains(windowProperty(window, "_NET_WM_STATE"), atom("_NET_WM_STATE_SKIP_TASKBAR")));
        QVERIFY(contains(windowProperty(window, "_NET_WM_WINDOW_TYPE"), atom("_NET_WM_WINDOW_TYPE_UTILITY")));
        // Motif hints: flags, functions, decorations. A title bar, and no window menu, close,
        // minimise or maximise, neither as functions nor as decorations. "All" in either field
        // would mean all but the ones named.
        const std::vector<quint32> motif = windowProperty(window, "_MOTIF_WM_HINTS");
        QVERIFY(motif.size() >= 3);
        constexpr quint32 FunctionsGiven = 1, DecorationsGiven = 1 << 1;
        constexpr quint32 All = 1, Minimize = 1 << 3, Maximize = 1 << 4, Close = 1 << 5;
        constexpr quint32 Title = 1 << 3, Menu = 1 << 4, MinimizeButton = 1 << 5, MaximizeButton = 1 << 6;
        QCOMPARE(motif[0] & (FunctionsGiven | DecorationsGiven), FunctionsGiven | DecorationsGiven);
        QCOMPARE(motif[1] & (All | Minimize | Maximize | Close), 0u);
        QCOMPARE(motif[2] & (All | Title | Menu | MinimizeButton | MaximizeButton), Title);
    }

    // Openbox offers to minimise any window with a title bar, whatever its hints say, and the
    // window has no task-bar entry to bring it back from: minimised, it is shown again at once.
    void shownAgainWhenMinimised()
    {
        if (!windowManager) QSKIP("openbox is not installed");
        kpi::test::ScriptedMessages messages;
        kpi::app::Sved window(QStringLiteral("/opt/Torvelia/Tools1"), messages);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window, WindowWaitMs));
        StateChanges changes;
        window.installEventFilter(&changes);
        // What a task bar, a pager or xdotool send: the ICCCM request to iconify.
        const auto id = static_cast<xcb_window_t>(window.winId());
        xcb_client_message_event_t iconify{};
        iconify.response_type = XCB_CLIENT_MESSAGE;
        iconify.format = 32;
        iconify.window = id;
        iconify.type = atom("WM_CHANGE_STATE");
        iconify.data.data32[0] = 3;  // IconicState
        xcb_send_event(connection(), 0, rootWindow(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&iconify));
        xcb_flush(connection());
        QTRY_VERIFY_WITH_TIMEOUT(changes.minimised, WindowWaitMs);
        const auto shownNormally = [id] {
            const std::vector<quint32> state = windowProperty(id, "WM_STATE");
            return viewable(id) && !state.empty() && state[0] == 1;  // NormalState
        };
        QTRY_VERIFY_WITH_TIMEOUT(shownNormally(), WindowWaitMs);
        QVERIFY(!window.isMinimized());
        QVERIFY(QTest::qWaitForWindowActive(&window, WindowWaitMs));
    }

    // Under a window manager (Openbox) the window has the keyboard as soon as it is shown, so
    // that Enter runs the report at once.
    void activeWhenShownUnderManager()
    {
        if (!windowManager) QSKIP("openbox is not installed");
        kpi::test::ScriptedMessages messages;
        kpi::app::Sved window(QStringLiteral("/opt/Torvelia/Tools1"), messages);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window, WindowWaitMs));
        QCOMPARE(QApplication::focusWidget(), window.findChild<QPushButton*>("Command1"));
    }

    // The run goes on without handling events once a message box has closed: the window is
    // painted again at once, not left with what the box covered (Openbox composites nothing).
    void paintedAfterABox()
    {
        kpi::app::QtMessages messages;
        kpi::app::Sved window(QStringLiteral("/opt/Torvelia/Tools1"), messages);
        messages.setWindow(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, WindowWaitMs));
        const auto onScreen = [&window] {
            return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        };
        const auto paintedNow = [&window] { return window.grab().toImage().convertToFormat(QImage::Format_RGB32); };
        QTRY_COMPARE(onScreen(), paintedNow());
        QTimer answer;
        answer.setInterval(10);
        QRect covered;
        connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || !box->windowHandle()->isExposed()) return;
            covered = box->frameGeometry().intersected(window.geometry());
            box->buttons().first()->click();
        });
        answer.start();
        QImage afterBox;
        window.setRun([&] {
            messages.information(kpi::caption(), QStringLiteral("По указанному пути Формуляр не найден!"));
            // The window manager takes the box's frame away in its own time; the run handles no
            // events meanwhile, so what shows then is what the window painted when the box closed.
            const QDeadlineTimer frameGone(5000);
            do afterBox = onScreen();
            while (afterBox != paintedNow() && !frameGone.hasExpired() && (QThread::msleep(20), true));
        });
        window.findChild<QPushButton*>("Command1")->click();
        QVERIFY(!covered.isEmpty());
        QCOMPARE(afterBox, paintedNow());
    }

    void looks()
    {
        kpi::test::ScriptedMessages messages;
        kpi::app::Sved window(QStringLiteral("/opt/Torvelia/Tools1"), messages);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, WindowWaitMs));
        const QFontInfo font(window.font());
        if (QFile::exists("/usr/share/wine/fonts/tahoma.ttf")) QCOMPARE(font.family(), QStringLiteral("Tahoma"));
        QCOMPARE(font.pixelSize(), 11);  // 8.25 pt at 96 dpi
        const QImage image = window.grab().toImage();
        QCOMPARE(image.size(), QSize(337, 81));
        QCOMPARE(image.pixelColor(200, 42), QColor(192, 192, 192));
        if (const char* out = std::getenv("KPI_SCREENSHOT")) QVERIFY(image.save(QString::fromLocal8Bit(out)));
    }
};

// The tests run on a private Xvfb with Openbox.
int main(int argc, char* argv[])
{
    kpi::test::PrivateDisplay display(true);
    if (!display.isRunning()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 2;
    }
    setenv("DISPLAY", display.name().constData(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    windowManager = display.hasWindowManager();
    QApplication app(argc, argv);
    TestSvedX11 test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_sved_x11.moc"
