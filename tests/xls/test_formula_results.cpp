// The formula evaluator against LibreOffice's hard recalculation: workbooks made by python3-xlwt
// and by LibreOffice, one of them with dates of the 1904 system (formula_cases.py) with a table of formulas over
// values, edited by our engine (rows inserted inside the values, cells written into them and above), saved; the results
// our engine stored are compared with those LibreOffice computes when it loads the saved workbook and calculates
// everything anew, numbers to 15 significant digits.
#include "xls/workbook_file.h"
#include "xls_test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace kpi::xls;
using namespace xls_test;

namespace {

struct Case {
    const char* name;
    const char* formula;  // Excel's English syntax
    int sheet = 0;        // 0: on the edited sheet "Data", 1: on "Totals", through 3-D references
    // Where LibreOffice computes otherwise than Excel documents it: why (the case is then expected to differ).
    const char* excelDiffers = nullptr;
    bool later = false;     // a function of Excel 2007 and later, which xlwt cannot write
    bool only1900 = false;  // LibreOffice differs only in the workbooks of the 1900 date system
};

// The values are in Data!A1:F20 (numbers in A, texts in B, booleans in C, dates in D, signed
// numbers in E, F empty); every formula refers to rows the edit moves or writes.
const Case Cases[] = {
    {"SUM", "SUM(A1:A20)"},
    {"SUM passes over texts", "SUM(A1:B20)"},
    {"SUM of values given", "SUM(A12,\"3\",2)", 0,
     "Excel counts a text that reads as a number given directly to SUM; LibreOffice gives #VALUE!"},
    {"COUNT", "COUNT(A1:B20)"},
    {"COUNTA", "COUNTA(A1:B20)"},
    {"COUNTA counts errors and empty texts", "COUNTA(A12/F12,\"\",A1:A3)"},
    {"AVERAGE", "AVERAGE(A1:A20)"},
    {"MIN", "MIN(E1:E20)"},
    {"MAX", "MAX(E1:E20)"},
    {"ROUND", "ROUND(E9*1.5,1)"},
    {"ROUND at 15 digits", "ROUND(INDEX(A1:A20,4),2)"},
    {"ROUNDUP", "ROUNDUP(E10*3.3,1)"},
    {"ROUNDDOWN", "ROUNDDOWN(-E11*2.71,1)"},
    {"ROUND to tens", "ROUND(E12*123.456,-1)"},
    {"INT of a negative number", "INT(E13)"},
    {"ABS", "ABS(E13)"},
    {"IF", "IF(A12>10,\"big\",\"small\")"},
    {"IF of references", "IF(SUM(A1:A20)>100,A12,B12)"},
    {"IF of a text TRUE given", "IF(\"tRue\",A12,0)"},
    {"IF of a cell's text", "IF(B12,A12,0)"},
    {"AND", "AND(A12>1,E13<0)"},
    {"OR", "OR(A12>100,E13>100)"},
    {"NOT", "NOT(A12>5)"},
    {"ISBLANK", "ISBLANK(F12)"},
    {"ISNUMBER", "ISNUMBER(B12)"},
    {"ISERROR", "ISERROR(A12/F12)"},
    {"SUMIF", "SUMIF(B1:B20,\"apple\",A1:A20)"},
    {"SUMIF by a comparison", "SUMIF(A1:A20,\">5\")"},
    {"SUMIF with a wildcard", "SUMIF(B1:B20,\"b*\",A1:A20)"},
    {"COUNTIF", "COUNTIF(A1:A20,\">=10\")"},
    {"COUNTIF of a text", "COUNTIF(B1:B20,\"apple\")"},
    {"COUNTIF not equal, empty cells among them", "COUNTIF(B1:B20,\"<>apple\")"},
    {"COUNTBLANK", "COUNTBLANK(A1:F20)"},
    {"VLOOKUP exact", "VLOOKUP(\"cherry\",B1:E20,4,0)"},
    {"VLOOKUP approximate", "VLOOKUP(D12+3,D1:E20,2)"},
    {"HLOOKUP", "HLOOKUP(A12,A12:E14,3,0)"},
    {"INDEX", "INDEX(A1:E20,12,5)"},
    {"INDEX and MATCH", "INDEX(B1:B20,MATCH(\"cherry\",B1:B20,0))"},
    {"MATCH exact", "MATCH(12,A1:A20,0)"},
    {"MATCH approximate", "MATCH(D12+1,D1:D20,1)"},
    {"LEFT", "LEFT(B12,3)"},
    {"RIGHT", "RIGHT(B12,2)"},
    {"MID", "MID(B12,2,3)"},
    {"LEN", "LEN(B12)"},
    {"CONCATENATE", "CONCATENATE(B12,\"-\",A12)"},
    {"concatenation of numbers", "B12&A12&E13"},
    {"DATE carries months and days over", "DATE(2026,A12,E13*10)"},
    {"DATE of 29 February 1900", "DATE(1900,2,29+0*SUM(A1:A20))", 0,
     "Excel counts 29 February 1900 (serial 60) and, counting from 1904, gives #NUM! before 1904; LibreOffice "
     "has no such day (61) and counts back from 1904 (-1401)"},
    {"DAY of serial 60", "DAY(60+0*SUM(A1:A20))", 0,
     "serial 60 is 29 February 1900 to Excel, 28 February to LibreOffice", false, true},
    {"YEAR", "YEAR(D12)"},
    {"MONTH", "MONTH(D12)"},
    {"DAY", "DAY(D12)"},
    {"SUBTOTAL sum", "SUBTOTAL(9,A1:A20)"},
    {"SUBTOTAL average", "SUBTOTAL(1,A1:A20)"},
    {"TEXT of a date", "TEXT(D12,\"dd.mm.yyyy\")"},
    {"TEXT of a whole number", "TEXT(A12*1.6,\"000\")"},
    {"arithmetic", "A12^2-E13/4"},
    {"percent and unary minus", "-E13%"},
    {"comparison", "A12=12"},
    {"comparison of texts", "\"apple\"<B12"},
    {"a sum that comes to 0", "E14*1.1+0.2-0.3"},
    {"an empty cell as a number", "F12+1"},
    {"an empty cell as a text", "F12&\"x\""},
    {"division by an empty cell", "A12/F12"},
    {"IFERROR of an error", "IFERROR(SUM(A1:A20)/F12,SUM(E1:E20))", 0, nullptr, true},
    {"IFERROR of a value", "IFERROR(SUM(A1:A20)*2,0)", 0, nullptr, true},
    {"SUMIFS", "SUMIFS(A1:A20,B1:B20,\"a*\",E1:E20,\"<0\")", 0, nullptr, true},
    {"COUNTIFS, empty cells among them", "COUNTIFS(A1:A20,\">5\",F1:F20,\"\")", 0, nullptr, true},
    {"AVERAGEIF", "AVERAGEIF(B1:B20,\"apple\",A1:A20)", 0, nullptr, true},
    {"3-D SUM", "SUM(Data!A1:A20)", 1},
    {"3-D reference", "Data!A12*2", 1},
    {"an area of another sheet in the formula's row and column", "Data!A1:E20*1", 1},
    {"3-D COUNTIF", "COUNTIF(Data!B1:B20,\"apple\")", 1},
    {"3-D AVERAGE", "AVERAGE(Data!E1:E20)", 1},
};

// LibreOffice's workbook twice: dates counted from 1900, and from 1904.
const char* const Makers[] = {"xlwt", "libreoffice", "libreoffice_1904"};

// The results (stored and LibreOffice's) of every case, by maker.
QMap<QString, QJsonObject> outcomes;

// The edit: three rows inserted at row 5 (inside the values), values written into them and
// into A1.
void edit(SheetModel& sheet)
{
    sheet.insertRows(4, 3);
    const std::uint16_t xf = sheet.cell(1, 0)->xf;  // the cell format the maker gives its numbers
    const auto number = [&](std::uint32_t row, std::uint16_t column, double v) {
        sheet.setCell(row, column, CellInput::numberIn(v, xf));
    };
    number(4, 0, 100);
    number(5, 0, 200.5);
    number(6, 0, -3);
    number(4, 4, -4.5);
    number(6, 4, 6.25);
    number(0, 0, 8);
    sheet.setCell(4, 1, CellInput::textIn(QStringLiteral("apple"), xf));
    sheet.setCell(5, 1, CellInput::textIn(QStringLiteral("Grape"), xf));
}

bool sameNumber(double a, double b)
{
    return QString::number(a, 'g', 15) == QString::number(b, 'g', 15);
}

}  // namespace

