// createWorkbook: the saved file, read back by python3-xlrd, cell by cell.
#include "office_test_support.h"

#include "office/start_application.h"
#include "common/error.h"
#include "report/sheet_layout.h"
#include "report/new_workbook.h"
#include "workbook/spreadsheet.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSet>
#include <QTest>

using namespace kpi::workbook;
using kpi::report::createWorkbook;
namespace layout = kpi::report::layout;
using kpi::test::cellOf;

namespace {

// Column numbers count from 1 and there is no zero digit, so each step takes 1 off before
// dividing. 57 gives 'E' (56 % 26 = 4), then 56 / 26 = 2 gives 'B', put in front: "BE". 0 gives an
// empty string.
QString letters(int col)
{
    QString s;
    for (; col > 0; col = (col - 1) / 26) s.prepend(QChar('A' + (col - 1) % 26));
    return s;
}
QString name(int row, int col)
{
    return letters(col) + QString::number(row);
}

// The header as it must stand in the file, written out independently of the layout table.
struct Single {
    // Column letters in upper case, as colOf needs them. The text is UTF-8, the width a number of
    // characters.
    const char* col;
    const char* text;
    int width;
};
// The columns that stand outside the groups. These 12 and the three groups of 15 cover columns 1
// to 57 once each, so a column moved here must be moved in Groups too.
const Single Singles[] = {
    {"A", "Дата", 11},     {"B", "День нед.", 5},  {"C", "Нед.", 5},        {"D", "Мес.", 5},
    {"E", "Бензовоз", 15}, {"U", "Общ., литр", 8}, {"AK", "Пробег, км", 8}, {"AL", "Время дост.", 8},
    {"AM", "Сли-вы", 5},   {"BC", "Сме-на", 5},    {"BD", "Тн*км", 8},      {"BE", "Км/куб.м", 8},
};
// A run of columns under one caption, both ends included and counted from 1.
struct Group {
    int first, last;
    const char* text;
};
const Group Groups[] = {{6, 20, "Объем, литр"}, {22, 36, "АЗС"}, {40, 54, "Вид н/продукта"}};

// The reverse of letters(): "AK" is 1 * 26 + 11 = 37. Only 'A' to 'Z' give a meaningful number.
int colOf(const QString& letters)
{
    int c = 0;
    for (QChar ch : letters) c = c * 26 + (ch.unicode() - 'A' + 1);
    return c;
}

// Everything in the dump that differs from the new workbook's layout; empty when all holds.
QStringList layoutProblems(const QJsonObject& dump, const QString& sheetName)
{
    QStringList bad;
    // A failed check is noted and the walk goes on, so one run of the test reports all the
    // differences together.
    auto expect = [&](bool ok, const QString& what) {
        if (!ok) bad << what;
    };
    const QJsonObject sheet = kpi::test::firstSheet(dump);
    expect(sheet.value("name").toString() == sheetName, "sheet name " + sheet.value("name").toString());

    // Compared as sets, since the order in which the file lists its merged ranges does not matter.
    QSet<QString> merged;
    for (const auto& m : sheet.value("merged").toArray()) merged << m.toString();
    QSet<QString> expectedMerges;
    // A header cell found in neither texts nor numbers must be blank. That is how the covered
    // cells of a merge are checked, such as A2 under A1 or G1 beside F1.
    QMap<QString, QString> texts;   // cell → text
    QMap<QString, double> numbers;  // cell → number
    QMap<QString, QString> fills;   // cell → RGB
    QMap<int, int> widths;          // column → characters
    for (const auto& s : Singles) {
        const int c = colOf(s.col);
        texts[name(1, c)] = QString::fromUtf8(s.text);
        // A single caption spans both header rows, as in "A1:A2"; a group caption spans its
        // columns in row 1 only, as in "F1:T1".
        expectedMerges << name(1, c) + ":" + name(2, c);
        fills[name(1, c)] = "969696";
        widths[c] = s.width;
    }
    for (const auto& g : Groups) {
        texts[name(1, g.first)] = QString::fromUtf8(g.text);
        expectedMerges << name(1, g.first) + ":" + name(1, g.last);
        for (int c = g.first; c <= g.last; ++c) {
            // Each group numbers its own columns from 1: F2 holds 1 and T2 holds 15, then V2
            // starts at 1 again.
            numbers[name(2, c)] = c - g.first + 1;
            fills[name(1, c)] = fills[name(2, c)] = "C0C0C0";
            widths[c] = 7;
        }
    }
    expect(merged == expectedMerges, "merged ranges " + QStringList(merged.values()).join(' '));

    for (int row = 1; row <= 2; ++row) {
        for (int col = 1; col <= 57; ++col) {
            const QString n = name(row, col);
            const QJsonObject c = cellOf(sheet, n);
            if (texts.contains(n))
                expect(c.value("type") == "text" && c.value("value").toString() == texts[n],
                       n + " text " + c.value("value").toString());
            else if (numbers.contains(n))
                expect(c.value("type") == "number" && c.value("value").toDouble() == numbers[n],
                       n + " number " + c.value("value").toVariant().toString());
            else
                expect(c.value("type").toString() == "blank", n + " should be blank: " + c.value("type").toString());
            // Only cells with an expected fill are compared. The covered lower cell of a single
            // caption, such as A2, has no entry and its fill is left open.
            if (fills.contains(n))
                expect(c.value("fill").toString() == fills[n], n + " fill " + c.value("fill").toString());
            const bool bold = n == "BD1" || n == "BE1";
            expect(c.value("bold").toBool() == bold, n + " bold");
            // Borders, alignment and wrap are required of the covered cells of a merge as well,
            // not just of the cell that holds the caption.
            const QJsonObject borders = c.value("borders").toObject();
            for (const char* edge : {"left", "right", "top", "bottom"})
                expect(borders.value(edge).toInt() == 1, n + " border " + edge);
            expect(c.value("halign") == "center" && c.value("valign") == "center", n + " alignment");
            expect(c.value("wrap").toBool(), n + " wrap");
        }
    }
    expect(sheet.value("nrows").toInt() == 2, QString("rows beyond the header: %1").arg(sheet.value("nrows").toInt()));

    // N characters are stored as Excel stores them, 256 × (7N + 5) / 7 with the fraction dropped:
    // exactly by our engine, within the twips LibreOffice's export writes (2.3 units apart).
    const int slack = qgetenv("KPI_SPREADSHEET") == "libreoffice" ? 1 : 0;
    const QJsonObject colWidths = sheet.value("col_widths").toObject();
    for (auto it = widths.cbegin(); it != widths.cend(); ++it) {
        // Integer division drops the fraction: 11 characters give 256 * 82 / 7 = 2998. A column
        // missing from the dump reads as width 0 and so fails.
        const int w = colWidths.value(letters(it.key())).toInt();
        expect(std::abs(w - 256 * (7 * it.value() + 5) / 7) <= slack,
               QString("width of %1: %2 for %3 characters").arg(letters(it.key())).arg(w).arg(it.value()));
    }

    expect(sheet.value("frozen").toBool() && sheet.value("freeze_rows").toInt() == 2 &&
               sheet.value("freeze_cols").toInt() == 0,
           "frozen panes");
    expect(sheet.value("active_cell") == "A3", "active cell " + sheet.value("active_cell").toString());
    // 55 buttons are columns A to BC, the same range as the filter name checked below; BD and BE
    // have none.
    expect(sheet.value("autofilter_buttons").toInt() == 55,
           QString("filter buttons %1").arg(sheet.value("autofilter_buttons").toInt()));

    const QJsonObject page = sheet.value("page").toObject();
    expect(page.value("landscape").toBool(), "landscape");
    // A height of 0 leaves the number of pages downwards free, so only the width is held to one
    // page.
    expect(page.value("fit_to_page").toBool() && page.value("fit_width").toInt() == 1 &&
               page.value("fit_height").toInt() == 0,
           "one page wide");
    expect(!page.value("header_on").toBool() && !page.value("footer_on").toBool(), "no page header or footer");
    const QJsonObject margins = page.value("margins").toObject();
    for (auto [edge, inches] : {std::pair{"top", 0.6}, {"bottom", 0.3}, {"left", 0.6}, {"right", 0.3}})
        expect(qAbs(margins.value(edge).toDouble() - inches) < 0.001,
               QString("%1 margin %2").arg(edge).arg(margins.value(edge).toDouble()));

    // Both stay false when the name is absent, so a missing name fails just as a wrong range does.
    bool titles = false, filter = false;
    for (const auto& v : dump.value("names").toArray()) {
        const QJsonObject n = v.toObject();
        const QJsonArray area = n.value("area").toArray();
        const QString nm = n.value("name").toString();
        expect(!nm.startsWith("Excel_BuiltIn"), "stray name " + nm);
        // The size is tested before the elements are read. Only the sheet and the rows are
        // compared here, while the filter below must match in its columns too.
        if (nm == "Print_Titles" && n.value("builtin").toBool())
            titles = area.size() == 5 && area[0].toInt() == 0 && area[1].toInt() == 1 && area[2].toInt() == 1;
        if (nm == "_FilterDatabase" && n.value("builtin").toBool()) filter = area == QJsonArray{0, 1, 1, 1, 55};
    }
    expect(titles, "row 1 as print title");
    expect(filter, "filter range A1:BC1");
    return bad;
}

}  // namespace

