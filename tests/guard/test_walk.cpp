// The guard over a fake window system: which windows are read, which are asked to close, how
// long it waits for them, when the warning comes and what an error does; and which windows
// count as spreadsheet windows.
#include "guard/spreadsheet_window_guard.h"
#include "guard/spreadsheet_windows.h"
#include "scripted_messages.h"

#include <QStringList>
#include <QTest>

using kpi::Warn;
using kpi::guard::SpreadsheetWindowGuard;
using kpi::guard::WindowId;
using kpi::guard::WindowInfo;
using kpi::guard::WindowSystem;
using kpi::guard::WindowSystemError;

namespace {

// A window of the fake desktop. Time on it passes only in the guard's waits.
struct FakeWindow {
    QString title;
    // When false, a request is refused and leaves no trace, so closesAfterWaits never begins to
    // count.
    bool takesClose = true;
    bool hidden = false;
    bool question = false;     // a dialog of a spreadsheet application, asking the user
    int closesAfterWaits = 0;  // counted from its first close request; -1: never
    int opensAfterWaits = 0;
    int userClosesAtBox = 0;  // the user closes it while the Nth warning is up; 0: never
    int goneAtWait = -1;      // goes by itself at the Nth wait (a question the user answers); -1: never
    // The value of Desktop::waits at the first accepted close request, -1 before it. The fake
    // writes it; the rows leave it alone.
    int askedAtWait = -1;
    // Set when the warning numbered userClosesAtBox is shown.
    bool closedByUser = false;
    bool program = false;  // a running program where no window can be listed
};

// Every step the guard takes is written to one log: "list" (the windows read), "read N" (what
// window N tells of itself), "close N", "pump" (events handled in passing), "wait N" (events
// handled for N ms) and "box". Window N is the Nth of the table.
struct Desktop {
    QList<FakeWindow> windows;
    QString failAt;  // the step that fails, e.g. "read 2"; "list#2" for the second "list"
    QString stopAt;  // the pump ("pump#3", "wait 100#2") after which the user has asked to end
    QStringList log;
    // The desktop's clock: the number of real waits so far. Handling events in passing does not
    // advance it.
    int waits = 0;
    int boxes = 0;

