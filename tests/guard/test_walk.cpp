// The guard's walk over a fake window system: which windows are read, which are asked to
// close, when the warning comes and what an error does.
#include "guard/excel_window_guard.h"
#include "scripted_messages.h"

#include <QStringList>
#include <QTest>

using kpi::guard::ExcelWindowGuard;
using kpi::guard::WindowId;
using kpi::guard::WindowSystem;
using kpi::guard::WindowSystemError;

namespace {

// Every step the guard takes is written to one log: "list" (the windows read), "read N" (the
// title of window N), "close N", "pump" and "box". Window N is the Nth of the list, topmost first.
struct Desktop {
    QStringList titles;
    QString failAt;  // the step that fails, e.g. "read 2"; "list#2" for the second "list"
    QStringList log;

    void step(const QString& what)
    {
        log << what;
        if (what == failAt || QStringLiteral("%1#%2").arg(what).arg(log.count(what)) == failAt)
            throw WindowSystemError("failure in the fake window system");
    }
};

class FakeWindowSystem : public WindowSystem {
public:
    explicit FakeWindowSystem(Desktop& desktop) : desktop_(desktop) {}
    std::vector<WindowId> topLevelWindows() override
    {
        desktop_.step("list");
        std::vector<WindowId> ids;
        for (qsizetype i = 0; i < desktop_.titles.size(); ++i)
            ids.push_back(WindowId(i + 1));
        return ids;
    }
    QString title(WindowId window) override
    {
        desktop_.step(QStringLiteral("read %1").arg(window));
        return desktop_.titles.at(qsizetype(window) - 1);
    }
    void requestClose(WindowId window) override { desktop_.step(QStringLiteral("close %1").arg(window)); }

private:
    Desktop& desktop_;
};

class LoggedMessages : public kpi::test::ScriptedMessages {
public:
    explicit LoggedMessages(Desktop& desktop) : desktop_(desktop) {}
    void information(const QString& title, const QString& text) override
    {
        desktop_.log << "box";
        ScriptedMessages::information(title, text);
    }

private:
    Desktop& desktop_;
};

}  // namespace

class TestWalk : public QObject {
    Q_OBJECT
private slots:
    void walk_data();
    void walk();
    void noWindowSystem();
    void spreadsheetTitles_data();
    void spreadsheetTitles();
};

void TestWalk::walk_data()
{
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<int>("warnMode");
    QTest::addColumn<QString>("failAt");
    QTest::addColumn<QString>("expectedLog");
    QTest::addColumn<int>("expectedWarnMode");

    const QStringList mixed{"Проводник", "Книга1 - Excel", "Формуляр по КПЭ доставки.xls - LibreOffice Calc"};

    QTest::newRow("no match in warning mode")
        << QStringList{"Проводник", "КПЭ 1.5"} << 1 << QString()
        << "list; read 1; pump; read 2; pump" << 1;
    QTest::newRow("warning mode: one warning, then every match, the first met again")
        << mixed << 1 << QString()
        << "list; read 1; pump; read 2; box; "
           "list; read 1; pump; read 2; close 2; pump; read 3; close 3; pump"
        << 0;
    QTest::newRow("warning mode: the warning comes once for many matches")
        << QStringList{"Excel", "Excel - Книга2", "Excel - Книга3"} << 1 << QString()
        << "list; read 1; box; list; read 1; close 1; pump; read 2; close 2; pump; read 3; close 3; pump" << 0;
    QTest::newRow("closing mode: no box")
        << mixed << 0 << QString() << "list; read 1; pump; read 2; close 2; pump; read 3; close 3; pump" << 0;
    QTest::newRow("excel in other letters does not count")
        << QStringList{"книга.xls - excel", "EXCEL", "libreoffice calc"} << 1 << QString()
        << "list; read 1; pump; read 2; pump; read 3; pump" << 1;
    QTest::newRow("a window without a title is passed over")
        << QStringList{"", "Excel"} << 0 << QString() << "list; read 1; pump; read 2; close 2; pump" << 0;
    QTest::newRow("two windows with the same title are both asked")
        << QStringList{"Книга1 - Excel", "Книга1 - Excel"} << 0 << QString()
        << "list; read 1; close 1; pump; read 2; close 2; pump" << 0;
    QTest::newRow("a LibreOffice Calc title")
        << QStringList{"Без имени 1 - LibreOffice Calc"} << 1 << QString()
        << "list; read 1; box; list; read 1; close 1; pump" << 0;
    QTest::newRow("a folder named after Excel counts as well")
        << QStringList{"Excel - Проводник"} << 0 << QString() << "list; read 1; close 1; pump" << 0;
    QTest::newRow("an error in the middle ends the guard quietly")
        << QStringList{"Excel 1", "Excel 2", "Excel 3"} << 0 << QString("read 2")
        << "list; read 1; close 1; pump; read 2" << 0;
    QTest::newRow("an error while listing ends the guard quietly")
        << QStringList{"Excel"} << 1 << QString("list") << "list" << 1;
    QTest::newRow("an error after the warning ends the guard quietly")
        << QStringList{"Excel"} << 1 << QString("list#2") << "list; read 1; box; list" << 0;
    QTest::newRow("a failing close request ends only that close")
        << QStringList{"Excel 1", "Excel 2"} << 0 << QString("close 1")
        << "list; read 1; close 1; pump; read 2; close 2; pump" << 0;
}

