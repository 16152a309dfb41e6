// A new workbook written by our engine (Workbook::blank and the sheet's view, filter and page
// settings), read by xlrd, LibreOffice and Gnumeric.
#include "xls/sheet_model.h"
#include "xls/workbook_file.h"
#include "xls_test_support.h"

#include <QRegularExpression>
#include <QTemporaryDir>

using namespace kpi::xls;
using namespace xls_test;

namespace {

struct Reading {
    QJsonObject book;  // xls_dump.py's output
    QString complaints;  // what xlrd wrote to standard error
};

// xlrd's reading of the file (tests/support/xls_dump.py), with what it complained of.
Reading xlrdReading(const QString& path)
{
    const kpi::test::Run r = kpi::test::run(QStringLiteral(KPI_PYTHON3), {QStringLiteral(KPI_XLS_DUMP), path});
    if (r.exitCode != 0) qWarning().noquote() << "xls_dump.py:" << r.err;
    return {QJsonDocument::fromJson(r.out.toUtf8()).object(), r.err};
}

// The workbook as LibreOffice reads it, saved as flat OpenDocument XML.
QString officeXml(const QString& path, const QString& folder)
{
    const kpi::test::Run r = kpi::test::run(QStringLiteral("soffice"), {
        QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--nolockcheck"),
        QStringLiteral("-env:UserInstallation=file://") + folder + QStringLiteral("/profile"),
        QStringLiteral("--convert-to"), QStringLiteral("fods"), QStringLiteral("--outdir"), folder, path});
    if (r.exitCode != 0) qWarning().noquote() << "soffice:" << r.err;
    return QString::fromUtf8(readFile(folder + u'/' + QFileInfo(path).completeBaseName() + QStringLiteral(".fods")));
}

struct GnumericReading {
    QString xml;         // its own file format
    QString complaints;  // what ssconvert wrote to standard error
};

GnumericReading gnumericReading(const QString& path, const QString& folder)
{
    const QString out = folder + QStringLiteral("/gnumeric.gnumeric");
    const kpi::test::Run r = kpi::test::run(QStringLiteral("ssconvert"), {path, out});
    if (r.exitCode != 0) qWarning().noquote() << "ssconvert:" << r.err;
    return {kpi::test::run(QStringLiteral("zcat"), {out}).out, r.err};
}

QString write(EditableWorkbookFile& file, const QString& path)
{
    if (!writeFile(path, file.write())) qWarning() << "cannot write" << path;
    return path;
}

}  // namespace

class TestNewWorkbook : public QObject {
    Q_OBJECT

private slots:
    // The blank workbook: one empty sheet, A1 active, nothing frozen, filtered or named; every
    // reader takes it without a word.
    void blankReadByEveryReader()
    {
        QTemporaryDir dir;
        EditableWorkbookFile file = EditableWorkbookFile::blank(QStringLiteral("Лист1"));
        const QString path = write(file, dir.filePath(QStringLiteral("blank.xls")));

        const Reading xlrd = xlrdReading(path);
        QCOMPARE(xlrd.complaints, QString());
        QCOMPARE(xlrd.book[u"active_sheet"].toInt(-1), 0);
        QCOMPARE(xlrd.book[u"names"].toArray().size(), 0);
        const QJsonArray sheets = xlrd.book[u"sheets"].toArray();
        QCOMPARE(sheets.size(), 1);
        const QJsonObject sheet = sheets[0].toObject();
        QCOMPARE(sheet[u"name"].toString(), QStringLiteral("Лист1"));
        QCOMPARE(sheet[u"cells"].toObject().size(), 0);
        QCOMPARE(sheet[u"active_cell"].toString(), QStringLiteral("A1"));
        QVERIFY(sheet[u"selected"].toBool());
        QVERIFY(!sheet[u"frozen"].toBool());
        QVERIFY(sheet[u"autofilter_buttons"].isNull());

        const QString office = officeXml(path, dir.filePath(QStringLiteral("office")));
        QVERIFY2(office.contains(QStringLiteral("<table:table table:name=\"Лист1\"")), qPrintable(office.left(2000)));
        QCOMPARE(office.count(QStringLiteral("<table:table ")), 1);

        const GnumericReading gnumeric = gnumericReading(path, dir.path());
        QCOMPARE(gnumeric.complaints, QString());
        QVERIFY2(gnumeric.xml.contains(QStringLiteral("<gnm:Name>Лист1</gnm:Name>")), qPrintable(gnumeric.xml.left(2000)));
    }