    void note(const QString& what)
    {
        // Logged before anything can fail, so a step that throws is still the last entry of the
        // log.
        log << what;
        // Past 200 entries each further step throws, which breaks an endless walk off instead of
        // hanging the test.
        if (log.size() > 200)  // a guard that would never return
            throw WindowSystemError("the guard goes on and on");
    }
    // Whether the step just noted is the one named, as "read 2" or "read 2#2".
    bool isAt(const QString& what, const QString& named) const
    {
        // The log already holds the step just noted, so its first occurrence is #1. A name without
        // a number matches at each occurrence: "close 1" fails however often it is tried.
        return what == named || QStringLiteral("%1#%2").arg(what).arg(log.count(what)) == named;
    }
    // For the calls on the window system. Boxes and pumps are noted without it, so failAt has no
    // effect on them.
    void step(const QString& what)
    {
        note(what);
        if (isAt(what, failAt)) throw WindowSystemError("failure in the fake window system");
    }
    bool open(const FakeWindow& w) const
    {
        // With closesAfterWaits 2 and the request accepted at wait 0, the window is still open at
        // wait 1 (1 - 0 < 2) and closed at wait 2. With 0 it is gone by the next listing, and -1
        // is kept out of the sum.
        const bool closedByItself =
            w.askedAtWait >= 0 && w.closesAfterWaits >= 0 && waits - w.askedAtWait >= w.closesAfterWaits;
        const bool goneByItself = w.goneAtWait >= 0 && waits >= w.goneAtWait;
        // Worked out anew at each call from the clock and the flags; no window is ever removed
        // from the table, so the numbering stays the same.
        return waits >= w.opensAfterWaits && !w.closedByUser && !closedByItself && !goneByItself;
    }
    // Ids start at 1: id 1 is windows[0]. The id must be one that topLevelWindows gave.
    FakeWindow& window(WindowId id) { return windows[qsizetype(id) - 1]; }
};

// Keeps no state of its own: the windows, the clock and the log are the Desktop's, which outlives
// it, so the test can read them after the guard has finished with its window system.
class FakeWindowSystem : public WindowSystem {
public:
    explicit FakeWindowSystem(Desktop& desktop) : desktop_(desktop) {}
    std::vector<WindowId> topLevelWindows() override
    {
        desktop_.step("list");
        std::vector<WindowId> ids;
        // An id is the window's place in the table, not in this list: once window 1 has closed,
        // the list is just {2}, and the log still says "read 2".
        for (qsizetype i = 0; i < desktop_.windows.size(); ++i)
            if (desktop_.open(desktop_.windows[i])) ids.push_back(WindowId(i + 1));
        return ids;
    }
    WindowInfo describe(WindowId id) override
    {
        desktop_.step(QStringLiteral("read %1").arg(id));
        // The class names stay unset, so in these walks a window is told by its title alone; the
        // class rules have rows of their own in spreadsheetWindows.
        WindowInfo info;
        const FakeWindow& w = desktop_.window(id);
        info.title = w.title;
        info.shown = !w.hidden;
        info.dialog = w.question;
        info.program = w.program;
        return info;
    }
    bool requestClose(WindowId id) override
    {
        // A failure here comes before the request is recorded, so the window behaves as if it had
        // never been asked.
        desktop_.step(QStringLiteral("close %1").arg(id));
        FakeWindow& w = desktop_.window(id);
        if (!w.takesClose) return false;
        // Only the first request starts the count. A window with closesAfterWaits 4 that is asked
        // again after the third wait goes at wait 4, not at wait 7.
        if (w.askedAtWait < 0) w.askedAtWait = desktop_.waits;
        return true;
    }

private:
    Desktop& desktop_;
};

// Plays the user at the warning: the windows the user closes while it is up are closed before the
// call returns, so the guard's next listing no longer has them.
class LoggedMessages : public kpi::test::ScriptedMessages {
public:
    explicit LoggedMessages(Desktop& desktop) : desktop_(desktop) {}
    void information(const QString& title, const QString& text) override
    {
        desktop_.note("box");
        // Counted before the comparison, so the first box is number 1 and the default
        // userClosesAtBox of 0 matches none.
        ++desktop_.boxes;
        for (FakeWindow& w : desktop_.windows)
            if (w.userClosesAtBox == desktop_.boxes) w.closedByUser = true;
        ScriptedMessages::information(title, text);
    }

private:
    Desktop& desktop_;
};

// Short enough to write each wait out in the expected logs: the box comes after the third "wait
// 100".
constexpr int patienceMs = 300;  // three waits of PollMs

}  // namespace

Q_DECLARE_METATYPE(QList<FakeWindow>)
Q_DECLARE_METATYPE(kpi::Warn)

class TestWalk : public QObject {
    Q_OBJECT
private slots:
    void walk_data();
    void walk();
    void endAsked_data();
    void endAsked();
    void noWindowSystem();
    void spreadsheetWindows_data();
    void spreadsheetWindows();
    void spreadsheetQuestions_data();
    void spreadsheetQuestions();
};