// One workbook is made and read once in initTestCase, and the header tests share its dump. Tests
// that change or block a file work on a copy or in a folder of their own, so the shared file stays
// as it was made.
class TestNewWorkbook : public QObject {
    Q_OBJECT

    kpi::test::OfficeSandbox sandbox;
    QTemporaryDir root;
    QJsonObject dump;

    // The name is spelled out here, not taken from the layout, so that a changed layout name is
    // noticed by the test that compares the two.
    QString file() const { return QDir(root.path()).filePath(QStringLiteral("Формуляр по КПЭ доставки.xls")); }

private slots:
    void initTestCase()
    {
        QVERIFY(root.isValid());
        const auto app = startApplication();
        // The date shows only in the sheet name, "2031"; the file name carries none.
        createWorkbook(*app, root.path(), QDate(2031, 12, 31));
        app->quit();
        dump = kpi::test::readXls(file());
        // A failure here makes Qt Test skip the test functions, which would have nothing to
        // compare.
        QVERIFY(!dump.isEmpty());
    }

    void savedUnderTheUndatedNameAlone()
    {
        // Only files are listed, so the "cycles" folder made by a later test would not count.
        QCOMPARE(QDir(root.path()).entryList(QDir::Files), QStringList{QFileInfo(file()).fileName()});
        QCOMPARE(layout::newFileName(), QFileInfo(file()).fileName());
    }

