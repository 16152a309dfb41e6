// The row references of parsed formulas moved with inserted and deleted rows of sheet 0, token
// by token as Excel moves them: references above, at, inside and below the edited rows, areas
// that grow, shrink, move or become #REF!, 3-D references through EXTERNSHEET, relative ones
// counted from their cell, names' offsets that stay, references that an insertion pushes off
// the sheet, the areas remembered with a reference expression (ptgMemArea); and what is declined
// with its reason.
#include "xls/rows/formula_rows.h"
#include "xls/globals.h"
#include "xls_test_support.h"

using namespace kpi::xls;
using namespace xls_test;

namespace {

constexpr std::uint16_t Relative = 0xC000;  // a column field's row and column relative flags

QByteArray u16(std::uint16_t v)
{
    QByteArray b;
    append16(b, v);
    return b;
}

QByteArray ref(std::uint8_t ptg, std::uint16_t row, std::uint16_t column)
{
    return char(ptg) + u16(row) + u16(column);
}

QByteArray area(std::uint8_t ptg, std::uint16_t first, std::uint16_t last, std::uint16_t column = 2)
{
    return char(ptg) + u16(first) + u16(last) + u16(column) + u16(column);
}

QByteArray ref3d(std::uint8_t ptg, std::uint16_t sheet, std::uint16_t row, std::uint16_t column = 2)
{
    return char(ptg) + u16(sheet) + u16(row) + u16(column);
}

QByteArray area3d(std::uint8_t ptg, std::uint16_t sheet, std::uint16_t first, std::uint16_t last,
                  std::uint16_t firstColumn = 0, std::uint16_t lastColumn = 0)
{
    return char(ptg) + u16(sheet) + u16(first) + u16(last) + u16(firstColumn) + u16(lastColumn);
}

// A remembered area (ptgMemArea) over the reference expression `expression`.
QByteArray remembered(const QByteArray& expression)
{
    return char(0x26) + QByteArray(4, '\0') + u16(std::uint16_t(expression.size())) + expression;
}

// The areas it remembers (PtgExtraMem): each as its first and last rows, in column `column`.
QByteArray extraMem(std::initializer_list<std::pair<std::uint16_t, std::uint16_t>> areas, std::uint16_t column = 2)
{
    QByteArray out = u16(std::uint16_t(areas.size()));
    for (const auto& [first, last] : areas) out += u16(first) + u16(last) + u16(column) + u16(column);
    return out;
}

// The union of C3:C5 and E3:E5 (rows from 0: 2 to 4) as SUM((C3:C5,E3:E5)) holds it.
const QByteArray Union = area(0x25, 2, 4, 2) + area(0x25, 2, 4, 4) + char(0x10);
const QByteArray Sum = QByteArray::fromHex("15420104"
                                           "00");

// The globals of a workbook of three sheets whose EXTERNSHEET entries name sheet 0 (entry 0),
// sheet 1 (entry 1), sheets 0 to 2 (entry 2) and sheet 0 of another workbook (entry 3).
struct Book {
    QByteArray bytes;
    Globals globals;

    static QByteArray record(std::uint16_t type, const QByteArray& body)
    {
        QByteArray r;
        append16(r, type);
        append16(r, std::uint16_t(body.size()));
        return r + body;
    }
    static QByteArray make()
    {
        QByteArray self = u16(3) + u16(0x0401);
        QByteArray other = u16(1) + u16(4) + char(0) + QByteArray("x.xls") + u16(1) + char(0) + QByteArray("A");
        QByteArray sheets = u16(4);
        for (auto [book, first, last] : {std::array<int, 3>{0, 0, 0}, {0, 1, 1}, {0, 0, 2}, {1, 0, 0}})
            sheets += u16(std::uint16_t(book)) + u16(std::uint16_t(first)) + u16(std::uint16_t(last));
        return record(rt::SupBook, self) + record(rt::SupBook, other) + record(rt::ExternSheet, sheets);
    }
    Book() : bytes(make()), globals(Globals::read(records())) {}
    std::vector<Record> records() const
    {
        std::vector<Record> out;
        for (qsizetype at = 0; at < bytes.size(); at += 4 + get16(bytes, at + 2))
            out.emplace_back(QByteArrayView(bytes).sliced(at, 4 + get16(bytes, at + 2)));
        return out;
    }
};

RowEdit inserted(std::uint32_t first, std::uint32_t count)
{
    return {0, true, first, count};
}
RowEdit deleted(std::uint32_t first, std::uint32_t count)
{
    return {0, false, first, count};
}

FormulaSite onSheet(FormulaSite::Kind kind = FormulaSite::Kind::EditedSheet)
{
    FormulaSite site;
    site.kind = kind;
    site.where = QStringLiteral("ячейка A1");
    return site;
}

}  // namespace

