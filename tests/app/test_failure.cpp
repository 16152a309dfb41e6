// The one place that reports failures: whatever is thrown becomes one error box with a number
// and a Russian text, titled with the caption, and nothing escapes.
#include "app/failure.h"
#include "common/version.h"
#include "scripted_messages.h"

#include <QTest>
#include <functional>
#include <new>
#include <stdexcept>

using kpi::test::ShownBox;
using Thrower = std::function<void()>;
// Lets a std::function travel through a test data column and come back out with QFETCH.
Q_DECLARE_METATYPE(Thrower)

class TestFailure : public QObject {
    Q_OBJECT

private slots:
    void reported_data()
    {
        QTest::addColumn<Thrower>("work");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("text");

        // The program's own error keeps its number and its text unchanged.
        QTest::newRow("our error") << Thrower([] { throw kpi::Error(kpi::err::DatabaseNotFound, "Нет файла"); })
                                   << kpi::err::DatabaseNotFound << "Нет файла";
        QTest::newRow("memory") << Thrower([] { throw std::bad_alloc(); }) << kpi::err::OutOfMemory
                                << "Недостаточно памяти.";
        // The text of what() follows the general wording after a colon.
        QTest::newRow("standard exception") << Thrower([] { throw std::runtime_error("vector::at"); })
                                            << kpi::err::Internal << "Внутренняя ошибка программы: vector::at";
        // A thrown int carries no text, so the general wording ends with a full stop instead.
        QTest::newRow("anything else") << Thrower([] { throw 42; }) << kpi::err::Internal
                                       << "Внутренняя ошибка программы.";
    }
    void reported()
    {
        QFETCH(Thrower, work);
        QFETCH(int, number);
        QFETCH(QString, text);
        kpi::test::ScriptedMessages messages;
        // False tells the caller that the work threw.
        QVERIFY(!kpi::app::runReportingFailure(messages, work));
        // The size is checked first because a failed QCOMPARE leaves the function, so the indexing
        // below never meets an empty list.
        QCOMPARE(messages.shown.size(), 1u);
        QCOMPARE(messages.shown[0].kind, ShownBox::Kind::Error);
        QCOMPARE(messages.shown[0].title, kpi::caption());
        QCOMPARE(messages.shown[0].number, number);
        QCOMPARE(messages.shown[0].text, text);
    }

    void finishedWorkShowsNothing()
    {
        kpi::test::ScriptedMessages messages;
        int calls = 0;
        // True means the work ran to its end; the counter shows it ran exactly once.
        QVERIFY(kpi::app::runReportingFailure(messages, [&] { ++calls; }));
        QCOMPARE(calls, 1);
        QVERIFY(messages.shown.empty());
    }

    // A box that itself fails still lets the caller end the program.
    void failingBoxDoesNotEscape()
    {
        // The exception comes from the reporting itself, while the first error is being shown.
        // This override records nothing, so the return value is all there is to check.
        struct Broken : kpi::test::ScriptedMessages {
            void error(const QString&, int, const QString&) override { throw std::bad_alloc(); }
        } messages;
        QVERIFY(!kpi::app::runReportingFailure(messages, [] { throw kpi::Error(kpi::err::Overflow, "Переполнение"); }));
    }
};

// The boxes are recorded rather than shown, so a run without a GUI application is enough.
QTEST_GUILESS_MAIN(TestFailure)
#include "test_failure.moc"