    void headerMatchesTheLayout()
    {
        const QStringList problems = layoutProblems(dump, "2031");
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
    }

    void nothingOfLibreOfficeRemains() { QCOMPARE(sandbox.waitForNoLeftovers(), QStringList()); }

    // Each load and save cycle must keep the header whole (widths shrink, names pile up unless
    // the boundary repairs them before saving).
    void layoutSurvivesFiveEditCycles()
    {
        const QString copy =
            QDir(root.path()).filePath(QStringLiteral("cycles/Формуляр по КПЭ доставки_01.02.2032.xls"));
        // QFile::copy makes no folders, so this one must exist first.
        QVERIFY(QDir(root.path()).mkpath("cycles"));
        QVERIFY(QFile::copy(file(), copy));
        {
            // The application lives in this block alone and is gone before the file is read back
            // and leftovers are looked for.
            auto app = startApplication();
            for (int cycle = 1; cycle <= 5; ++cycle) {
                // Each cycle opens what the one before it saved, so small losses add up and show
                // after the fifth.
                auto book = app->open(copy);
                Sheet& sheet = book->firstSheet();
                sheet.insertRows(3, 1);
                sheet.clearRows(3, 1);
                sheet.setBlock(3, 1, {{Cell::date(46000 + cycle), Cell::str("пн"), Cell::num(cycle)}});
                sheet.deleteRows(3, 1);  // the header alone again, as the layout check expects
                book->save();
                book->close();
            }
        }
        const QJsonObject after = kpi::test::readXls(copy);
        const QStringList problems = layoutProblems(after, "2031");
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
        QCOMPARE(sandbox.waitForNoLeftovers(), QStringList());
    }

    // A file that already stands under the name is never replaced; a save that fails is told,
    // naming the folder that cannot be written; the application goes on.
    void failingSave_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("a file already under the name") << true;
        QTest::newRow("the folder cannot be written") << false;
    }
    void failingSave()
    {
        QFETCH(bool, existing);
        QTemporaryDir dir;
        QString rootDir = dir.path();
        const QByteArray keep = "не трогать";
        if (existing) {
            // The file is closed at the end of this block, which puts its bytes on disk before
            // createWorkbook meets it.
            QFile f(QDir(rootDir).filePath(layout::newFileName()));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(keep);
        } else {
            QFile plain(QDir(rootDir).filePath("plain"));
            QVERIFY(plain.open(QIODevice::WriteOnly));
            rootDir = plain.fileName() + "/inside";  // a folder under a file: nothing can be made
        }
        const auto app = startApplication();
        // Stays empty when nothing is thrown, which is what is expected where the file already
        // exists: createWorkbook then returns without an error.
        QString told;
        try {
            createWorkbook(*app, rootDir);
        } catch (const kpi::Error& e) {
            QCOMPARE(e.number(), kpi::err::PathFileAccess);
            told = e.text();
        }
        if (existing)
            QVERIFY2(told.isEmpty(), qPrintable(told));
        else
            QVERIFY2(told.contains(QStringLiteral("в папку программы «%1» нельзя записать").arg(rootDir)),
                     qPrintable(told));
        // The same application must still be able to make a workbook with a named sheet after the
        // save was refused.
        QCOMPARE(app->addWorkbook()->firstSheet().name().isEmpty(), false);
        app->quit();
        QFile f(QDir(rootDir).filePath(layout::newFileName()));
        if (existing) {
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), keep);
        } else {
            QVERIFY(!f.exists());
        }
        QCOMPARE(sandbox.waitForNoLeftovers(), QStringList());
    }
};

// Runs with a QCoreApplication, so no display is needed. The .moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestNewWorkbook)
#include "test_new_workbook.moc"
