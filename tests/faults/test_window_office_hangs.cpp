// The program's window on a real X server (a private Xvfb) while its LibreOffice
// hangs (stopped with SIGSTOP) in the middle of a save: uncovered, the window is painted again
// before the save ends at its deadline; the run then fails with the message that says why, and
// nothing of LibreOffice is left.
#include "app/sved.h"
#include "office_test_support.h"
#include "private_display.h"
#include "scripted_messages.h"

#include "common/error.h"
#include "office/office_process.h"
#include "office/start_application.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstdlib>

using namespace kpi;

namespace {

constexpr int WindowWaitMs = 30000;  // a window on a fresh server can take seconds on a busy machine
constexpr workbook::OfficeDeadlines Short{.start = 60, .loadOrSave = 10, .call = 3};

}  // namespace

class TestWindowOfficeHangs : public QObject {
    Q_OBJECT

    test::OfficeSandbox sandbox;

private slots:
    void paintedWhileSaveHangs()
    {
        test::ScriptedMessages messages;
        app::Sved window(QStringLiteral("/opt/Torvelia/Tools1"), messages);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, WindowWaitMs));
        // Whether the screen shows the window as it paints itself.
        const auto shownAsPainted = [&window] {
            const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
            return shown.convertToFormat(QImage::Format_RGB32) ==
                   window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        QTRY_VERIFY(shownAsPainted());

        // While the save hangs: a window laid over ours, then taken away; ours must be painted
        // again meanwhile.
        QWidget cover(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
        cover.setStyleSheet(QStringLiteral("background: red"));
        bool inCall = false, covered = false, paintedDuringCall = false;
        QTimer watch;
        watch.setInterval(20);
        connect(&watch, &QTimer::timeout, [&] {
            if (!inCall) return;
            if (!cover.isVisible() && !covered) {
                cover.setGeometry(window.frameGeometry());
                cover.show();
            } else if (cover.isVisible() && cover.windowHandle()->isExposed() && !shownAsPainted()) {
                covered = true;
                cover.hide();
            } else if (covered && !cover.isVisible() && shownAsPainted()) {
                paintedDuringCall = true;
                watch.stop();
            }
        });
        watch.start();
        window.setRun([&] {
            auto application = workbook::startApplicationWith(workbook::OfficeProcess::defaultExecutable(), Short);
            auto book = application->addWorkbook();
            QVERIFY(sandbox.stopOffices() > 0);
            inCall = true;
            const auto callEnded = qScopeGuard([&] { inCall = false; });
            book->saveAs(QDir(QDir::tempPath()).filePath(QStringLiteral("книга.xls")));
        });
        window.findChild<QPushButton*>(QStringLiteral("Command1"))->click();

        QVERIFY(covered);
        QVERIFY(paintedDuringCall);
        QCOMPARE(messages.shown.size(), std::size_t(1));
        QCOMPARE(messages.shown[0].number, err::SpreadsheetFailure);
        QVERIFY2(messages.shown[0].text.endsWith(
                     QStringLiteral("LibreOffice не ответил за %1 с и был остановлен.").arg(Short.loadOrSave)),
                 qPrintable(messages.shown[0].text));
        QCOMPARE(sandbox.waitForNoLeftovers(), QStringList());
    }
};

// The test runs on a private Xvfb; no window manager, which could take a while to manage the
// window, is needed for what is painted.
int main(int argc, char* argv[])
{
    test::PrivateDisplay display(false);
    if (!display.isRunning()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 2;
    }
    setenv("DISPLAY", display.name().constData(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication application(argc, argv);
    TestWindowOfficeHangs test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_window_office_hangs.moc"