void TestWalk::walk_data()
{
    // Checked before any row exists: with another poll time the logs would differ everywhere, and
    // this names the cause. A failed comparison leaves the function without adding rows.
    QCOMPARE(SpreadsheetWindowGuard::PollMs, 100);  // the "wait 100" below

    QTest::addColumn<QList<FakeWindow>>("windows");
    QTest::addColumn<Warn>("warn");
    QTest::addColumn<QString>("failAt");
    QTest::addColumn<QString>("expectedLog");

    // Windows 2 and 3 match and go as soon as they are asked. Window 1 is no spreadsheet window
    // and stays, so after the wait it is still listed and read.
    const QList<FakeWindow> mixed{
        {"Проводник"}, {"Книга1 - Excel"}, {"Формуляр по КПЭ доставки.xls - LibreOffice Calc"}};

    // With nothing to close, even the mode that warns first shows no box, and no wait follows.
    QTest::newRow("no match in warning mode") << QList<FakeWindow>{{"Проводник"}, {"КПЭ 1.5"}} << Warn::First
                                              << QString() << "list; read 1; pump; read 2; pump";
    // The windows are listed again after the box, since the user may have closed some while it was
    // up. The close requests come only when the whole list has been read.
    QTest::newRow("warning mode: one warning, then every match asked, and the wait")
        << mixed << Warn::First << QString()
        << "list; read 1; pump; read 2; pump; read 3; pump; box; "
           "list; read 1; pump; read 2; pump; read 3; pump; close 2; close 3; "
           "wait 100; list; read 1; pump";
    QTest::newRow("closing mode: no box")
        << mixed << Warn::IfLeft << QString()
        << "list; read 1; pump; read 2; pump; read 3; pump; close 2; close 3; wait 100; list; read 1; pump";
    // Window 1 is read, which is how its empty title is learnt, but neither asked nor waited for.
    QTest::newRow("a window without a title is passed over")
        << QList<FakeWindow>{{""}, {"Excel"}} << Warn::IfLeft << QString()
        << "list; read 1; pump; read 2; pump; close 2; wait 100; list; read 1; pump";
    QTest::newRow("two windows with the same title are both asked")
        << QList<FakeWindow>{{"Книга1 - Excel"}, {"Книга1 - Excel"}} << Warn::IfLeft << QString()
        << "list; read 1; pump; read 2; pump; close 1; close 2; wait 100; list";

    // Asked at wait 0, the window is still there at wait 1 and gone at wait 2, within the patience
    // of three waits.
    QTest::newRow("a window that goes after two waits: no second box")
        << QList<FakeWindow>{{.title = "Excel", .closesAfterWaits = 2}} << Warn::First << QString()
        << "list; read 1; pump; box; list; read 1; pump; close 1; "
           "wait 100; list; read 1; pump; wait 100; list";
    // At the third wait the window is still open (3 - 0 < 4), so the box and the request are
    // repeated. The fourth wait then closes it, counted from the first request.
    QTest::newRow("a window that outlasts the patience: the box again, the request again")
        << QList<FakeWindow>{{.title = "Excel", .closesAfterWaits = 4}} << Warn::First << QString()
        << "list; read 1; pump; box; list; read 1; pump; close 1; "
           "wait 100; list; read 1; pump; wait 100; list; read 1; pump; wait 100; list; read 1; pump; box; "
           "list; read 1; pump; close 1; wait 100; list";
    // Closing mode shows no box at the start, but one after the three waits in vain. The user
    // closes the window at that box, so the next listing is empty and the guard ends.
    QTest::newRow("closing mode: a window that never goes brings the box, until the user closes it")
        << QList<FakeWindow>{{.title = "Excel", .closesAfterWaits = -1, .userClosesAtBox = 1}} << Warn::IfLeft
        << QString()
        << "list; read 1; pump; close 1; "
           "wait 100; list; read 1; pump; wait 100; list; read 1; pump; wait 100; list; read 1; pump; box; list";
    // Window 1 is gone at the first wait, when window 2 appears. The listing made after that wait
    // serves the new round too: window 2 is asked straight from it.
    QTest::newRow("a window that opens during the wait is asked in the next round, without a box")
        << QList<FakeWindow>{{"Книга1 - Excel"}, {.title = "Книга2 - Excel", .opensAfterWaits = 1}} << Warn::IfLeft
        << QString() << "list; read 1; pump; close 1; wait 100; list; read 2; pump; close 2; wait 100; list";
    // The first box is the opening warning. After the refusal one wait is enough to bring the
    // second, since further patience could not help; there the user closes the window.
    QTest::newRow("a window that cannot be asked: the box again at once")
        << QList<FakeWindow>{{.title = "Книга1 - Excel", .takesClose = false, .userClosesAtBox = 2}} << Warn::First
        << QString() << "list; read 1; pump; box; list; read 1; pump; close 1; wait 100; list; read 1; pump; box; list";
    // Differs from the row above in that the user never closes the window. After the second box it
    // is read once more and then left, neither asked nor warned about again, so the guard cannot
    // loop for ever.
    QTest::newRow("a window that cannot be asked and stays: told of once, then let be")
        << QList<FakeWindow>{{.title = "Книга1 - Excel", .takesClose = false}} << Warn::First << QString()
        << "list; read 1; pump; box; list; read 1; pump; close 1; wait 100; list; read 1; pump; box; "
           "list; read 1; pump";
    // A hidden match still brings the opening warning and gets a request. Once it refuses, there
    // is neither a wait nor a second box, as the user could not see what to close.
    QTest::newRow("a hidden window that cannot be asked: never waited for")
        << QList<FakeWindow>{{.title = "Microsoft Excel - Книга1", .takesClose = false, .hidden = true}} << Warn::First
        << QString() << "list; read 1; pump; box; list; read 1; pump; close 1";
    // It accepts the request, so it gets the full patience of three waits. When they have passed
    // the guard ends without troubling the user over a window that is not visible.
    QTest::newRow("a hidden window that never goes: asked once, one wait, no second box")
        << QList<FakeWindow>{{.title = "Microsoft Excel - Книга1", .hidden = true, .closesAfterWaits = -1}}
        << Warn::IfLeft << QString()
        << "list; read 1; pump; close 1; "
           "wait 100; list; read 1; pump; wait 100; list; read 1; pump; wait 100; list; read 1; pump";
    // After three waits both are still open and the box comes on account of window 2, which the
    // user closes. The hidden window 1, found alone in the next listing, is not asked a second
    // time.
    QTest::newRow("a hidden window beside a shown one: the box for the shown one only")
        << QList<FakeWindow>{{.title = "Microsoft Excel - Книга1", .hidden = true, .closesAfterWaits = -1},
                             {.title = "Книга2 - Excel", .closesAfterWaits = -1, .userClosesAtBox = 1}}
        << Warn::IfLeft << QString()
        << "list; read 1; pump; read 2; pump; close 1; close 2; "
           "wait 100; list; read 1; pump; read 2; pump; wait 100; list; read 1; pump; read 2; pump; "
           "wait 100; list; read 1; pump; read 2; pump; box; list; read 1; pump";
    // The application asks "Save changes?" after the request, and the user takes longer than the
    // patience to answer: no box meanwhile, and none once the window has gone with the answer.
    QTest::newRow("while the application asks the user, the patience starts again")
        << QList<FakeWindow>{{.title = "Книга1 - Excel", .closesAfterWaits = 5},
                             {.title = "Microsoft Excel", .question = true, .goneAtWait = 5}}
        << Warn::IfLeft << QString()
        << "list; read 1; pump; read 2; pump; close 1; "
           "wait 100; list; read 1; pump; read 2; pump; wait 100; list; read 1; pump; read 2; pump; "
           "wait 100; list; read 1; pump; read 2; pump; wait 100; list; read 1; pump; read 2; pump; "
           "wait 100; list";
    // The question is last seen at wait 1, so the patience counts from there: waits 2, 3 and 4
    // pass before the box. Counted from the request, the box would have come after wait 3.
    QTest::newRow("the user answers the question and keeps the window: the box after the patience")
        << QList<FakeWindow>{{.title = "Книга1 - Excel", .closesAfterWaits = -1, .userClosesAtBox = 1},
                             {.title = "Microsoft Excel", .question = true, .goneAtWait = 2}}
        << Warn::IfLeft << QString()
        << "list; read 1; pump; read 2; pump; close 1; "
           "wait 100; list; read 1; pump; read 2; pump; wait 100; list; read 1; pump; wait 100; list; read 1; pump; "
           "wait 100; list; read 1; pump; box; list";
    // Window 1 alone would bring the box after the first wait. Here it is held back until window 2
    // has gone at wait 2, and then comes without the third wait, as nobody who could still answer
    // is left.
    QTest::newRow("one that cannot be asked does not cut short the wait for one that can")
        << QList<FakeWindow>{{.title = "Книга1 - Excel", .takesClose = false, .userClosesAtBox = 1},
                             {.title = "Книга2 - Excel", .closesAfterWaits = 2}}
        << Warn::IfLeft << QString()
        << "list; read 1; pump; read 2; pump; close 1; close 2; "
           "wait 100; list; read 1; pump; read 2; pump; wait 100; list; read 1; pump; box; list";

    // A spreadsheet program where the windows cannot be listed: never asked, the box at once,
    // then waited for until it ends, the box again after each patience time.
    QTest::newRow("a program: the box, the wait, the box again, until the user ends it")
        << QList<FakeWindow>{{.title = "gnumeric", .userClosesAtBox = 2, .program = true}} << Warn::First << QString()
        << "list; read 1; pump; box; list; read 1; pump; "
           "wait 100; list; read 1; pump; wait 100; list; read 1; pump; wait 100; list; read 1; pump; box; list";
    // The program is never sent a close request, so no "close 1" appears. The box follows the
    // first wait, without the three that a window which took the request is given.
    QTest::newRow("closing mode: a program brings the box at once")
        << QList<FakeWindow>{{.title = "gnumeric", .userClosesAtBox = 1, .program = true}} << Warn::IfLeft << QString()
        << "list; read 1; pump; wait 100; list; read 1; pump; box; list";
    // The opening box has told the user already. The program ends at wait 2, before the patience
    // runs out, so no other box is due.
    QTest::newRow("a program that the user ends during the wait: no second box")
        << QList<FakeWindow>{{.title = "soffice.bin", .goneAtWait = 2, .program = true}} << Warn::First << QString()
        << "list; read 1; pump; box; list; read 1; pump; wait 100; list; read 1; pump; wait 100; list";
    // The window goes at the first wait. The program is then the only one left and brings the box,
    // at which the user ends it.
    QTest::newRow("a program beside a window: the window asked, the program not")
        << QList<FakeWindow>{{.title = "Книга1 - Excel", .closesAfterWaits = 1},
                             {.title = "gnumeric", .userClosesAtBox = 1, .program = true}}
        << Warn::IfLeft << QString()
        << "list; read 1; pump; read 2; pump; close 1; wait 100; list; read 2; pump; box; list";

    // Window 1 already matched when reading window 2 fails, yet it is not asked: requests wait for
    // the end of the list. The failed read is not followed by a pump either.
    QTest::newRow("an error in the middle ends the guard quietly")
        << QList<FakeWindow>{{"Книга1 - Excel"}, {"Книга2 - Excel"}, {"Книга3 - Excel"}} << Warn::IfLeft
        << QString("read 2") << "list; read 1; pump; read 2";
    // The plain name fails the very first listing, so nothing is read and no warning appears.
    QTest::newRow("an error while listing ends the guard quietly")
        << QList<FakeWindow>{{"Excel"}} << Warn::First << QString("list") << "list";
    // The second listing is the one after the box: the user has been warned, but no window is
    // asked to close.
    QTest::newRow("an error after the warning ends the guard quietly")
        << QList<FakeWindow>{{"Excel"}} << Warn::First << QString("list#2") << "list; read 1; pump; box; list";
    // In this mode there is no box before the request, so the second listing is the one after the
    // first wait.
    QTest::newRow("an error while waiting ends the guard quietly")
        << QList<FakeWindow>{{.title = "Excel", .closesAfterWaits = -1}} << Warn::IfLeft << QString("list#2")
        << "list; read 1; pump; close 1; wait 100; list";
    // Unlike a failure to read, this one does not end the walk: window 2 is still asked and goes.
    // Window 1 brings the box after one wait, just as a refusal does.
    QTest::newRow("a failing close request: that window counts as one that cannot be asked")
        << QList<FakeWindow>{{.title = "Книга1 - Excel", .userClosesAtBox = 1}, {"Книга2 - Excel"}} << Warn::IfLeft
        << QString("close 1")
        << "list; read 1; pump; read 2; pump; close 1; close 2; wait 100; list; read 1; pump; box; list";
}

