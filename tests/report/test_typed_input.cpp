// Texts as a cell takes them when they are typed in, under the user's locale (ru_RU).
#include "report/typed_input.h"

#include <QDate>
#include <QTest>

using kpi::report::typedInput;
using kpi::workbook::Cell;

// addColumn and QFETCH carry the kind as a meta-type value, which needs this declaration at global
// scope.
Q_DECLARE_METATYPE(Cell::Kind)

class TestTypedInput : public QObject {
    Q_OBJECT
private slots:
    void texts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Cell::Kind>("kind");
        QTest::addColumn<double>("number");
        // The expected serial counts days from 30 December 1899, which gives 46377 for 21 December
        // 2026.
        const double day = QDate(1899, 12, 30).daysTo(QDate(2026, 12, 21));
        QTest::newRow("a whole number") << "2" << Cell::Kind::Number << 2.0;
        QTest::newRow("leading zeros") << "0012" << Cell::Kind::Number << 12.0;
        QTest::newRow("the locale's decimal comma") << "12,5" << Cell::Kind::Number << 12.5;
        QTest::newRow("negative") << "-3" << Cell::Kind::Number << -3.0;
        QTest::newRow("blanks around") << " 7 " << Cell::Kind::Number << 7.0;
        QTest::newRow("a date in the short format") << "21.12.2026" << Cell::Kind::Date << day;
        // The time is a fraction of the day: 08:30 is 8.5 of 24 hours, about 0.354.
        QTest::newRow("a date with a time of day") << "21.12.2026 08:30" << Cell::Kind::DateTime << day + 8.5 / 24;
        QTest::newRow("a product") << "АИ-92" << Cell::Kind::Text << 0.0;
        QTest::newRow("letters and digits") << "T10" << Cell::Kind::Text << 0.0;
        // Qt's own conversions to double accept inf and nan, so these two rows guard against such
        // words becoming numbers.
        QTest::newRow("inf is no number") << "inf" << Cell::Kind::Text << 0.0;
        QTest::newRow("nan is no number") << "nan" << Cell::Kind::Text << 0.0;
        QTest::newRow("empty") << "" << Cell::Kind::Text << 0.0;
    }
    void texts()
    {
        QFETCH(QString, text);
        QFETCH(Cell::Kind, kind);
        QFETCH(double, number);
        const Cell cell = typedInput(text);
        QCOMPARE(cell.kind, kind);
        // A text must come back unchanged; its 0.0 in the table only fills the column and is not
        // compared.
        if (kind == Cell::Kind::Text)
            QCOMPARE(cell.text, text);
        else
            QCOMPARE(cell.number, number);
    }
};

// The locale is taken from the environment, so the rows with a comma or a date need ru_RU there.
QTEST_GUILESS_MAIN(TestTypedInput)
#include "test_typed_input.moc"