Q_DECLARE_METATYPE(kpi::xls::RowEdit)
Q_DECLARE_METATYPE(kpi::xls::FormulaSite)

class TestFormulaRows : public QObject {
    Q_OBJECT

    Book book_;

private slots:
    void moved_data()
    {
        QTest::addColumn<RowEdit>("edit");
        QTest::addColumn<FormulaSite>("site");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        const FormulaSite cell = onSheet();
        const FormulaSite other = onSheet(FormulaSite::Kind::OtherSheet);
        const FormulaSite name = onSheet(FormulaSite::Kind::Name);
        QTest::newRow("above an insertion") << inserted(10, 3) << cell << ref(0x24, 9, 2) << ref(0x24, 9, 2);
        QTest::newRow("at an insertion") << inserted(10, 3) << cell << ref(0x44, 10, Relative | 2)
                                         << ref(0x44, 13, Relative | 2);
        QTest::newRow("area across an insertion grows")
            << inserted(10, 3) << cell << area(0x25, 2, 10) << area(0x25, 2, 13);
        QTest::newRow("area from the insertion moves")
            << inserted(10, 3) << cell << area(0x25, 10, 20) << area(0x25, 13, 23);
        QTest::newRow("area ending above stays") << inserted(10, 3) << cell << area(0x25, 2, 9) << area(0x25, 2, 9);
        QTest::newRow("whole column stays") << inserted(0, 3) << cell << area(0x25, 0, 65535) << area(0x25, 0, 65535);
        QTest::newRow("area to the last row keeps it")
            << deleted(10, 3) << cell << area(0x25, 20, 65535) << area(0x25, 17, 65535);
        QTest::newRow("below a deletion") << deleted(10, 3) << cell << ref(0x24, 13, 2) << ref(0x24, 10, 2);
        QTest::newRow("deleted cell is #REF!")
            << deleted(10, 3) << cell << ref(0x44, 12, Relative | 2) << ref(0x4A, 12, Relative | 2);
        QTest::newRow("deleted area is #REF!") << deleted(10, 3) << cell << area(0x65, 10, 12) << area(0x6B, 10, 12);
        QTest::newRow("area cut at its top") << deleted(10, 3) << cell << area(0x25, 11, 20) << area(0x25, 10, 17);
        QTest::newRow("area cut at its bottom") << deleted(10, 3) << cell << area(0x25, 5, 11) << area(0x25, 5, 9);
        QTest::newRow("area across a deletion shrinks")
            << deleted(10, 3) << cell << area(0x25, 5, 20) << area(0x25, 5, 17);
        QTest::newRow("another sheet's own reference") << inserted(0, 5) << other << ref(0x24, 3, 2) << ref(0x24, 3, 2);
        QTest::newRow("3-D to the edited sheet") << inserted(0, 5) << other << ref3d(0x3A, 0, 3) << ref3d(0x3A, 0, 8);
        QTest::newRow("3-D to another sheet") << inserted(0, 5) << cell << ref3d(0x3A, 1, 3) << ref3d(0x3A, 1, 3);
        QTest::newRow("3-D to another workbook") << inserted(0, 5) << cell << ref3d(0x3A, 3, 3) << ref3d(0x3A, 3, 3);
        QTest::newRow("3-D deleted keeps its sheet")
            << deleted(3, 1) << other << ref3d(0x5A, 0, 3) << ref3d(0x5C, 0, 3);
        QTest::newRow("name's area") << inserted(1, 2) << name << area3d(0x3B, 0, 0, 1) << area3d(0x3B, 0, 0, 3);
        QTest::newRow("name's area below") << deleted(0, 1) << name << area3d(0x3B, 0, 2, 40) << area3d(0x3B, 0, 1, 39);
        QTest::newRow("name's deleted area") << deleted(0, 2) << name << area3d(0x3B, 0, 0, 1) << area3d(0x3D, 0, 0, 1);
        QTest::newRow("first cell of an array")
            << inserted(1, 2) << cell << (char(0x01) + u16(4) + u16(2)) << (char(0x01) + u16(6) + u16(2));
        // 10 "a" ptgStr; CHOOSE with two cases; then a reference that must be found after them.
        const QByteArray lead = QByteArray::fromHex("1e0a00"
                                                    "170100"
                                                    "61"
                                                    "19040200040008000c00") +
                                QByteArray("\x03");
        QTest::newRow("after texts and CHOOSE")
            << inserted(0, 1) << cell << lead + ref(0x24, 0, 0) << lead + ref(0x24, 1, 0);
        // Counted from the anchor row 10, which goes to 13: one row up (row 9) stays at 9, so the offset grows.
        FormulaSite anchored = cell;
        anchored.anchor = 10;
        anchored.anchorAfter = 13;
        QTest::newRow("relative, from its anchor")
            << inserted(10, 3) << anchored << ref(0x2C, 0xFFFF, Relative) << ref(0x2C, 0xFFFC, Relative);
        QTest::newRow("relative, same row")
            << inserted(10, 3) << anchored << ref(0x2C, 0, Relative) << ref(0x2C, 0, Relative);
        QTest::newRow("absolute row in a relative token")
            << inserted(10, 3) << anchored << ref(0x2C, 20, 0x4000) << ref(0x2C, 23, 0x4000);
        // An insertion pushes the end of the sheet off it.
        QTest::newRow("cell pushed off is #REF!")
            << inserted(1, 2) << cell << ref(0x24, 65534, 0) << ref(0x2A, 65534, 0);
        QTest::newRow("last row pushed off is #REF!")
            << inserted(0, 1) << cell << ref(0x44, 65535, Relative | 2) << ref(0x4A, 65535, Relative | 2);
        QTest::newRow("3-D cell pushed off is #REF!")
            << inserted(0, 1) << other << ref3d(0x3A, 0, 65535) << ref3d(0x3C, 0, 65535);
        QTest::newRow("area whose end is pushed off ends at the last row")
            << inserted(0, 5) << cell << area(0x25, 99, 65534) << area(0x25, 104, 65535);
        QTest::newRow("area pushed off whole is #REF!")
            << inserted(0, 5) << cell << area(0x25, 65532, 65534) << area(0x2B, 65532, 65534);
        // A name's relative row is an offset from the cell the name is used in.
        QTest::newRow("name's relative row, rows inserted")
            << inserted(0, 5) << name << ref3d(0x3A, 0, 0xFFFF, Relative | 2) << ref3d(0x3A, 0, 0xFFFF, Relative | 2);
        QTest::newRow("name's relative row, rows deleted")
            << deleted(0, 3) << name << ref3d(0x3A, 0, 1, Relative) << ref3d(0x3A, 0, 1, Relative);
        QTest::newRow("name's relative area") << deleted(0, 3) << name << area3d(0x3B, 0, 0, 2, Relative, Relative)
                                              << area3d(0x3B, 0, 0, 2, Relative, Relative);
        QTest::newRow("name's area from an absolute row, rows inserted above")
            << inserted(1, 2) << name << area3d(0x3B, 0, 2, 0xFFFF, 0, Relative)
            << area3d(0x3B, 0, 4, 0xFFFF, 0, Relative);
        QTest::newRow("name's area to an absolute row, rows deleted above")
            << deleted(0, 2) << name << area3d(0x3B, 0, 0xFFFE, 20, Relative, 0)
            << area3d(0x3B, 0, 0xFFFE, 18, Relative, 0);
        // Remembered areas without their data: those of another sheet need none.
        QTest::newRow("remembered area of another sheet")
            << inserted(0, 5) << cell << remembered(area3d(0x3B, 1, 2, 4)) + Sum
            << remembered(area3d(0x3B, 1, 2, 4)) + Sum;
    }
    void moved()
    {
        QFETCH(RowEdit, edit);
        QFETCH(FormulaSite, site);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QByteArray rgce = before;
        QCOMPARE(moveRowReferences(rgce, edit, site, book_.globals), before != after);
        QCOMPARE(rgce.toHex(' '), after.toHex(' '));
    }