namespace {

// Runs a guard over the fake desktop; the log is in desktop.
kpi::Guarded guardOver(Desktop& desktop, LoggedMessages& messages, Warn warn)
{
    // The guard gets its window system from a function, its boxes through the messages object, and
    // its waiting through a callback, so the whole walk runs without a display.
    SpreadsheetWindowGuard guard([&desktop] { return std::make_unique<FakeWindowSystem>(desktop); }, messages,
                                 [&desktop](int waitMs) {
                                     // 0 ms means handling the pending events in passing; anything
                                     // else is a wait of that length.
                                     const QString what =
                                         waitMs == 0 ? QStringLiteral("pump") : QStringLiteral("wait %1").arg(waitMs);
                                     desktop.note(what);
                                     // Nothing really sleeps: a wait just moves the desktop's
                                     // clock on by one. The expected logs therefore hold only if
                                     // patience is reckoned from the waits asked for, not from a
                                     // real clock.
                                     if (waitMs != 0) ++desktop.waits;
                                     // False tells the guard that the user has asked to end. The
                                     // entry was logged first, so "wait 100#2" stops at the second
                                     // wait, and an empty stopAt never does.
                                     return !desktop.isAt(what, desktop.stopAt);
                                 },
                                 patienceMs);
    // The fake desktop makes no use of the folder.
    return guard.closeSpreadsheetWindows(warn, QStringLiteral("/home/диспетчер/КПЭ"));
}

void verifyWarnings(const kpi::test::ScriptedMessages& messages)
{
    // Passes when no box was shown; how many there were, and when, is settled by the "box" entries
    // of the log. A failed comparison leaves this helper alone, but the test is still marked as
    // failed.
    for (const auto& box : messages.shown) {
        QCOMPARE(int(box.kind), int(kpi::test::ShownBox::Kind::Information));
        QCOMPARE(box.title, QStringLiteral("КПЭ"));
        QCOMPARE(box.text, QStringLiteral("Закройте все открытые таблицы Excel\nи нажмите 'ОК' для продолжения!"));
    }
}

}  // namespace

