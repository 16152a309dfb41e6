// Column widths of a file through open and save: every sheet's COLINFO widths, read by
// python3-xlrd, come out of each round as they went in; a new workbook stores Excel's units.
#include "office_test_support.h"

#include "office/start_application.h"
#include "workbook/spreadsheet.h"

#include <QDir>
#include <QJsonArray>
#include <QProcess>
#include <QTest>

using namespace kpi::workbook;

namespace {

// Per sheet, column letters → width in 1/256 of a character.
using Widths = QList<QMap<QString, int>>;

Widths widthsOf(const QString& path)
{
    Widths widths;
    for (const auto& sheet : kpi::test::readXls(path).value("sheets").toArray()) {
        QMap<QString, int> columns;
        const QJsonObject w = sheet.toObject().value("col_widths").toObject();
        for (auto it = w.begin(); it != w.end(); ++it) columns[it.key()] = it.value().toInt();
        widths << columns;
    }
    return widths;
}

// Our engine keeps every width exactly; LibreOffice's export writes whole twips.
bool officeForced()
{
    return qgetenv("KPI_SPREADSHEET") == "libreoffice";
}

// Columns of after whose widths differ from before's by more than slack. LibreOffice stores
// one width of a sheet as the sheet's default (DEFCOLWIDTH, whole characters) instead of its
// COLINFO: there one column of a sheet may go missing, as long as it stays missing; our engine
// adds no width either.
QStringList differences(const Widths& before, const Widths& after, int slack)
{
    QStringList bad;
    if (before.size() != after.size()) return {QStringLiteral("sheets %1 → %2").arg(before.size()).arg(after.size())};
    for (int s = 0; s < before.size(); ++s) {
        int missing = 0;
        for (auto it = before[s].begin(); it != before[s].end(); ++it) {
            if (!after[s].contains(it.key()))
                ++missing;
            else if (std::abs(after[s].value(it.key()) - it.value()) > slack)
                bad << QStringLiteral("sheet %1 %2: %3 → %4")
                           .arg(s + 1)
                           .arg(it.key())
                           .arg(it.value())
                           .arg(after[s].value(it.key()));
        }
        if (missing > (officeForced() ? 1 : 0))
            bad << QStringLiteral("sheet %1: %2 widths missing").arg(s + 1).arg(missing);
        for (auto it = after[s].begin(); it != after[s].end(); ++it)
            if (!officeForced() && !before[s].contains(it.key()))  // LibreOffice writes all 256
                bad << QStringLiteral("sheet %1 %2: no width → %3").arg(s + 1).arg(it.key()).arg(it.value());
    }
    return bad;
}

}  // namespace

class TestColumnWidths : public QObject {
    Q_OBJECT

    kpi::test::OfficeSandbox sandbox;
    QTemporaryDir dir;
    std::unique_ptr<Application> app;

    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    // One open and save of source as target through the program's application.
    void round(const QString& source, const QString& target)
    {
        std::unique_ptr<Workbook> book = app->open(source);
        book->saveAs(target);
        book->close();
    }

private slots:
    void initTestCase() { app = startApplication(); }

    void cleanupTestCase()
    {
        app->quit();
        QCOMPARE(sandbox.leftovers(), QStringList());
    }

    // Three rounds. Our engine keeps every width as it is. Through LibreOffice a width its
    // export can write comes out exactly; one it cannot (its twips give every second or third
    // unit only) comes out as the nearest it can, by one unit, and stays so from then on.
    void roundsKeepWidths_data()
    {
        QTest::addColumn<QString>("maker");
        QTest::addColumn<bool>("savedByOffice");  // the file once through LibreOffice first
        QTest::newRow("xlwt, Arial, widths 1..65535") << "xlwt" << false;
        QTest::newRow("xlwt saved by LibreOffice") << "xlwt" << true;
        QTest::newRow("Gnumeric, Sans, two sheets") << "gnumeric" << false;
        QTest::newRow("Gnumeric saved by LibreOffice") << "gnumeric" << true;
    }

    void roundsKeepWidths()
    {
        QFETCH(QString, maker);
        QFETCH(bool, savedByOffice);
        QString source = path(maker + ".xls");
        QProcess fixture;
        fixture.start(QStringLiteral(KPI_PYTHON3), {QStringLiteral(KPI_WIDTHS_FIXTURE), maker, source});
        QVERIFY(fixture.waitForFinished(120000));
        QVERIFY2(fixture.exitCode() == 0, fixture.readAllStandardError().constData());
        if (savedByOffice) {
            kpi::test::storeThroughOffice(source, path(maker + "-office.xls"), "MS Excel 97");
            source = path(maker + "-office.xls");
        }
        const Widths original = widthsOf(source);
        QVERIFY(original.size() == 2 && original[0].size() > 3 && original[1].size() > 3);
        QVERIFY(original[0] != original[1]);

        Widths previous = original;
        for (int run = 1; run <= 3; ++run) {
            const QString saved = path(QStringLiteral("%1-%2-run%3.xls").arg(maker).arg(savedByOffice).arg(run));
            round(source, saved);
            const Widths now = widthsOf(saved);
            const QStringList bad = differences(previous, now, officeForced() && run == 1 && !savedByOffice ? 1 : 0);
            QVERIFY2(bad.isEmpty(), qPrintable(QStringLiteral("run %1: %2").arg(run).arg(bad.join("; "))));
            previous = now;
            source = saved;
        }
    }

    // A width of N characters is stored as Excel stores N (11 → 2998): Excel shows N again.
    void newWidthsInExcelUnits_data()
    {
        QTest::addColumn<double>("characters");
        QTest::addColumn<int>("excelUnits");
        QTest::newRow("5") << 5.0 << 1462;
        QTest::newRow("7") << 7.0 << 1974;
        QTest::newRow("8") << 8.0 << 2230;
        QTest::newRow("11") << 11.0 << 2998;
        QTest::newRow("15") << 15.0 << 4022;
        QTest::newRow("100") << 100.0 << 25782;
    }

    void newWidthsInExcelUnits()
    {
        QFETCH(double, characters);
        QFETCH(int, excelUnits);
        std::unique_ptr<Workbook> book = app->addWorkbook();
        book->firstSheet().setColumnWidth(2, 3, characters);
        const QString saved = path(QStringLiteral("new-%1.xls").arg(characters));
        book->saveAs(saved);
        book->close();
        const Widths widths = widthsOf(saved);
        QVERIFY(!widths.isEmpty());
        // LibreOffice's export writes whole twips, 2.3 units apart: the nearest unit it can write.
        for (const char* col : {"B", "C"})
            QVERIFY2(std::abs(widths[0].value(col) - excelUnits) <= (officeForced() ? 1 : 0),
                     qPrintable(QStringLiteral("%1: %2").arg(col).arg(widths[0].value(col))));
    }
};

QTEST_GUILESS_MAIN(TestColumnWidths)
#include "test_column_widths.moc"