    void declinedWithReason_data()
    {
        QTest::addColumn<RowEdit>("edit");
        QTest::addColumn<FormulaSite>("site");
        QTest::addColumn<QByteArray>("rgce");
        QTest::addColumn<QString>("reason");
        const FormulaSite cell = onSheet();
        QTest::newRow("unknown token") << inserted(1, 1) << cell << QByteArray::fromHex("1800") << "элемент 0x18";
        QTest::newRow("remembered area without its data")
            << inserted(1, 1) << cell << remembered(Union) + Sum << "ptgMemArea";
        QTest::newRow("cut off") << inserted(1, 1) << cell << QByteArray::fromHex("2401") << "обрывается";
        QTest::newRow("several sheets") << inserted(1, 1) << cell << ref3d(0x3A, 2, 5) << "несколько листов";
        QTest::newRow("name without a sheet")
            << inserted(1, 1) << onSheet(FormulaSite::Kind::Name) << ref(0x24, 5, 0) << "без листа";
        QTest::newRow("name's area from a deleted absolute row")
            << deleted(2, 1) << onSheet(FormulaSite::Kind::Name) << area3d(0x3B, 0, 2, 0xFFFF, 0, Relative)
            << "зависит от этой ячейки";
        QTest::newRow("name's area to an absolute row pushed off")
            << inserted(0, 2) << onSheet(FormulaSite::Kind::Name) << area3d(0x3B, 0, 0xFFFF, 65534, Relative, 0)
            << "зависит от этой ячейки";
        QTest::newRow("relative without anchor") << inserted(1, 1) << cell << ref(0x2C, 1, Relative) << "относительная";
        QTest::newRow("unknown EXTERNSHEET entry") << inserted(1, 1) << cell << ref3d(0x3A, 9, 5) << "EXTERNSHEET";
    }
    void declinedWithReason()
    {
        QFETCH(RowEdit, edit);
        QFETCH(FormulaSite, site);
        QFETCH(QByteArray, rgce);
        QFETCH(QString, reason);
        const QString text = refusal([&] { moveRowReferences(rgce, edit, site, book_.globals); });
        QVERIFY2(text.contains(reason), qPrintable(text));
    }