void TestWalk::walk()
{
    QFETCH(QList<FakeWindow>, windows);
    QFETCH(Warn, warn);
    QFETCH(QString, failAt);
    QFETCH(QString, expectedLog);

    Desktop desktop{.windows = windows, .failAt = failAt, .stopAt = {}, .log = {}};
    LoggedMessages messages(desktop);
    // Done is expected in the rows with a failing step too: an error of the window system is not
    // told to the caller.
    QCOMPARE(guardOver(desktop, messages, warn), kpi::Guarded::Done);
    QCOMPARE(desktop.log.join("; "), expectedLog);
    verifyWarnings(messages);
}

// "Выход" or Esc while the guard lets the window's events through: it ends at once, whatever
// the windows do, and says so.
void TestWalk::endAsked_data()
{
    QTest::addColumn<QList<FakeWindow>>("windows");
    QTest::addColumn<Warn>("warn");
    QTest::addColumn<QString>("stopAt");
    QTest::addColumn<QString>("expectedLog");
    // Accepts the request but never goes, so nothing but the user's wish can end the wait.
    const QList<FakeWindow> stays{{.title = "Книга1 - Excel", .closesAfterWaits = -1}};
    // The log breaks off right after the second wait: there is no further listing, and no box
    // although the window is still open.
    QTest::newRow("while it waits for a window that never goes")
        << stays << Warn::IfLeft << "wait 100#2"
        << "list; read 1; pump; close 1; wait 100; list; read 1; pump; wait 100";
    // Stopped after window 1 has been read: window 2 is not read, and the match already found
    // brings neither a box nor a request.
    QTest::newRow("during the first walk, before the warning")
        << QList<FakeWindow>{{"Книга1 - Excel"}, {"Книга2 - Excel"}} << Warn::First << "pump#1"
        << "list; read 1; pump";
    // The first pump belongs to the walk before the box, the second to the walk after it. Window 1
    // matches again there, but is not asked to close.
    QTest::newRow("after a warning, in the walk that follows it") << stays << Warn::First << "pump#2"
                                                                  << "list; read 1; pump; box; list; read 1; pump";
    // The program is still running when the guard stops, and the second box that the patience
    // would have brought does not appear.
    QTest::newRow("while it waits for a program")
        << QList<FakeWindow>{{.title = "gnumeric", .program = true}} << Warn::First << "wait 100#2"
        << "list; read 1; pump; box; list; read 1; pump; wait 100; list; read 1; pump; wait 100";
}

