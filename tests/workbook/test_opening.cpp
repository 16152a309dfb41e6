// What the private LibreOffice is given to open and what its failures tell. Only a sound Excel
// 97-2003 workbook is opened: a file that is something else under an .xls name, a cut or damaged
// workbook (even where LibreOffice itself says nothing) and one protected by a password are
// refused with error 1004 that says what the file is, and are left byte for byte as they were.
// A failed save tells its reason in plain words. No message shows LibreOffice's internals.
#include "file_snapshot.h"
#include "office/start_application.h"
#include "office_test_support.h"

#include "common/error.h"
#include "workbook/spreadsheet.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kpi::workbook;
using kpi::test::FileSnapshot;
using kpi::test::FolderSnapshot;

namespace {

constexpr int Rows = 100, Columns = 57;

// What LibreOffice's messages carry that is no business of our users: places in its sources,
// its classes, its error codes.
const QRegularExpression Internals(QStringLiteral("\\.cxx|\\.hxx|::|0x[0-9a-fA-F]+\\(|Error Area|Sfx|URP"));

enum class Damage { None, FlipXfs, FlipStringTable, FlipCellsWarned, FlipCellsSilent, CutInHalf, CutShort };

// 200 bytes flipped at a place of the workbook's records, as LibreOffice 7.4 writes the sound
// workbook (measured): a stream offset in the globals' cell formats, in the string table, and
// among the first rows' cells (LibreOffice warns) and further down, from a record's header on
// (it drops rows without a word).
QByteArray damaged(QByteArray bytes, Damage damage)
{
    // The Workbook stream starts with the globals' BOF: BIFF8, workbook globals.
    const qsizetype stream = bytes.indexOf(QByteArray("\x09\x08\x10\x00\x00\x06\x05\x00", 8));
    const auto flip = [&](qsizetype at) {
        if (stream < 0) return QByteArray();
        for (qsizetype i = stream + at; i < stream + at + 200; ++i) bytes[i] = char(~bytes[i]);
        return bytes;
    };
    switch (damage) {
    case Damage::None: return bytes;
    case Damage::FlipXfs: return flip(512);
    case Damage::FlipStringTable: return flip(1536);
    case Damage::FlipCellsWarned: return flip(4608);
    case Damage::FlipCellsSilent: {
        // From the header of the first record at or after stream offset 9216 on: 200 bytes
        // inside one record's values would only change numbers, which no reader can tell.
        qsizetype at = 0;
        while (stream >= 0 && at < 9216 && stream + at + 4 <= bytes.size())
            at += 4 + qsizetype(quint8(bytes[stream + at + 2])) + 256 * qsizetype(quint8(bytes[stream + at + 3]));
        return flip(at);
    }
    case Damage::CutInHalf: return bytes.left(bytes.size() / 2);
    case Damage::CutShort: return bytes.left(3000);
    }
    return bytes;
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

}  // namespace

Q_DECLARE_METATYPE(Damage)

class TestOpening : public QObject {
    Q_OBJECT

    kpi::test::OfficeSandbox sandbox;
    QTemporaryDir dir;
    std::unique_ptr<Application> app;
    QString sound;

    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    // The error f throws; number 0 when it throws none.
    template <class F>
    static kpi::Error failureOf(F&& f)
    {
        try {
            f();
        } catch (const kpi::Error& e) {
            return e;
        }
        return kpi::Error(0, {});
    }

    // The sound workbook still opens: the application works after a refusal.
    void checkStillWorks()
    {
        auto book = app->open(sound);
        QCOMPARE(book->firstSheet().cell(1, 1).text, QStringLiteral("Заголовок 1"));
        QCOMPARE(book->firstSheet().lastUsedRow(), Rows);
        book->close();
    }

private slots:
    // A workbook of 100 rows of 57 columns on a sheet "Лист": two rows of texts, then numbers.
    void initTestCase()
    {
        app = startApplication();
        sound = path("sound.xls");
        auto book = app->addWorkbook();
        Sheet& sheet = book->firstSheet();
        sheet.setName(QStringLiteral("Лист"));
        std::vector<std::vector<Cell>> rows;
        for (int r = 1; r <= Rows; ++r) {
            std::vector<Cell> line;
            for (int c = 1; c <= Columns; ++c)
                line.push_back(r <= 2 ? Cell::str(QStringLiteral("Заголовок %1").arg(c)) : Cell::num(r * 100 + c));
            rows.push_back(line);
        }
        sheet.setBlock(1, 1, rows);
        book->saveAs(sound);
        book->close();
        checkStillWorks();
    }
    void cleanupTestCase()
    {
        app->quit();
        QCOMPARE(sandbox.leftovers(), QStringList());
    }