    // A remembered area's data (PtgExtraMem, after the tokens and the values of the array
    // constants before it) moves as its expression's references move.
    void rememberedAreas_data()
    {
        QTest::addColumn<RowEdit>("edit");
        QTest::addColumn<QByteArray>("rgce");
        QTest::addColumn<QByteArray>("rgcb");
        QTest::addColumn<QByteArray>("rgceAfter");
        QTest::addColumn<QByteArray>("rgcbAfter");
        const QByteArray formula = remembered(Union) + Sum;
        const QByteArray areas = extraMem({{2, 4}});
        QTest::newRow("rows inserted inside")
            << inserted(3, 1) << formula << extraMem({{2, 4}, {2, 4}})
            << remembered(area(0x25, 2, 5, 2) + area(0x25, 2, 5, 4) + char(0x10)) + Sum << extraMem({{2, 5}, {2, 5}});
        QTest::newRow("rows deleted inside")
            << deleted(3, 1) << formula << extraMem({{2, 4}, {2, 4}})
            << remembered(area(0x25, 2, 3, 2) + area(0x25, 2, 3, 4) + char(0x10)) + Sum << extraMem({{2, 3}, {2, 3}});
        // {1,"ab"} before it: a number and a string, then the areas.
        const QByteArray constant = char(0x60) + QByteArray(7, '\0');
        const QByteArray values =
            QByteArray::fromHex("010000") + char(0x01) + QByteArray(8, '\x11') + QByteArray::fromHex("020200006162");
        QTest::newRow("after an array constant")
            << inserted(0, 1) << constant + remembered(area(0x25, 2, 4)) + Sum << values + areas
            << constant + remembered(area(0x25, 3, 5)) + Sum << values + extraMem({{3, 5}});
        QTest::newRow("end pushed off the sheet")
            << inserted(0, 5) << remembered(area(0x25, 99, 65534)) + Sum << extraMem({{99, 65534}})
            << remembered(area(0x25, 104, 65535)) + Sum << extraMem({{104, 65535}});
        QTest::newRow("another sheet's") << inserted(0, 5) << remembered(area3d(0x3B, 1, 2, 4, 2, 2)) + Sum << areas
                                         << remembered(area3d(0x3B, 1, 2, 4, 2, 2)) + Sum << areas;
    }
    void rememberedAreas()
    {
        QFETCH(RowEdit, edit);
        QFETCH(QByteArray, rgce);
        QFETCH(QByteArray, rgcb);
        QFETCH(QByteArray, rgceAfter);
        QFETCH(QByteArray, rgcbAfter);
        QByteArray tokens = rgce, extra = rgcb + "\x07";  // what follows the data stays
        QCOMPARE(moveRowReferences(tokens, extra, edit, onSheet(), book_.globals),
                 rgceAfter != rgce || rgcbAfter != rgcb);
        QCOMPARE(tokens.toHex(' '), rgceAfter.toHex(' '));
        QCOMPARE(extra.toHex(' '), (rgcbAfter + "\x07").toHex(' '));
    }