void TestWalk::endAsked()
{
    QFETCH(QList<FakeWindow>, windows);
    QFETCH(Warn, warn);
    QFETCH(QString, stopAt);
    QFETCH(QString, expectedLog);

    Desktop desktop{.windows = windows, .failAt = {}, .stopAt = stopAt, .log = {}};
    LoggedMessages messages(desktop);
    // Stopped, unlike Done, tells the caller that the user wants to end.
    QCOMPARE(guardOver(desktop, messages, warn), kpi::Guarded::Stopped);
    QCOMPARE(desktop.log.join("; "), expectedLog);
}

void TestWalk::noWindowSystem()
{
    kpi::test::ScriptedMessages messages;
    int pumps = 0;
    // The function gives no window system at all. The guard must take the null pointer as nothing
    // to do: it reports Done, shows no box even in the mode that warns first, and handles no
    // events.
    SpreadsheetWindowGuard guard([] { return std::unique_ptr<WindowSystem>(); }, messages,
                                 [&pumps](int) {
                                     ++pumps;
                                     return true;
                                 });
    QCOMPARE(guard.closeSpreadsheetWindows(Warn::First, QString()), kpi::Guarded::Done);
    QVERIFY(messages.shown.empty());
    QCOMPARE(pumps, 0);
}

void TestWalk::spreadsheetWindows_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("resName");
    QTest::addColumn<QString>("resClass");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("dialog");
    QTest::addColumn<bool>("matches");

    // Keeps the arguments in the order of the columns above; QTest takes row values by position.
    auto row = [](const char* name, const QString& title, const QString& resName, const QString& resClass, bool shown,
                  bool dialog,
                  bool matches) { QTest::newRow(name) << title << resName << resClass << shown << dialog << matches; };
    // By a title in a spreadsheet application's own form, in exactly these letters.
    row("Excel alone", "Excel", "", "", true, false, true);
    // The same title on a dialog does not match; see Excel's save question below.
    row("Microsoft Excel alone", "Microsoft Excel", "", "", true, false, true);
    row("Excel up to 2003", "Microsoft Excel - Формуляр по КПЭ доставки 01.02.2026.xls", "", "", true, false, true);
    row("Excel 2007", "Формуляр по КПЭ доставки.xls [Режим совместимости] - Microsoft Excel", "", "", true, false,
        true);
    row("Excel since 2013", "Формуляр по КПЭ доставки.xls - Excel", "", "", true, false, true);
    row("a hidden window by its title", "Microsoft Excel - скрытая книга", "", "", false, false, true);
    // Letter case counts in titles: " - Excel" at the end is the application's form, " - excel" is
    // not.
    row("small letters", "книга.xls - excel", "", "", true, false, false);
    row("capitals", "EXCEL", "", "", true, false, false);
    row("Cyrillic look-alike", "Еxcel", "", "", true, false, false);  // the first letter is Cyrillic
    row("empty", "", "", "", true, false, false);
    row("LibreOffice Calc", "Формуляр по КПЭ доставки.xls - LibreOffice Calc", "", "", true, false, true);
    row("LibreOffice Calc in small letters", "книга.xls - libreoffice calc", "", "", true, false, false);
    // The suite's name is not enough: another of its applications is refused by its title and by
    // its class.
    row("LibreOffice Writer", "Письмо.odt - LibreOffice Writer", "libreoffice", "libreoffice-writer", true, false,
        false);
    row("LibreOffice's Start Center", "LibreOffice", "libreoffice", "libreoffice-startcenter", true, false, false);
    row("Gnumeric by its title", "сводка.xls - Gnumeric", "", "", true, false, true);
    row("ONLYOFFICE by its title", "Формуляр.xls - ONLYOFFICE", "", "", true, false, true);
    row("WPS Spreadsheets by its title", "Формуляр.xls - WPS Spreadsheets", "", "", true, false, true);

    // The workbook's name or an application's name elsewhere in a title: another program's
    // window, which holds no copy of the workbook.
    row("a terminal titled with the workbook", "Формуляр по КПЭ доставки — письмо начальнику (черновик)", "xterm",
        "XTerm", true, false, false);
    row("a mail draft about the workbook", "Формуляр по КПЭ доставки 01.02.2026 - Черновик - Thunderbird", "Mail",
        "thunderbird", true, false, false);
    row("the workbook in an editor", "Формуляр по КПЭ доставки_01.02.2026.xls (~/КПЭ) - gedit", "gedit", "Gedit", true,
        false, false);
    row("a hidden window titled with the workbook", "Формуляр по КПЭ доставки.xls", "", "", false, false, false);
    // "Excel" at the start matches neither Excel's own form, "Microsoft Excel - ...", nor the
    // endings with the application's name.
    row("a folder named after Excel", "Excel - Проводник", "nautilus", "Nautilus", true, false, false);
    row("Excel inside a word", "NotExcelish", "", "", true, false, false);
    row("Excel inside a title", "Отчёт Excel за март", "", "", true, false, false);
    row("an application's name inside a title", "Заметки - LibreOffice Calc и Gnumeric.txt - gedit", "gedit", "Gedit",
        true, false, false);

    // By class: shown windows only.
    row("Gnumeric by its class", "сводка.xls", "gnumeric", "Gnumeric", true, false, true);
    row("Gnumeric with the workbook", "Формуляр по КПЭ доставки.xls", "gnumeric", "Gnumeric", true, false, true);
    row("Excel under Wine by its class", "сводка.xls", "excel.exe", "excel.exe", true, false, true);
    // The row above with another title and hidden: the class no longer counts, and the workbook's
    // name in the title has never been a sign.
    row("Excel under Wine, a hidden window", "Формуляр по КПЭ доставки.xls", "excel.exe", "excel.exe", false, false,
        false);
    row("the same title without the class", "сводка.xls", "", "", true, false, false);
    // The class is Gnumeric's, but it is not looked at for a hidden window, and the title is not
    // in the form "... - Gnumeric".
    row("Gnumeric's hidden windows", "Gnumeric Spreadsheet", "gnumeric", "Gnumeric", false, false, false);
    // An empty title does not rule a window out when its class names the application.
    row("LibreOffice Calc by its class", "", "libreoffice", "libreoffice-calc", true, false, true);
    row("LibreOffice's hidden window", "VCL ImplGetDefaultWindow", "libreoffice", "LibreOffice 7.4", false, false,
        false);
    row("ONLYOFFICE by its class", "Книга1.xlsx", "desktopeditors", "DesktopEditors", true, false, true);
    row("WPS Spreadsheets by its class", "Книга1.xls", "et", "Et", true, false, true);
    // The class name here is Wps, not Et, so the instance name "et" alone has to be enough.
    row("WPS Spreadsheets by its instance name", "Книга1.xls", "et", "Wps", true, false, true);
    // "sheet" ends in "et", so comparing a part of the name would take this window for WPS
    // Spreadsheets.
    row("a class is the whole name", "Книга1.xls", "sheet", "Sheet", true, false, false);
    // The row is Gnumeric's with the letter case of both names changed, which is enough to fail:
    // names are compared exactly.
    row("a class in other letters", "Книга1.xls", "GNUMERIC", "gnumeric", true, false, false);

    // Dialogs never: a close request answers them Cancel. A shown one of a spreadsheet
    // application is its question to the user (spreadsheetQuestions below).
    row("LibreOffice's save question", "Save Document?", "libreoffice", "libreoffice-calc", true, true, false);
    row("Excel's save question", "Microsoft Excel", "", "", true, true, false);
    row("Gnumeric's save question", "Gnumeric", "gnumeric", "Gnumeric", true, true, false);

    // Our own windows never.
    row("our window", "КПЭ 1.5", "kpi", "kpi", true, false, false);
    // It is not marked as a dialog here, so something other than the dialog rule must keep it out.
    row("our message box", "КПЭ", "kpi", "kpi", true, false, false);
    row("our window before its caption is set", "Данные", "kpi", "kpi", true, false, false);
}