class TestFormulaResults : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private slots:
    void initTestCase()
    {
        QJsonArray cases;
        for (const Case& c : Cases)
            cases.append(QJsonObject{{"name", c.name}, {"formula", c.formula}, {"sheet", c.sheet}, {"later", c.later}});
        const QString casesPath = dir_.filePath("cases.json");
        QVERIFY(writeFile(casesPath, QJsonDocument(cases).toJson()));
        const QString script = QStringLiteral(KPI_XLS_TESTS "/formula_cases.py");
        const kpi::test::Run made = kpi::test::run(QStringLiteral(KPI_PYTHON3),
                                                   {script, "make", dir_.filePath("profile"), casesPath, dir_.path()});
        QVERIFY2(made.exitCode == 0, qPrintable(made.err));
        for (const char* maker : Makers) {
            EditableWorkbookFile book = EditableWorkbookFile::read(readFile(dir_.filePath(QString(maker) + ".xls")));
            edit(book.workbook.firstSheet());
            const QString saved = dir_.filePath(QStringLiteral("edited-%1.xls").arg(maker));
            QVERIFY(writeFile(saved, book.write()));
            const kpi::test::Run calc =
                kpi::test::run(QStringLiteral(KPI_PYTHON3),
                               {script, "calc", dir_.filePath("profile"), saved, dir_.filePath("out.json")});
            QVERIFY2(calc.exitCode == 0, qPrintable(calc.err));
            outcomes[maker] = QJsonDocument::fromJson(readFile(dir_.filePath("out.json"))).object();
            QVERIFY(!outcomes[maker].isEmpty());
        }
    }

    // Each case's result as our engine stored it, as LibreOffice works it out.
    void results_data()
    {
        QTest::addColumn<QString>("maker");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("excelDiffers");
        for (const char* maker : Makers) {
            const QString m = QString::fromLatin1(maker);
            for (const Case& c : Cases) {
                if (c.later && m == QLatin1String("xlwt")) continue;
                const QString name = QString::fromUtf8(c.name);
                const bool differs = c.excelDiffers && !(c.only1900 && m.endsWith(QLatin1String("1904")));
                QTest::addRow("%s", qPrintable(m + QStringLiteral(": ") + name))
                    << m << name << QString::fromUtf8(differs ? c.excelDiffers : "");
            }
        }
    }
    void results()
    {
        QFETCH(QString, maker);
        QFETCH(QString, name);
        QFETCH(QString, excelDiffers);
        // LibreOffice has no booleans of its own: a boolean is the number 1 or 0 to it.
        const auto kind = [](const QJsonArray& v) {
            return v[0] == QLatin1String("boolean") ? QJsonValue("number") : v[0];
        };
        const QJsonArray stored = outcomes[maker]["stored"].toObject()[name].toArray();
        const QJsonArray office = outcomes[maker]["office"].toObject()[name].toArray();
        QVERIFY2(office.size() == 2, qPrintable(name));
        const QString shown = QStringLiteral("stored %1, LibreOffice %2")
                                  .arg(QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact)),
                                       QString::fromUtf8(QJsonDocument(office).toJson(QJsonDocument::Compact)));
        QVERIFY2(stored.size() == 2, qPrintable(shown));
        const bool same = kind(stored) == kind(office) && (kind(stored) == QLatin1String("number")
                                                               ? sameNumber(stored[1].toDouble(), office[1].toDouble())
                                                               : stored[1] == office[1]);
        if (!excelDiffers.isEmpty()) QEXPECT_FAIL("", qPrintable(excelDiffers), Abort);
        QVERIFY2(same, qPrintable(shown));
    }
};

QTEST_GUILESS_MAIN(TestFormulaResults)
#include "test_formula_results.moc"