    void refusedFiles_data()
    {
        QTest::addColumn<QString>("filter");  // LibreOffice stores the sound workbook so first
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("text");  // instead of a workbook
        QTest::addColumn<Damage>("damage");
        QTest::addColumn<QString>("reason");
        const QString xls = QStringLiteral("MS Excel 97");
        QTest::newRow("an .xlsx under an .xls name") << "Calc MS Excel 2007 XML"
                                                     << "" << QByteArray() << Damage::None << "Excel 2007";
        QTest::newRow("an .ods under an .xls name") << "calc8"
                                                    << "" << QByteArray() << Damage::None << "OpenDocument";
        QTest::newRow("a text file") << ""
                                     << "" << QByteArray("Дата;Бензовоз\n20.12.2026;Т-1\n") << Damage::None
                                     << "текстовый файл";
        QTest::newRow("cut in half") << xls << "" << QByteArray() << Damage::CutInHalf << "повреждена";
        QTest::newRow("cut after 3000 bytes") << xls << "" << QByteArray() << Damage::CutShort << "повреждена";
        QTest::newRow("cell formats flipped (an empty Sheet1 to LibreOffice)")
            << xls << "" << QByteArray() << Damage::FlipXfs << "повреждена";
        QTest::newRow("string table flipped (rows dropped without a word)")
            << xls << "" << QByteArray() << Damage::FlipStringTable << "повреждена";
        QTest::newRow("cells flipped (LibreOffice warns)")
            << xls << "" << QByteArray() << Damage::FlipCellsWarned << "повреждена";
        QTest::newRow("cells flipped (rows dropped without a word)")
            << xls << "" << QByteArray() << Damage::FlipCellsSilent << "повреждена";
        QTest::newRow("protected by a password") << xls << "секрет" << QByteArray() << Damage::None << "паролем";
    }
    void refusedFiles()
    {
        QFETCH(QString, filter);
        QFETCH(QString, password);
        QFETCH(QByteArray, text);
        QFETCH(Damage, damage);
        QFETCH(QString, reason);
        QTemporaryDir folder(path("case-XXXXXX"));
        const QString file = folder.filePath("Формуляр по КПЭ доставки.xls");
        if (filter.isEmpty()) {
            write(file, text);
        } else {
            kpi::test::storeThroughOffice(sound, file, filter, password);
            const QByteArray bytes = damaged(FileSnapshot(file).bytes(), damage);
            QVERIFY(!bytes.isEmpty());
            write(file, bytes);
        }
        const FolderSnapshot before(folder.path());

        const kpi::Error e = failureOf([&] { app->open(file); });
        qInfo("%d: %s", e.number(), qPrintable(e.text()));
        QCOMPARE(e.number(), kpi::err::SpreadsheetFailure);
        QVERIFY2(e.text().startsWith("Не удалось открыть книгу «" + file + "»: "), qPrintable(e.text()));
        QVERIFY2(e.text().contains(reason), qPrintable(e.text()));
        QVERIFY2(!e.text().contains(Internals), qPrintable(e.text()));
        // A damaged workbook is no text file, whatever LibreOffice's detection takes it for.
        QVERIFY2(!text.isEmpty() || !e.text().contains("текстов"), qPrintable(e.text()));
        QVERIFY2(before.unchanged(), qPrintable(before.changes()));
        checkStillWorks();
    }

    // No file under the name: told for what it is, never opened (opening the FIFO would wait
    // for a writer, reading /dev/zero never end).
    void noFile_data()
    {
        QTest::addColumn<QString>("kind");  // "fifo", "folder", or the path a link names
        QTest::addColumn<QString>("told");
        QTest::newRow("a FIFO") << "fifo"
                                << "именованный канал (FIFO)";
        QTest::newRow("a folder") << "folder"
                                  << "папка";
        QTest::newRow("a link to /dev/zero") << "/dev/zero"
                                             << "ссылка на устройство «/dev/zero»";
    }
    void noFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, told);
        QTemporaryDir folder(path("case-XXXXXX"));
        const QString file = folder.filePath("Формуляр по КПЭ доставки.xls");
        const QByteArray name = QFile::encodeName(file);
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(file));
        else
            QCOMPARE(::symlink(QFile::encodeName(kind).constData(), name.constData()), 0);

        const kpi::Error e = failureOf([&] { app->open(file); });
        QCOMPARE(e.number(), kpi::err::SpreadsheetFailure);
        QCOMPARE(e.text(), QStringLiteral("Не удалось открыть книгу «%1»: это не файл, а %2.").arg(file, told));
        checkStillWorks();
    }

    // Saving where it cannot be done: the reason in plain words, no file left behind.
    void saveFailures_data()
    {
        QTest::addColumn<QString>("mountOptions");  // a tmpfs for the folder; empty: none
        QTest::addColumn<QString>("reason");
        QTest::newRow("a read-only file system") << "ro,size=1m"
                                                 << "нет доступа к файлу";
        QTest::newRow("a full disk") << "size=64k"
                                     << "на диске нет места";
        QTest::newRow("a folder that is a file") << ""
                                                 << "папка не найдена";
    }
    void saveFailures()
    {
        QFETCH(QString, mountOptions);
        QFETCH(QString, reason);
        QTemporaryDir folder(path("save-XXXXXX"));
        QString target = folder.filePath("книга.xls");
        if (mountOptions.isEmpty()) {
            write(folder.filePath("файл"), "не папка");
            target = folder.filePath("файл/книга.xls");
        } else if (::mount("kpi-test", QFile::encodeName(folder.path()).constData(), "tmpfs", 0,
                           mountOptions.toLatin1().constData()) != 0) {
            QSKIP("no tmpfs mount here (the test runs as root)");
        }
        const auto unmount = qScopeGuard([&] {
            if (!mountOptions.isEmpty()) ::umount2(QFile::encodeName(folder.path()).constData(), MNT_DETACH);
        });
        // Far more than the full disk holds.
        auto book = app->open(sound);
        std::vector<std::vector<Cell>> rows(3000, std::vector<Cell>(Columns, Cell::num(1.5)));
        book->firstSheet().setBlock(Rows + 1, 1, rows);

        const kpi::Error e = failureOf([&] { book->saveAs(target); });
        qInfo("%d: %s", e.number(), qPrintable(e.text()));
        QCOMPARE(e.number(), kpi::err::SpreadsheetFailure);
        QCOMPARE(e.text(), QStringLiteral("Не удалось сохранить книгу «%1»: %2.").arg(target, reason));
        QVERIFY(!QFile::exists(target));
        book->close();
    }
};

QTEST_GUILESS_MAIN(TestOpening)
#include "test_opening.moc"