    void rememberedAreasDeclined_data()
    {
        QTest::addColumn<RowEdit>("edit");
        QTest::addColumn<FormulaSite>("site");
        QTest::addColumn<QByteArray>("rgce");
        QTest::addColumn<QByteArray>("rgcb");
        QTest::addColumn<QString>("reason");
        const FormulaSite cell = onSheet();
        const QByteArray areas = extraMem({{2, 4}, {2, 4}});
        QTest::newRow("an area deleted whole")
            << deleted(2, 3) << cell << remembered(Union) + Sum << areas << "целиком";
        QTest::newRow("an area pushed off whole")
            << inserted(0, 5) << cell << remembered(area(0x25, 65532, 65534)) + Sum << extraMem({{65532, 65534}})
            << "целиком";
        QTest::newRow("this sheet and another")
            << inserted(0, 1) << cell << remembered(area(0x25, 2, 4) + area3d(0x3B, 1, 2, 4) + char(0x10)) + Sum
            << areas << "и на другие";
        QTest::newRow("a name's relative rows") << inserted(0, 1) << onSheet(FormulaSite::Kind::Name)
                                                << remembered(area3d(0x3B, 0, 2, 4, Relative, Relative)) + Sum
                                                << extraMem({{2, 4}}) << "отсчитаны от ячейки";
        QTest::newRow("data cut off") << inserted(0, 1) << cell << remembered(Union) + Sum << areas.first(10)
                                      << "обрываются";
    }
    void rememberedAreasDeclined()
    {
        QFETCH(RowEdit, edit);
        QFETCH(FormulaSite, site);
        QFETCH(QByteArray, rgce);
        QFETCH(QByteArray, rgcb);
        QFETCH(QString, reason);
        const QString text = refusal([&] { moveRowReferences(rgce, rgcb, edit, site, book_.globals); });
        QVERIFY2(text.contains(reason), qPrintable(text));
    }

    // A shared formula's relative tokens become the cell's own: one row up and one column right
    // of C6 is D5; absolute parts stay.
    void sharedFormulaOfACell()
    {
        const QByteArray shared =
            ref(0x2C, 0xFFFF, Relative | 1) + char(0x2D) + u16(3) + u16(0) + u16(0) + u16(0x8000) + "\x03";
        const QByteArray cell = sharedFormulaAt(shared, 5, 2, QStringLiteral("ячейка C6"));
        QCOMPARE(
            cell.toHex(' '),
            (ref(0x24, 4, Relative | 3) + char(0x25) + u16(3) + u16(5) + u16(0) + u16(0x8000) + "\x03").toHex(' '));
    }
};

QTEST_GUILESS_MAIN(TestFormulaRows)
#include "test_formula_rows.moc"