void TestWalk::walk()
{
    QFETCH(QStringList, titles);
    QFETCH(int, warnMode);
    QFETCH(QString, failAt);
    QFETCH(QString, expectedLog);
    QFETCH(int, expectedWarnMode);

    Desktop desktop{titles, failAt, {}};
    LoggedMessages messages(desktop);
    ExcelWindowGuard guard([&desktop] { return std::make_unique<FakeWindowSystem>(desktop); }, messages,
                           [&desktop] { desktop.log << "pump"; });
    std::int16_t mode = std::int16_t(warnMode);
    guard.FUCXEL(mode);

    QCOMPARE(desktop.log.join("; "), expectedLog);
    QCOMPARE(int(mode), expectedWarnMode);
    for (const auto& box : messages.shown) {
        QCOMPARE(int(box.kind), int(kpi::test::ShownBox::Kind::Information));
        QCOMPARE(box.title, QStringLiteral("КПЭ"));
        QCOMPARE(box.text, QStringLiteral("Закройте все открытые таблицы Excel\nи нажмите 'ОК' для продолжения!"));
    }
}

void TestWalk::noWindowSystem()
{
    kpi::test::ScriptedMessages messages;
    int pumps = 0;
    ExcelWindowGuard guard([] { return std::unique_ptr<WindowSystem>(); }, messages, [&pumps] { ++pumps; });
    std::int16_t mode = 1;
    guard.FUCXEL(mode);
    QCOMPARE(int(mode), 1);
    QVERIFY(messages.shown.empty());
    QCOMPARE(pumps, 0);
}

void TestWalk::spreadsheetTitles_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("matches");
    QTest::newRow("Excel alone") << "Excel" << true;
    QTest::newRow("Microsoft Excel") << "Microsoft Excel - Формуляр по КПЭ доставки 01.02.2026.xls" << true;
    QTest::newRow("inside a word") << "NotExcelish" << true;
    QTest::newRow("Cyrillic around Excel") << "Отчёт Excel за март" << true;
    QTest::newRow("LibreOffice Calc") << "Формуляр.xls - LibreOffice Calc" << true;
    QTest::newRow("small letters") << "excel" << false;
    QTest::newRow("capitals") << "EXCEL" << false;
    QTest::newRow("Cyrillic look-alike") << "Еxcel" << false;  // the first letter is Cyrillic
    QTest::newRow("LibreOffice Writer") << "Письмо.odt - LibreOffice Writer" << false;
    QTest::newRow("empty") << "" << false;
}

void TestWalk::spreadsheetTitles()
{
    QFETCH(QString, title);
    QFETCH(bool, matches);
    QCOMPARE(kpi::guard::isSpreadsheetTitle(title), matches);
}

QTEST_GUILESS_MAIN(TestWalk)
#include "test_walk.moc"