void TestWalk::spreadsheetWindows()
{
    QFETCH(QString, title);
    QFETCH(QString, resName);
    QFETCH(QString, resClass);
    QFETCH(bool, shown);
    QFETCH(bool, dialog);
    QFETCH(bool, matches);
    // The members are filled in by position, title first; program is left at its default, as these
    // rows are about windows.
    QCOMPARE(kpi::guard::isSpreadsheetWindow({title, resName, resClass, shown, dialog}), matches);
}

// A spreadsheet application's dialog that the user sees: its question after a close request.
void TestWalk::spreadsheetQuestions_data()
{
    // There is no column for the instance name: it is passed empty, so a question has to be told
    // by its title or its class name.
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("resClass");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("dialog");
    QTest::addColumn<bool>("asks");
    QTest::newRow("LibreOffice's save question") << "Save Document?"
                                                 << "libreoffice-calc" << true << true << true;
    // The title is empty, so the class alone makes it Gnumeric's question.
    QTest::newRow("Gnumeric's save question") << ""
                                              << "Gnumeric" << true << true << true;
    // The reverse of the row above: no class, and the title alone tells whose question it is.
    QTest::newRow("Excel's save question") << "Microsoft Excel"
                                           << "" << true << true << true;
    // The first row with the window hidden: the user cannot answer what is not seen, so it must
    // not prolong the guard's patience.
    QTest::newRow("a hidden dialog") << "Save Document?"
                                     << "libreoffice-calc" << false << true << false;
    // This window matches isSpreadsheetWindow instead; the dialog flag separates the two, so a
    // window is either asked to close or waited on as a question.
    QTest::newRow("a spreadsheet window is no question") << "Книга1 - Excel"
                                                         << "" << true << false << false;
    QTest::newRow("another program's dialog") << "Сохранить изменения?"
                                              << "Gedit" << true << true << false;
    // The guard's own warning is a dialog too. Taken for an application's question, it would start
    // the patience again.
    QTest::newRow("our own message box") << "КПЭ"
                                         << "kpi" << true << true << false;
}

void TestWalk::spreadsheetQuestions()
{
    QFETCH(QString, title);
    QFETCH(QString, resClass);
    QFETCH(bool, shown);
    QFETCH(bool, dialog);
    QFETCH(bool, asks);
    QCOMPARE(kpi::guard::isSpreadsheetQuestion({title, QString(), resClass, shown, dialog}), asks);
}

// Runs without a GUI application object, so the test needs no display.
QTEST_GUILESS_MAIN(TestWalk)
#include "test_walk.moc"
