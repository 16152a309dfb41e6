// The folder-list reader: items, code pages, and which file of the SYSTEM folder is the list.
#include "app/folder_list.h"
#include "common/error.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

using kpi::app::decodeListText;
using kpi::app::firstListFile;
using kpi::app::parseFolderList;
using kpi::app::readFolderList;

// Qt Test runs each slot once for every row of the _data slot that shares its name. The rows go
// from pure text, through bytes, to files in temporary folders.
class TestFolderList : public QObject {
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("items");

        // Text without a single character gives no items at all, unlike a lone line break further
        // down, which gives one empty item.
        QTest::newRow("empty file") << "" << QStringList{};
        QTest::newRow("one line without a line break") << "C:\\KPI" << QStringList{"C:\\KPI"};
        QTest::newRow("the final line break adds nothing") << "C:\\KPI\n" << QStringList{"C:\\KPI"};
        // CR LF counts as one line end. Taken as two, it would put an empty item between the
        // folders.
        QTest::newRow("CR LF lines") << "C:\\A\r\nD:\\B\r\n" << QStringList{"C:\\A", "D:\\B"};
        QTest::newRow("CR alone ends a line") << "C:\\A\rD:\\B" << QStringList{"C:\\A", "D:\\B"};
        QTest::newRow("an empty line is an empty item") << "A\n\nB\n" << QStringList{"A", "", "B"};
        QTest::newRow("empty CR LF line") << "A\r\n\r\nB\r\n" << QStringList{"A", "", "B"};
        // A line break ends a line and does not begin another, so this is one empty line and not
        // two.
        QTest::newRow("a file of one line break") << "\n" << QStringList{""};
        // The first break ends "A" and the second ends an empty line, hence two items.
        QTest::newRow("an empty last line") << "A\n\n" << QStringList{"A", ""};
        // The blank after the comma goes too: the second item is "КПЭ" and not " КПЭ".
        QTest::newRow("unquoted comma splits") << "C:\\Отчёты, КПЭ\n" << QStringList{"C:\\Отчёты", "КПЭ"};
        QTest::newRow("leading blanks and tabs skipped") << "  \tC:\\A,\t D:\\B" << QStringList{"C:\\A", "D:\\B"};
        // Only blanks in front of an item are dropped; those before the comma belong to it.
        QTest::newRow("trailing blanks kept") << "C:\\A  ,B" << QStringList{"C:\\A  ", "B"};
        QTest::newRow("quoted item keeps its comma") << "\"C:\\Отчёты, КПЭ\"\r\n\"D:\\X\"\r\n"
                                                     << QStringList{"C:\\Отчёты, КПЭ", "D:\\X"};
        QTest::newRow("quoted items on one line") << "\"A,1\",\"B,2\"" << QStringList{"A,1", "B,2"};
        // The blanks outside the quotes are skipped, the ones inside are kept.
        QTest::newRow("leading blanks before a quote") << "   \" A \"" << QStringList{" A "};
        // After the closing quote everything up to the next comma is ignored, here "xyz".
        QTest::newRow("text after the closing quote dropped") << "\"A\"xyz,B" << QStringList{"A", "B"};
        QTest::newRow("quoted empty item") << "\"\"\nB" << QStringList{"", "B"};
        // Inside the open quote the comma is still text, so the first line gives one item, "A,B".
        QTest::newRow("unclosed quote ends at the line end") << "\"A,B\nC" << QStringList{"A,B", "C"};
        // The first line ends the open quote. The second starts with B, so the quote after it is
        // an ordinary character and stays in the item.
        QTest::newRow("a quote never spans lines") << "\"A\r\nB\"\r\nC" << QStringList{"A", "B\"", "C"};
        // The line end closes an item even when nothing stands between it and the comma.
        QTest::newRow("comma at a line end gives an empty item") << "A,\nB" << QStringList{"A", "", "B"};
        QTest::newRow("two commas") << "A,,B" << QStringList{"A", "", "B"};
        // Items are read until the text's end: a comma that ends it adds nothing.
        QTest::newRow("comma at the end of the file") << "A," << QStringList{"A"};
        QTest::newRow("a file of one comma") << "," << QStringList{""};
        // The first comma ends "A", the second ends an empty item, and nothing is left to read
        // after it.
        QTest::newRow("two commas at the end of the file") << "A,," << QStringList{"A", ""};
        QTest::newRow("quoted item and a comma at the end") << "\"A,1\"," << QStringList{"A,1"};
        // Unlike "A," alone, there is still a line break to read after the comma, and it ends an
        // empty item.
        QTest::newRow("comma before the final line break") << "A,\n" << QStringList{"A", ""};
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, items);
        QCOMPARE(parseFolderList(text), items);
    }

    void decode_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");

        const QString cyrillic = QStringLiteral("D:\\Формуляр КПЭ ёЁ");
        // This encoder is looked up by name and may not be available in a given Qt build, so it is
        // checked before it is used.
        QStringEncoder cp1251("windows-1251");
        QVERIFY(cp1251.isValid());
        // The line ends come through decoding untouched; splitting into lines is left to the
        // parser.
        QTest::newRow("ASCII") << QByteArray("C:\\KPI\r\n") << QStringLiteral("C:\\KPI\r\n");
        QTest::newRow("UTF-8") << cyrillic.toUtf8() << cyrillic;
        // The mark itself must not show up as a character at the start of the text.
        QTest::newRow("UTF-8 with a byte order mark") << QByteArray("\xEF\xBB\xBF") + cyrillic.toUtf8() << cyrillic;
        // These bytes are not valid UTF-8: the first letter, D4, needs a continuation byte after
        // it, but EE follows.
        QTest::newRow("windows-1251") << QByteArray(cp1251(cyrillic)) << cyrillic;
        // WriteBom makes the encoders put the byte order mark in front, which is what tells the
        // two byte orders apart.
        QStringEncoder utf16le(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
        QStringEncoder utf16be(QStringEncoder::Utf16BE, QStringEncoder::Flag::WriteBom);
        QTest::newRow("UTF-16 LE with a byte order mark") << QByteArray(utf16le(cyrillic)) << cyrillic;
        QTest::newRow("UTF-16 BE with a byte order mark") << QByteArray(utf16be(cyrillic)) << cyrillic;
        // One byte of 1251 text in an otherwise UTF-8 file: the whole file is 1251.
        QTest::newRow("mixed bytes are 1251")
            << QByteArray("\xC0 ") + QStringLiteral("Я").toUtf8() << QStringLiteral("А \u0420\u0407");  // D0 AF: "РЇ"
    }
    void decode()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(decodeListText(bytes), text);
    }

    void firstFile_data()
    {
        QTest::addColumn<QStringList>("files");  // a trailing "/" makes a folder
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("chosen");

        // Both ends of the name have to fit: the first file has another code, the third has
        // neither the code nor the ending.
        QTest::newRow("prefix and suffix") << QStringList{"01kpi.txt", "02kpi.txt", "01kpi.doc"} << "02"
                                           << "02kpi.txt";
        // The files are created out of order, so the order of creation does not give the expected
        // answer.
        QTest::newRow("first in name order") << QStringList{"01c.txt", "01a.txt", "01b.txt"} << "01"
                                             << "01a.txt";
        // Every name starts with an empty code, which leaves only the ending to choose by.
        QTest::newRow("empty code takes any .txt") << QStringList{"notes.doc", "zzz.txt", "aaa.txt"} << ""
                                                   << "aaa.txt";
        // Nothing needs to stand between the code and ".txt".
        QTest::newRow("the code alone is a name") << QStringList{"URM.txt"} << "URM"
                                                  << "URM.txt";
        // The case is ignored in the code and in the ending alike.
        QTest::newRow("letter case ignored") << QStringList{"urm1.TXT"} << "URM"
                                             << "urm1.TXT";
        // Ignoring case has to work beyond ASCII: "склад" finds "Склад1.txt".
        QTest::newRow("Cyrillic code") << QStringList{"Склад1.txt"} << "склад"
                                       << "Склад1.txt";
        // One name fails on the code and the other on its ending; the answer is then an empty
        // string.
        QTest::newRow("no match") << QStringList{"02kpi.txt", "01kpi.txt.bak"} << "01"
                                  << "";
        QTest::newRow("hidden files not seen") << QStringList{".01kpi.txt", "01z.txt"} << ""
                                               << "01z.txt";
        QTest::newRow("hidden file with the code not seen") << QStringList{".01kpi.txt"} << ".01"
                                                            << "";
        // The folder fits the code and comes first by name, yet the file after it is chosen.
        QTest::newRow("folders not seen") << QStringList{"01a.txt/", "01b.txt"} << "01"
                                          << "01b.txt";
        // Read as a wildcard, "*" would match both files.
        QTest::newRow("the code is no pattern") << QStringList{"01.txt", "0?.txt"} << "*"
                                                << "";
        // The question mark stands for itself, so "0a.txt" does not fit.
        QTest::newRow("pattern characters as text") << QStringList{"0a.txt", "0?.txt"} << "0?"
                                                    << "0?.txt";
        QTest::newRow("a path in the code finds nothing") << QStringList{"sub/", "x.txt"} << "../"
                                                          << "";
    }
    void firstFile()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, code);
        QFETCH(QString, chosen);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const QString& name : files) {
            if (name.endsWith(u'/')) {
                // The trailing slash only marks a folder in the test data and is cut off before
                // the folder is made.
                QVERIFY(QDir(dir.path()).mkdir(name.chopped(1)));
                continue;
            }
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("X\n");
        }
        QCOMPARE(firstListFile(dir.path(), code), chosen);
    }

    void firstFileInMissingFolder()
    {
        QTemporaryDir dir;
        // SYSTEM is never created; a missing folder gives an empty name and no exception.
        QCOMPARE(firstListFile(dir.filePath("SYSTEM"), QString()), QString());
    }

    void readsFile()
    {
        QTemporaryDir dir;
        QFile f(dir.filePath("01.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QStringEncoder cp1251("windows-1251");
        // One file takes decoding and parsing together: 1251 bytes, a comma inside quotes and an
        // empty line.
        f.write(cp1251(QStringLiteral("\"C:\\Отчёты, КПЭ\"\r\n\r\nD:\\Формуляры\r\n")));
        // Closing flushes the buffered bytes, so the reader finds the whole file.
        f.close();
        // The extra parentheses keep the commas of the list from splitting the macro's arguments.
        QCOMPARE(readFolderList(f.fileName()), (QStringList{"C:\\Отчёты, КПЭ", "", "D:\\Формуляры"}));
    }

    void readFailures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("number");
        QTest::newRow("missing") << "missing" << kpi::err::FileNotFound;
        QTest::newRow("a folder") << "folder" << kpi::err::PathFileAccess;
        QTest::newRow("no permission") << "denied" << kpi::err::PermissionDenied;
    }
    void readFailures()
    {
        QFETCH(QString, kind);
        QFETCH(int, number);
        QTemporaryDir dir;
        const QString path = dir.filePath("01.txt");
        // The kind "missing" matches neither branch, so the path stays without a file.
        if (kind == "folder") {
            QVERIFY(QDir(dir.path()).mkdir("01.txt"));
        } else if (kind == "denied") {
            // Permission bits do not stop root from reading, so the expected error would never
            // come.
            if (geteuid() == 0) QSKIP("root reads every file");
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            // Permissions are taken away only after the file has been created and closed.
            QVERIFY(f.setPermissions({}));
        }
        try {
            readFolderList(path);
            // Reached only when nothing was thrown; it fails the row and returns.
            QFAIL("no error");
        } catch (const kpi::Error& e) {
            QCOMPARE(e.number(), number);
            // The message must say that the list of folders was being read; on failure the actual
            // text is printed.
            QVERIFY2(e.text().contains(QStringLiteral("списка папок")), qPrintable(e.text()));
        }
    }
};

QTEST_GUILESS_MAIN(TestFolderList)
#include "test_folder_list.moc"