    void renameRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty") << QString() << QStringLiteral("пустым");
        QTest::newRow("32 characters") << QString(32, u'Я') << QStringLiteral("длиннее 31");
        for (QChar c : QStringLiteral("[]:*?/\\"))
            QTest::newRow(qPrintable(QStringLiteral("holds %1").arg(c))) << QStringLiteral("Лист%1").arg(c) << QStringLiteral("знак «%1»").arg(c);
        QTest::newRow("apostrophe first") << QStringLiteral("'2026") << QStringLiteral("апострофом");
        QTest::newRow("apostrophe last") << QStringLiteral("2026'") << QStringLiteral("апострофом");
    }

    // What Excel refuses as a sheet's name is refused, by the new workbook and by a rename,
    // and the workbook keeps its name.
    void renameRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QVERIFY2(refusal([&] { Workbook::blank(name); }).contains(reason), qPrintable(refusal([&] { Workbook::blank(name); })));
        Workbook book = Workbook::blank(QStringLiteral("Лист1"));
        const QString text = refusal([&] { book.renameSheet(0, name); });
        QVERIFY2(text.contains(reason), qPrintable(text));
        QCOMPARE(book.globals().sheets()[0].name, QStringLiteral("Лист1"));
    }

    // A name another sheet has, in any letter case, is refused; so is a sheet that is not there.
    void renameRefusesAnotherSheetsName()
    {
        EditableWorkbookFile file = EditableWorkbookFile::read(readFile(fixture(QStringLiteral("lo_sheets.xls"))));
        Workbook& book = file.workbook;
        QVERIFY(book.globals().sheets().size() >= 2);
        const QString second = book.globals().sheets()[1].name;
        QVERIFY2(refusal([&] { book.renameSheet(0, second.toUpper()); }).contains(QStringLiteral("уже есть")),
                 qPrintable(refusal([&] { book.renameSheet(0, second.toUpper()); })));
        QVERIFY(refusal([&] { book.renameSheet(7, QStringLiteral("Новый")); }).contains(QStringLiteral("нет листа 8")));
        book.renameSheet(1, second.toUpper());  // its own name in another case
        QCOMPARE(book.globals().sheets()[1].name, second.toUpper());
    }

    // A Cyrillic name of 31 characters, read back by every reader; the other sheets keep theirs.
    void renamedSheetReadByEveryReader()
    {
        QTemporaryDir dir;
        const QString name = QStringLiteral("Формуляр по КПЭ доставки 2026г");  // 30
        const QString longest = name + u'.';
        EditableWorkbookFile file = EditableWorkbookFile::read(readFile(fixture(QStringLiteral("lo_sheets.xls"))));
        const QString other = file.workbook.globals().sheets()[1].name;
        file.workbook.renameSheet(0, longest);
        const QString path = write(file, dir.filePath(QStringLiteral("renamed.xls")));
        const Reading xlrd = xlrdReading(path);
        QCOMPARE(xlrd.book[u"sheets"].toArray()[0].toObject()[u"name"].toString(), longest);
        QCOMPARE(xlrd.book[u"sheets"].toArray()[1].toObject()[u"name"].toString(), other);
        QVERIFY(officeXml(path, dir.filePath(QStringLiteral("office"))).contains(QStringLiteral("table:name=\"%1\"").arg(longest)));
        QVERIFY(gnumericReading(path, dir.path()).xml.contains(QStringLiteral("<gnm:Name>%1</gnm:Name>").arg(longest)));
    }
};

QTEST_GUILESS_MAIN(TestNewWorkbook)
#include "test_new_workbook.moc"
