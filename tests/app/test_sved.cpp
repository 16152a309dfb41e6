// The main window: its layout, start-up against real database files, and the keys and clicks
// of the idle window. Under the offscreen platform.
#include "app/failure.h"
#include "app/qt_messages.h"
#include "app/sved.h"
#include "common/error.h"
#include "common/version.h"
#include "jetwriter/jetwriter.h"
#include "scripted_messages.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <optional>

using kpi::app::Sved;
using kpi::test::ScriptedMessages;
using kpi::test::ShownBox;

namespace {

// One row of NAST: the setting and its value (nullopt: Null).
struct Setting {
    QString param;
    std::optional<QString> value;
};
using Settings = QList<Setting>;
using Files = QMap<QString, QByteArray>;  // SYSTEM folder: file name -> contents

// The text expected when load() finds no database file; startUpFailures() compares the box with it
// in its rows with number 0.
const QString Missing = QStringLiteral("База данных программы 'Торвелия' не найдена!");

// A program installation in a temporary folder: <root>/Tools1 is the program's folder,
// <root>/DATA/baza.mdb the database, <root>/SYSTEM the folder lists.
struct Installation {
    // Removes the whole tree when the Installation is destroyed, so the tests share no files.
    QTemporaryDir dir;
    QString root() const { return dir.path(); }
    // This folder is never created: Sved gets only its path, from which it has to work out the
    // root.
    QString programDir() const { return dir.filePath("Tools1"); }

    void writeDatabase(const std::vector<kpi::jet::TableSpec>& tables, kpi::jet::Format format = kpi::jet::Format::Jet4)
    {
        // The writer is given a path inside DATA, so the folder has to exist first.
        QDir(root()).mkpath("DATA");
        kpi::jet::writeDatabase(dir.filePath("DATA/baza.mdb"), tables, format);
    }
    void writeSettings(const Settings& settings, kpi::jet::Format format = kpi::jet::Format::Jet4)
    {
        kpi::jet::TableSpec nast{
            "NAST", {{"Param", kpi::jet::ColumnType::Text, 50}, {"Znach", kpi::jet::ColumnType::Text, 255}}, {}};
        // A nullopt becomes a default-made Field, which stands for Null, while a string is written
        // as text even when it is empty. The start-up rows depend on this difference.
        for (const Setting& s : settings)
            nast.rows.push_back({s.param, s.value ? kpi::jet::Field(*s.value) : kpi::jet::Field()});
        writeDatabase({nast}, format);
    }
    void writeFiles(const Files& files)
    {
        QDir(root()).mkpath("SYSTEM");
        for (auto it = files.begin(); it != files.end(); ++it) {
            QFile f(dir.filePath("SYSTEM/" + it.key()));
            // A failed QVERIFY returns from this function alone; the failure is recorded, but the
            // caller goes on.
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(it.value());
        }
    }
};

// The window of an installation with these settings and folder lists, loaded as at start-up.
struct LoadedWindow {
    // The order of these members matters: window is built from inst and messages, so both must be
    // declared before it, and they are then also destroyed after it.
    Installation inst;
    ScriptedMessages messages;
    // Built before the database is written, because members are initialised ahead of the
    // constructor's body. This works as long as the files are read in load() and not in Sved's
    // constructor.
    Sved window{inst.programDir(), messages};
    bool loaded = false;

    explicit LoadedWindow(const Settings& settings, const Files& files = {},
                          kpi::jet::Format format = kpi::jet::Format::Jet4)
    {
        inst.writeSettings(settings, format);
        // Without files the SYSTEM folder does not exist at all, so those rows also cover an
        // installation that has no such folder.
        if (!files.isEmpty()) inst.writeFiles(files);
        // Kept in a field because a constructor returns nothing; the tests check it before they
        // use the window.
        loaded = window.load();
    }
};

// Finds a child by its object name and its type. A missing one stops the test program through
// qFatal, so callers can use the result without a null check.
template <class T>
T* control(Sved& window, const char* name)
{
    T* c = window.findChild<T*>(QString::fromLatin1(name));
    if (!c) qFatal("no control %s", name);
    return c;
}

// The cursor the application shows over its windows: the override's shape, or -1 without one.
int cursorShape()
{
    // overrideCursor() is null when no override is set. Qt::ArrowCursor is 0, so "no override"
    // needs a value outside the shapes, here -1.
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor ? int(cursor->shape()) : -1;
}

// What the window looks like on the screen (its backing store), and what it would look like
// painted now.
QImage onScreen(QWidget& window)
{
    // Both helpers convert to the same format, so that comparing two images compares their pixels
    // and not how they are stored.
    return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}
QImage paintedNow(QWidget& window)
{
    // grab() renders the widget anew, so it shows the current state even if the screen has not
    // been updated yet. paintedDuringRun() compares it with onScreen() to find changes that are
    // still unpainted.
    return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QByteArray cp1251(const QString& text)
{
    // Gives the bytes of a list file saved in the old Windows code page. Other rows hold Cyrillic
    // text straight from the source's literals, so the reader has to cope with both encodings.
    QStringEncoder encoder("windows-1251");
    return encoder(text);
}

}  // namespace

// Makes the aliases usable as test data columns. The macro takes a single argument, so the comma
// inside QMap<QString, QByteArray> has to stay behind the name Files.
Q_DECLARE_METATYPE(Settings)
Q_DECLARE_METATYPE(Files)

class TestSved : public QObject {
    Q_OBJECT

private slots:
    void layout_data();
    void layout();
    void window();
    void tabOrder_data();
    void tabOrder();

    void startUp_data();
    void startUp();
    void startUpFromJet3_data();
    void startUpFromJet3();
    void startUpFromAWindowsCopy();
    void startUpFailures_data();
    void startUpFailures();

    void pickEntry_data();
    void pickEntry();
    void typingStaysInCombo_data();
    void typingStaysInCombo();
    void keys_data();
    void keys();
    void runFailureEndsProgram();
    void waitCursorDuringRun_data();
    void waitCursorDuringRun();
    void paintedDuringRun_data();
    void paintedDuringRun();
    void eventsDuringRun_data();
    void eventsDuringRun();
    void lockedWindowIgnoresKeys();
    void windowManagerCloseIsExit();
    void runWindowInterface();

private:
    // A window started on this installation and shown, waiting for the keyboard.
    void showActive(Sved& window);
};

void TestSved::showActive(Sved& window)
{
    window.show();
    // Keys are sent to QApplication::focusWidget(), which is null until a window of the program is
    // active. A timeout here is recorded as a failure but returns from showActive() alone.
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

void TestSved::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");  // at 96 dpi: 15 twips a pixel
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("visible");

    QTest::newRow("Label1") << "Label1" << QRect(8, 10, 57, 25) << "Путь:" << true;
    // "Text1" is the field's content before load(); startUp() expects it to remain when the
    // settings name no folder.
    QTest::newRow("T1") << "T1" << QRect(40, 8, 289, 19) << "Text1" << true;
    // Shares its left edge, top and width with T1 and is 2 pixels taller, so it covers the field
    // once it is shown. Until a folder list is loaded it is hidden.
    QTest::newRow("Combo1") << "Combo1" << QRect(40, 8, 289, 21) << "..." << false;
    QTest::newRow("Line1") << "Line1" << QRect(0, 36, 336, 1) << "" << true;
    QTest::newRow("Command1") << "Command1" << QRect(8, 48, 89, 25) << "Сформировать" << true;
    QTest::newRow("Command2") << "Command2" << QRect(280, 48, 49, 25) << "Выход" << true;
}

void TestSved::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(bool, visible);

    ScriptedMessages messages;
    Sved window(QStringLiteral("/opt/Torvelia/Tools1"), messages);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The expected rectangles are in pixels at 96 dpi, so another resolution should fail here and
    // not as a puzzling geometry mismatch.
    QCOMPARE(window.logicalDpiX(), 96);

    QWidget* c = window.findChild<QWidget*>(name);
    QVERIFY(c);
    QCOMPARE(c->geometry(), geometry);
    QCOMPARE(c->isVisible(), visible);
    QCOMPARE(c->font(), window.font());
    // The order of these casts matters: QLabel derives from QFrame, so the label has to be
    // recognised before the QFrame branch meant for Line1.
    if (auto* label = qobject_cast<QLabel*>(c)) {
        QCOMPARE(label->text(), text);
        QVERIFY(!label->autoFillBackground());  // transparent on the grey window
    } else if (auto* edit = qobject_cast<QLineEdit*>(c))
        QCOMPARE(edit->text(), text);
    else if (auto* combo = qobject_cast<QComboBox*>(c)) {
        QCOMPARE(combo->currentText(), text);
        // The "..." is text in the combo's edit line and not an entry, so the list is still empty.
        QCOMPARE(combo->count(), 0);
        QVERIFY(combo->isEditable());
    } else if (auto* button = qobject_cast<QPushButton*>(c)) {
        QCOMPARE(button->text(), text);
        QCOMPARE(button->palette().color(QPalette::Button), QColor(224, 224, 224));
    } else if (auto* line = qobject_cast<QFrame*>(c)) {
        QCOMPARE(line->frameShape(), QFrame::HLine);
        QCOMPARE(line->frameShadow(), QFrame::Plain);
    }
}

void TestSved::window()
{
    ScriptedMessages messages;
    Sved window(QStringLiteral("/opt/Torvelia/Tools1"), messages);
    // The title before load(); startUp() checks that loading replaces it with kpi::caption().
    QCOMPARE(window.windowTitle(), QStringLiteral("Данные"));
    showActive(window);

    QCOMPARE(window.size(), QSize(337, 81));  // 5055 x 1215 twips
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    QCOMPARE(window.minimumSize(), window.maximumSize());
    QCOMPARE(window.palette().color(QPalette::Window), QColor(192, 192, 192));
    QVERIFY(window.autoFillBackground());
    const QImage image = window.grab().toImage();
    // The sample points follow from the rectangles in layout_data(). Line1 is the single row y =
    // 36 and the buttons start at y = 48, so y = 42 is bare window. Command1 ends at x = 8 + 89 =
    // 97 and Command2 starts at 280, so x = 150 lies between them.
    QCOMPARE(image.pixelColor(200, 42), QColor(192, 192, 192));  // below Line1
    QCOMPARE(image.pixelColor(150, 70), QColor(192, 192, 192));  // between the buttons
    QCOMPARE(image.pixelColor(150, 36), QColor(Qt::black));      // Line1

    const Qt::WindowFlags flags = window.windowFlags();
    // Window types share bits, and Qt::Tool contains those of Qt::Dialog, so the masked type is
    // compared as a whole and not tested bit by bit.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(flags & Qt::WindowTitleHint);
    QVERIFY(!(flags & Qt::WindowCloseButtonHint));
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));

    const QFont font = window.font();
    // At 96 dpi this is 8.25 * 96 / 72 = 11 pixels.
    QCOMPARE(font.pointSizeF(), 8.25);
    QCOMPARE(font.weight(), QFont::Normal);
    // The family can be checked only where the font is installed; the size and weight are checked
    // everywhere.
    if (QFile::exists("/usr/share/wine/fonts/tahoma.ttf")) QCOMPARE(font.family(), QStringLiteral("Tahoma"));

    auto* command1 = control<QPushButton>(window, "Command1");
    QVERIFY(command1->isDefault());
    QCOMPARE(QApplication::focusWidget(), command1);

    const QRect screen = window.screen()->geometry();
    const QRect outer = window.frameGeometry();
    // Centres are whole pixels, so an odd width such as 337 on a screen of even width can be off
    // by one through rounding.
    QVERIFY2(qAbs(outer.center().x() - screen.center().x()) <= 1, "not centred across");
    QVERIFY2(qAbs(outer.center().y() - screen.center().y()) <= 1, "not centred down");
}

void TestSved::tabOrder_data()
{
    QTest::addColumn<bool>("withList");
    QTest::addColumn<QStringList>("order");
    // The repeated Command1 at the end shows that Tab wraps round.
    QTest::newRow("folder field") << false << QStringList{"Command1", "Command2", "T1", "Command1"};
    // T1 lies beneath the list: it takes no focus then.
    QTest::newRow("folder list") << true << QStringList{"Command1", "Command2", "Combo1", "Command1"};
}

void TestSved::tabOrder()
{
    QFETCH(bool, withList);
    QFETCH(QStringList, order);
    // The presence of a list file decides which control is in use: with it Combo1 covers T1,
    // without it T1 stays in front.
    LoadedWindow loaded({{"URM", "01"}}, withList ? Files{{"01.txt", "C:\\A\n"}} : Files{});
    QVERIFY(loaded.loaded);
    Sved& window = loaded.window;
    showActive(window);

    QStringList seen;
    // The focus is recorded before Tab is pressed, so entry i is where i presses lead, and entry 0
    // is the control focused at the start.
    for (int i = 0; i < order.size(); ++i) {
        QWidget* focus = QApplication::focusWidget();
        // The search for a name below climbs from this widget through its parents, so it needs a
        // widget to start from.
        QVERIFY(focus);
        // The combo's own line edit stands for the combo.
        while (focus->objectName().isEmpty() && focus->parentWidget()) focus = focus->parentWidget();
        seen << focus->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(seen, order);
}

void TestSved::startUp_data()
{
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<Files>("files");
    QTest::addColumn<QString>("t1");           // "<root>" stands for the root
    QTest::addColumn<QStringList>("entries");  // Combo1's list; empty: Combo1 stays hidden

    const Files none;
    // Without a URM row the file's name need not match anything, but its ending counts:
    // zz-other.txt is read and notes.doc is not. The list also wins over Formul.
    QTest::newRow("no URM row takes any list file")
        << Settings{{"Formul", "F:\\KPI"}} << Files{{"zz-other.txt", "C:\\Общий\n"}, {"notes.doc", "X\n"}}
        << "C:\\Общий" << QStringList{"C:\\Общий"};
    // The URM value is compared with the start of the file name: "01" selects 01kpi.txt and passes
    // over 02kpi.txt.
    QTest::newRow("workstation's list") << Settings{{"URM", "01"}}
                                        << Files{{"01kpi.txt", "D:\\A\r\nD:\\B\r\n"}, {"02kpi.txt", "E:\\C\r\n"}}
                                        << "D:\\A" << QStringList{"D:\\A", "D:\\B"};
    // The lower-case "urm" counts as the same setting, so the second row replaces "01" by "02".
    QTest::newRow("several URM rows: the last")
        << Settings{{"URM", "01"}, {"urm", "02"}} << Files{{"01kpi.txt", "D:\\A\n"}, {"02kpi.txt", "E:\\C\n"}}
        << "E:\\C" << QStringList{"E:\\C"};
    // A Null URM ends the search for a folder: neither the list file nor Formul is used, and the
    // initial "Text1" is cleared.
    QTest::newRow("Null URM: empty folder, Formul not read")
        << Settings{{"URM", std::nullopt}, {"Formul", "F:\\KPI"}} << Files{{"x.txt", "C:\\A\n"}} << "" << QStringList{};
    // With this row and the next, a Null URM decides whether it comes after or before a good one.
    // Formul differs: there a later value replaces an earlier Null.
    QTest::newRow("Null URM after a good one") << Settings{{"URM", "01"}, {"URM", std::nullopt}, {"Formul", "F:\\KPI"}}
                                               << Files{{"01.txt", "C:\\A\n"}} << "" << QStringList{};
    QTest::newRow("Null URM before a good one")
        << Settings{{"URM", std::nullopt}, {"URM", "01"}} << Files{{"01.txt", "C:\\A\n"}} << "" << QStringList{};
    // A file that yields no items does not count as a list, so Formul supplies the folder and
    // Combo1 stays hidden.
    QTest::newRow("list without an item: Formul")
        << Settings{{"URM", "01"}, {"Formul", "F:\\KPI"}} << Files{{"01.txt", ""}} << "F:\\KPI" << QStringList{};
    // An empty line is an entry, but the newline that ends the last line does not start another:
    // "A\n\nB\n\n" gives four entries, not five.
    QTest::newRow("list with empty lines")
        << Settings{{"URM", "01"}} << Files{{"01.txt", "A\n\nB\n\n"}} << "A" << QStringList{"A", "", "B", ""};
    // The first entry becomes the folder even when it is empty; there is no search for the first
    // filled line.
    QTest::newRow("list whose first line is empty")
        << Settings{{"URM", "01"}} << Files{{"01.txt", "\r\nB\r\n"}} << "" << QStringList{"", "B"};
    // Lines are split at commas as well, and the space after the comma is dropped: the second
    // entry is "КПЭ", not " КПЭ".
    QTest::newRow("unquoted comma: two entries") << Settings{{"URM", "01"}} << Files{{"01.txt", "C:\\Отчёты, КПЭ\n"}}
                                                 << "C:\\Отчёты" << QStringList{"C:\\Отчёты", "КПЭ"};
    // Quotes keep a comma inside an item and are themselves removed, so one line gives two whole
    // paths.
    QTest::newRow("quoted items") << Settings{{"URM", "01"}} << Files{{"01.txt", "\"C:\\Отчёты, КПЭ\",\"D:\\Б\"\r\n"}}
                                  << "C:\\Отчёты, КПЭ" << QStringList{"C:\\Отчёты, КПЭ", "D:\\Б"};
    QTest::newRow("windows-1251 list") << Settings{{"URM", "Склад"}}
                                       << Files{{"Склад.txt", cp1251("D:\\Формуляры\r\nE:\\Архив КПЭ\r\n")}}
                                       << "D:\\Формуляры" << QStringList{"D:\\Формуляры", "E:\\Архив КПЭ"};
    // A name that begins with a dot is hidden on Unix. Such a file is no list even though it ends
    // in .txt, so Formul supplies the folder.
    QTest::newRow("hidden list file not seen")
        << Settings{{"URM", ""}, {"Formul", "F:\\KPI"}} << Files{{".01.txt", "C:\\A\n"}} << "F:\\KPI" << QStringList{};
    // Neither source gives a folder, so load() still succeeds and leaves the field's initial text
    // alone.
    QTest::newRow("no Formul row and no list") << Settings{{"URM", "01"}} << none << "Text1" << QStringList{};
    QTest::newRow("no settings at all") << Settings{} << none << "Text1" << QStringList{};
    // Unlike a missing Formul row, a Null one does set the field, to the installation's root.
    QTest::newRow("Null Formul: the root")
        << Settings{{"URM", "01"}, {"Formul", std::nullopt}} << none << "<root>" << QStringList{};
    // Names match in any letter case, and a Null in the middle does not end the reading: the last
    // row gives the folder.
    QTest::newRow("several Formul rows: the last")
        << Settings{{"Formul", "F:\\Old"}, {"FORMUL", std::nullopt}, {"Formul", "F:\\New"}} << none << "F:\\New"
        << QStringList{};
    QTest::newRow("other settings ignored") << Settings{{"Data", "01.02.2026"}, {"URMX", "01"}, {"Formul", "F:\\KPI"}}
                                            << Files{{"01.txt", "C:\\A\n"}} << "C:\\A" << QStringList{"C:\\A"};
}

void TestSved::startUp()
{
    QFETCH(Settings, settings);
    QFETCH(Files, files);
    QFETCH(QString, t1);
    QFETCH(QStringList, entries);

    LoadedWindow loaded(settings, files);
    QVERIFY(loaded.loaded);
    Sved& window = loaded.window;
    // The temporary folder's path is known only once the installation exists, so the placeholder
    // is filled in here and not in the data.
    t1.replace("<root>", loaded.inst.root());
    QCOMPARE(loaded.messages.shown.size(), 0u);
    QCOMPARE(window.windowTitle(), kpi::caption());
    QCOMPARE(window.windowTitle(), QStringLiteral("КПЭ 1.5"));
    // A child of a hidden window reports isVisible() as false, so the window has to be shown
    // before Combo1's visibility means anything.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto* T1 = control<QLineEdit>(window, "T1");
    auto* Combo1 = control<QComboBox>(window, "Combo1");
    QCOMPARE(T1->text(), t1);
    // The folder handed to the run is the one in T1, also while Combo1 covers the field.
    QCOMPARE(window.folderText(), t1);
    QCOMPARE(Combo1->isVisible(), !entries.isEmpty());
    QStringList listed;
    for (int i = 0; i < Combo1->count(); ++i) listed << Combo1->itemText(i);
    QCOMPARE(listed, entries);
    QCOMPARE(Combo1->currentText(), entries.isEmpty() ? QStringLiteral("...") : entries.first());
    if (!entries.isEmpty()) {  // the list lies over the field
        // childAt() returns the topmost visible child at a point. Both controls are visible there,
        // so finding the combo's edit line proves that the list lies above T1.
        QCOMPARE(window.childAt(T1->geometry().center()), Combo1->lineEdit());
    }
}

// An Access 97 database keeps its text in code page 1251.
void TestSved::startUpFromJet3_data()
{
    QTest::addColumn<bool>("withList");
    // The code "Диспетчер" has to match the file диспетчер-1.txt, so the comparison ignores letter
    // case for Cyrillic letters too.
    QTest::newRow("list of the Cyrillic code") << true;
    QTest::newRow("Cyrillic Formul") << false;
}

void TestSved::startUpFromJet3()
{
    QFETCH(bool, withList);
    // The settings hold both URM and Formul in either row; only the presence of the list file
    // changes which of them gives the folder.
    LoadedWindow loaded({{"URM", "Диспетчер"}, {"Formul", "D:\\Формуляры КПЭ"}},
                        withList ? Files{{"диспетчер-1.txt", "E:\\Смена 1\n"}} : Files{}, kpi::jet::Format::Jet3);
    QVERIFY(loaded.loaded);
    Sved& window = loaded.window;
    QCOMPARE(window.folderText(), withList ? QStringLiteral("E:\\Смена 1") : QStringLiteral("D:\\Формуляры КПЭ"));
}

// A tree copied from Windows, where letter case does not matter: Data/BAZA.MDB, System/01KPI.TXT.
void TestSved::startUpFromAWindowsCopy()
{
    Installation inst;
    inst.writeSettings({{"URM", "01"}, {"Formul", "F:\\KPI"}});
    inst.writeFiles({{"01kpi.txt", "D:\\A\r\nD:\\B\r\n"}});
    QDir root(inst.root());
    // Files are renamed before the folders that hold them, because the paths used here still go
    // through the old folder names.
    QVERIFY(root.rename("DATA/baza.mdb", "DATA/BAZA.MDB"));
    QVERIFY(root.rename("DATA", "Data"));
    QVERIFY(root.rename("SYSTEM/01kpi.txt", "SYSTEM/01KPI.TXT"));
    QVERIFY(root.rename("SYSTEM", "System"));

    ScriptedMessages messages;
    // LoadedWindow cannot be used here: it loads in its constructor, which leaves no moment for
    // the renaming.
    Sved window(inst.programDir(), messages);
    QVERIFY(window.load());
    // Compares the texts and not their count, so a failure prints what was shown.
    QCOMPARE(messages.texts(), QStringList());
    QCOMPARE(window.folderText(), QStringLiteral("D:\\A"));
    QCOMPARE(control<QComboBox>(window, "Combo1")->count(), 2);
}

void TestSved::startUpFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("number");  // 0: the missing-database message, no failure

    QTest::newRow("missing database") << "missing" << 0;
    // Something exists at the database's path, but a folder there is treated like a missing file.
    QTest::newRow("database is a folder") << "folder" << 0;
    QTest::newRow("no NAST table") << "no NAST" << kpi::err::TableNotFound;
    QTest::newRow("NAST without a value column") << "one column" << kpi::err::ItemNotFound;
    QTest::newRow("not a database") << "garbage" << kpi::err::NotADatabase;
    QTest::newRow("unreadable list file") << "list folder" << kpi::err::PermissionDenied;
    // The program's folder is /Tools, directly below the file system's root, so no installation
    // root can be cut from it.
    QTest::newRow("program folder too short for a root") << "short" << kpi::err::PathFileAccess;
}

void TestSved::startUpFailures()
{
    QFETCH(QString, kind);
    QFETCH(int, number);
    Installation inst;
    using kpi::jet::ColumnType;
    if (kind == "folder") {
        // mkpath() makes a folder of the last part too, so baza.mdb itself becomes a directory.
        QVERIFY(QDir(inst.root()).mkpath("DATA/baza.mdb"));
    } else if (kind == "no NAST") {
        inst.writeDatabase({{"BENZ", {{"Sokr", ColumnType::Text, 50}}, {{QString("A")}}}});
    } else if (kind == "one column") {
        // The table is found and has a URM row, but no Znach column, so the failure comes from
        // reading the value and not from opening the table.
        inst.writeDatabase({{"NAST", {{"Param", ColumnType::Text, 50}}, {{QString("URM")}}}});
    } else if (kind == "garbage") {
        QDir(inst.root()).mkpath("DATA");
        QFile f(inst.dir.filePath("DATA/baza.mdb"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file exists and can be read, so the start-up gets past the missing-database check
        // and fails on the contents.
        f.write(QByteArray(8192, 'x'));
    } else if (kind == "list folder") {
        inst.writeSettings({{"URM", "01"}});
        QVERIFY(QDir(inst.root()).mkpath("SYSTEM/01.txt/"));  // a folder: not a list file
        // Both names begin with the code "01". The folder 01.txt has to be passed over, so that
        // the failure comes from the unreadable 01a.txt.
        inst.writeFiles({{"01a.txt", "C:\\A\n"}});
        QVERIFY(QFile::setPermissions(inst.dir.filePath("SYSTEM/01a.txt"), {}));
        // Root can read a file without any permissions, so under that account the expected failure
        // cannot be produced and the row is skipped.
        if (QFile(inst.dir.filePath("SYSTEM/01a.txt")).open(QIODevice::ReadOnly)) QSKIP("root reads every file");
    }

    ScriptedMessages messages;
    Sved window(kind == "short" ? QStringLiteral("/Tools") : inst.programDir(), messages);
    // Starts as true so that the false checked below can only come from load(). When load()
    // throws, the assignment never happens.
    bool show = true;
    // Returns false when the call threw, after reporting the failure through messages. A missing
    // database is no failure in this sense: load() shows its own message and returns false, so
    // finished is true and show is false.
    const bool finished = kpi::app::runReportingFailure(messages, [&] { show = window.load(); });
    QCOMPARE(messages.shown.size(), 1u);
    const ShownBox& box = messages.shown.front();
    QCOMPARE(box.title, kpi::caption());
    if (number == 0) {
        QVERIFY(finished);
        QVERIFY(!show);
        QCOMPARE(box.kind, ShownBox::Kind::Information);
        QCOMPARE(box.text, Missing);
    } else {
        QVERIFY(!finished);
        QCOMPARE(box.kind, ShownBox::Kind::Error);
        QCOMPARE(box.number, number);
        QVERIFY(!box.text.isEmpty());
    }
    // load() never shows the window itself; that is left to the caller, who goes by its result.
    QVERIFY(!window.isVisible());
}

void TestSved::pickEntry_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("picked");
    QTest::newRow("arrow keys on the closed list") << "arrows"
                                                   << "C:\\A";
    QTest::newRow("mouse in the open list") << "mouse"
                                            << "E:\\C";
    QTest::newRow("Enter in the open list") << "enter"
                                            << "D:\\Отчёты";
}

void TestSved::pickEntry()
{
    QFETCH(QString, how);
    QFETCH(QString, picked);
    LoadedWindow loaded({{"URM", "01"}}, {{"01.txt", "C:\\A\nD:\\Отчёты\nE:\\C\n"}});
    QVERIFY(loaded.loaded);
    Sved& window = loaded.window;
    int ran = 0;
    // A counter takes the place of the report: picking an entry must not start it.
    window.setRun([&] { ++ran; });
    QSignalSpy ended(&window, &Sved::ended);
    showActive(window);
    auto* T1 = control<QLineEdit>(window, "T1");
    auto* Combo1 = control<QComboBox>(window, "Combo1");

    if (how == "arrows") {
        Combo1->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        // Up then returns to the first entry, which is also where the test began. This check in
        // between proves that the keys really moved the choice and that T1 follows at once.
        QCOMPARE(T1->text(), QStringLiteral("D:\\Отчёты"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    } else {
        Combo1->showPopup();
        QAbstractItemView* view = Combo1->view();
        // The open list is a window of its own, and its items can be clicked only after it has
        // appeared.
        QVERIFY(QTest::qWaitForWindowExposed(view->window()));
        if (how == "mouse") {
            // Rows count from 0, so row 2 is the third entry, "E:\\C".
            const QRect item = view->visualRect(view->model()->index(2, 0));
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
        } else {
            // The list opens on the current entry, row 0, so one Down leads to row 1,
            // "D:\\Отчёты".
            QTest::keyClick(view, Qt::Key_Down);
            QTest::keyClick(view, Qt::Key_Return);  // picks the entry; does not run the report
        }
        // The list may close only after further events are handled, so the check is repeated until
        // it has.
        QTRY_VERIFY(!view->isVisible());
    }
    QCOMPARE(T1->text(), picked);
    QCOMPARE(Combo1->currentText(), picked);
    QCOMPARE(window.folderText(), picked);
    // The Return that picked the entry must not also reach the default button, which would run the
    // report and end the program.
    QCOMPARE(ran, 0);
    QCOMPARE(ended.size(), 0);
}

void TestSved::typingStaysInCombo_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("leave");  // how the typing ends
    const QString entry = QStringLiteral("D:\\B");
    const QString other = QStringLiteral("D:\\Новая");
    // Five ways to leave, with two texts each, make ten rows. The first text equals an entry and
    // the second does not, because Qt treats these cases differently.
    for (const QString leave : {"Enter", "keypad Enter", "Tab", "Shift+Tab", "another window"}) {
        // Qt's editable combo box activates the entry that equals the typed text.
        QTest::addRow("an entry's text, then %s", qPrintable(leave)) << entry << leave;
        QTest::addRow("a new folder, then %s", qPrintable(leave)) << other << leave;
    }
}

// Typed text never becomes the folder: only an entry picked from the list does. Enter runs the
// report on the folder as it was.
void TestSved::typingStaysInCombo()
{
    QFETCH(QString, typed);
    QFETCH(QString, leave);
    LoadedWindow loaded({{"URM", "01"}}, {{"01.txt", "C:\\A\nD:\\B\n"}});
    QVERIFY(loaded.loaded);
    Sved& window = loaded.window;
    QStringList runOn;
    // Records the folder at the moment the run starts, which is the value a report would work
    // with.
    window.setRun([&] { runOn << window.folderText(); });
    showActive(window);
    auto* T1 = control<QLineEdit>(window, "T1");
    auto* Combo1 = control<QComboBox>(window, "Combo1");

    Combo1->setFocus();
    // Selects the current "C:\\A" so that the first typed character replaces it.
    Combo1->lineEdit()->selectAll();
    for (QChar ch : typed)
        QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_unknown, QString(ch), {});
    QCOMPARE(Combo1->currentText(), typed);
    // Declared outside the branch that shows it, so that it stays open, and the combo without
    // focus, during the checks below.
    QWidget other;
    if (leave == "Enter")
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    else if (leave == "keypad Enter")
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
    else if (leave == "Tab")
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    else if (leave == "Shift+Tab")
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    else {
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
    }
    QCOMPARE(T1->text(), QStringLiteral("C:\\A"));
    QCOMPARE(Combo1->count(), 2);  // nor does the typed text join the list
    // The two Enter rows have already run the report. The others have merely left the combo, so
    // the button is clicked for them. Either way exactly one run on "C:\\A" is expected.
    if (runOn.isEmpty()) control<QPushButton>(window, "Command1")->click();
    QCOMPARE(runOn, QStringList{QStringLiteral("C:\\A")});
}

void TestSved::keys_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("withList");
    QTest::addColumn<int>("runs");

    // Command1 is the default button, so Enter runs the report from the field and the list as well
    // as from the button itself.
    QTest::newRow("Enter on Сформировать") << "Command1" << int(Qt::Key_Return) << false << 1;
    QTest::newRow("keypad Enter on Сформировать") << "Command1" << int(Qt::Key_Enter) << false << 1;
    QTest::newRow("Enter in the folder field") << "T1" << int(Qt::Key_Return) << false << 1;
    QTest::newRow("Enter in the folder list") << "Combo1" << int(Qt::Key_Return) << true << 1;
    // Enter presses the focused Command2 and not the default button, so the program ends without a
    // run.
    QTest::newRow("Enter on Выход exits") << "Command2" << int(Qt::Key_Return) << false << 0;
    QTest::newRow("Space on Выход exits") << "Command2" << int(Qt::Key_Space) << false << 0;
    // Esc ends the program like Command2 does, wherever the focus is: runs is 0, while keys()
    // still expects one ended signal.
    QTest::newRow("Esc on Сформировать") << "Command1" << int(Qt::Key_Escape) << false << 0;
    QTest::newRow("Esc in the folder field") << "T1" << int(Qt::Key_Escape) << false << 0;
    QTest::newRow("Esc in the folder list") << "Combo1" << int(Qt::Key_Escape) << true << 0;
}

void TestSved::keys()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(bool, withList);
    QFETCH(int, runs);

    LoadedWindow loaded({{"URM", "01"}, {"Formul", "F:\\KPI"}},
                        withList ? Files{{"01.txt", "C:\\A\nD:\\B\n"}} : Files{});
    QVERIFY(loaded.loaded);
    Sved& window = loaded.window;
    int ran = 0;
    window.setRun([&] { ++ran; });
    QSignalSpy ended(&window, &Sved::ended);
    showActive(window);

    window.findChild<QWidget*>(focus)->setFocus();
    QWidget* focused = QApplication::focusWidget();
    // The focus may lie on the control itself or on a child such as the combo's edit line; both
    // count.
    QVERIFY(focused == window.findChild<QWidget*>(focus) ||
            focused->parentWidget() == window.findChild<QWidget*>(focus));
    QTest::keyClick(focused, Qt::Key(key));
    QCOMPARE(ran, runs);
    QCOMPARE(ended.size(), 1);  // the run and Выход both end the program
    // The first argument of the first signal is the exit code, 0 for a normal end.
    QCOMPARE(ended.first().first().toInt(), 0);
    QCOMPARE(loaded.messages.shown.size(), 0u);
    QCOMPARE(control<QLineEdit>(window, "T1")->text(), withList ? QStringLiteral("C:\\A") : QStringLiteral("F:\\KPI"));
}

void TestSved::runFailureEndsProgram()
{
    ScriptedMessages messages;
    Sved window(QStringLiteral("/opt/Torvelia/Tools1"), messages);
    // An exception must not travel through Qt's event handling, so Sved has to catch it around the
    // run, report it and then end with the failure code.
    window.setRun([] { throw kpi::Error(kpi::err::TypeMismatch, QStringLiteral("Несоответствие типа")); });
    QSignalSpy ended(&window, &Sved::ended);
    showActive(window);
    // Command1 has the focus when the window opens, so this Return starts the run.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().first().toInt(), kpi::app::FailureExitCode);
    QCOMPARE(messages.shown.size(), 1u);
    QCOMPARE(messages.shown[0].kind, ShownBox::Kind::Error);
    QCOMPARE(messages.shown[0].title, kpi::caption());
    QCOMPARE(messages.shown[0].number, kpi::err::TypeMismatch);
    QCOMPARE(messages.shown[0].text, QStringLiteral("Несоответствие типа"));
}

void TestSved::waitCursorDuringRun_data()
{
    QTest::addColumn<bool>("fails");
    QTest::newRow("a run that finishes") << false;
    QTest::newRow("a run that fails") << true;  // its failure is shown under the normal cursor
}

// The run shows the wait cursor; each real message box it shows, the normal one; once it has
// ended, the cursor is as before.
void TestSved::waitCursorDuringRun()
{
    QFETCH(bool, fails);
    // The real boxes are used here and not the scripted ones, because the change of cursor around
    // a box is what the test looks at.
    kpi::app::QtMessages messages;
    Sved window(QStringLiteral("/opt/Torvelia/Tools1"), messages);
    messages.setWindow(&window);
    QList<int> inBoxes;
    QTimer answer;
    answer.setInterval(10);
    // Runs on while boxes come and go, since a failing run shows two. Each box blocks the code
    // that opened it, so it can be answered only from a timer.
    connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && box->isVisible()) {
            // Recorded before the click, while the box is still open.
            inBoxes << cursorShape();
            box->buttons().first()->click();
        }
    });
    answer.start();
    QList<int> inRun;
    window.setRun([&] {
        inRun << cursorShape();
        messages.question(kpi::caption(), QStringLiteral("Создать новый файл Формуляра в папке программы?"));
        // The second reading, after the box has closed, shows that the wait cursor comes back for
        // the rest of the run.
        inRun << cursorShape();
        if (fails) throw kpi::Error(kpi::err::TypeMismatch, QStringLiteral("Несоответствие типа"));
    });
    QVERIFY(cursorShape() == -1);
    showActive(window);
    control<QPushButton>(window, "Command1")->click();
    QCOMPARE(inRun, (QList<int>{Qt::WaitCursor, Qt::WaitCursor}));
    // A failing run shows the question and then the error box, so two arrows are expected; a
    // successful one shows just the question.
    QCOMPARE(inBoxes, fails ? (QList<int>{Qt::ArrowCursor, Qt::ArrowCursor}) : QList<int>{Qt::ArrowCursor});
    QCOMPARE(cursorShape(), -1);
}

void TestSved::paintedDuringRun_data()
{
    QTest::addColumn<bool>("toRoot");
    QTest::newRow("locked") << false;
    QTest::newRow("the folder field shown with the root, locked") << true;
}

// The run handles no events while it works: what it changes in the window is painted at once,
// so that the screen shows the window as it now is.
void TestSved::paintedDuringRun()
{
    QFETCH(bool, toRoot);
    LoadedWindow loaded({{"URM", "01"}}, {{"01.txt", "C:\\A\nD:\\B\n"}});
    QVERIFY(loaded.loaded);
    Sved& window = loaded.window;
    bool sameAsPainted = false;
    bool changed = false;
    window.setRun([&] {
        // Taken inside the run, so that the difference measured later comes from the calls below
        // and not from the click that started it.
        const QImage before = onScreen(window);
        kpi::report::RunWindow& run = window;
        if (toRoot) {
            run.hideFolderList();
            run.setFolderText(loaded.inst.root());
        }
        run.lock();
        // No events are handled between the changes and this picture, so a repaint that was merely
        // scheduled would be missing from it.
        const QImage now = onScreen(window);
        // Without this, a run that altered nothing on the screen would pass the comparison on the
        // next line.
        changed = now != before;
        sameAsPainted = now == paintedNow(window);
    });
    showActive(window);
    // Waits for the first painting to reach the screen; otherwise the picture taken before the
    // changes might be incomplete.
    QTRY_COMPARE(onScreen(window), paintedNow(window));
    control<QPushButton>(window, "Command1")->click();
    // Checked out here because a failed QVERIFY inside the lambda would return from the lambda
    // alone and the test would carry on.
    QVERIFY(changed);
    QVERIFY(sameAsPainted);
}

void TestSved::eventsDuringRun_data()
{
    QTest::addColumn<QString>("press");
    QTest::newRow("Enter") << "Enter";
    QTest::newRow("Сформировать") << "Command1";
    QTest::newRow("Esc") << "Esc";
    QTest::newRow("Выход") << "Command2";
    QTest::newRow("window manager's close") << "close";
}

// The run lets the window's events through (as the guard does) while the user presses a key or
// a button: the run is neither started again nor cut short, and ends the program once.
void TestSved::eventsDuringRun()
{
    QFETCH(QString, press);
    ScriptedMessages messages;
    Sved window(QStringLiteral("/opt/Torvelia/Tools1"), messages);
    QSignalSpy ended(&window, &Sved::ended);
    int ran = 0;
    bool finished = false;
    window.setRun([&] {
        ++ran;
        // Sent to the window itself, since the test is about the window's own handling of the key
        // during a run.
        if (press == "Enter")
            QTest::keyClick(&window, Qt::Key_Return);
        else if (press == "Esc")
            QTest::keyClick(&window, Qt::Key_Escape);
        else if (press == "close")
            window.close();
        else
            control<QPushButton>(window, qPrintable(press))->click();
        // The end may be announced only after the run has returned. If this fails, the lambda
        // returns early and finished stays false, so the test fails at that check as well.
        QCOMPARE(ended.size(), 0);
        finished = true;
    });
    showActive(window);
    // This click returns after the run has ended, so the results can be checked without waiting.
    control<QPushButton>(window, "Command1")->click();
    QCOMPARE(ran, 1);
    QVERIFY(finished);
    // The exit asked for during the run is dropped, not postponed: the single signal is the run's
    // own.
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().first().toInt(), 0);
}

void TestSved::lockedWindowIgnoresKeys()
{
    ScriptedMessages messages;
    Sved window(QStringLiteral("/opt/Torvelia/Tools1"), messages);
    int ran = 0;
    window.setRun([&] { ++ran; });
    QSignalSpy ended(&window, &Sved::ended);
    showActive(window);
    // Locks the window without any run in progress, so what follows tests the lock alone and not
    // the protection against a second start.
    window.lock();
    for (const char* name : {"Combo1", "Command1", "Command2", "T1"})
        QVERIFY2(!window.findChild<QWidget*>(name)->isEnabled(), name);
    // The controls are disabled and take no keys, so both keys go straight to the window.
    QTest::keyClick(&window, Qt::Key_Return);
    QTest::keyClick(&window, Qt::Key_Escape);
    window.close();  // the window manager's close
    QCOMPARE(ran, 0);
    QCOMPARE(ended.size(), 0);
    // A refused close leaves the window on the screen; without this check it could vanish without
    // a signal.
    QVERIFY(window.isVisible());
}

void TestSved::windowManagerCloseIsExit()
{
    ScriptedMessages messages;
    Sved window(QStringLiteral("/opt/Torvelia/Tools1"), messages);
    int ran = 0;
    window.setRun([&] { ++ran; });
    QSignalSpy ended(&window, &Sved::ended);
    showActive(window);
    // The title bar has no close button, but the window manager can still ask the window to close.
    // That must end the program with code 0, as Command2 does.
    window.close();
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().first().toInt(), 0);
    QCOMPARE(ran, 0);
}

void TestSved::runWindowInterface()
{
    LoadedWindow loaded({{"URM", "01"}}, {{"01.txt", "C:\\A\n"}});
    QVERIFY(loaded.loaded);
    Sved& window = loaded.window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Used through the interface on purpose: these are the calls available to a report, which need
    // not know Sved.
    kpi::report::RunWindow& run = window;
    QCOMPARE(run.folderText(), QStringLiteral("C:\\A"));
    run.hideFolderList();
    run.setFolderText(loaded.inst.root());
    auto* T1 = control<QLineEdit>(window, "T1");
    QVERIFY(!control<QComboBox>(window, "Combo1")->isVisible());
    QVERIFY(T1->isVisible());
    // With the list hidden, the topmost child at this point is T1 again; in startUp() the same
    // point gives the combo's edit line.
    QCOMPARE(window.childAt(T1->geometry().center()), T1);
    QCOMPARE(T1->text(), loaded.inst.root());
    QCOMPARE(run.folderText(), loaded.inst.root());
    // While the list covers it, the field takes no focus, as tabOrder() checks. Hiding the list
    // has to undo that, or the keyboard could not reach T1.
    QCOMPARE(T1->focusPolicy(), Qt::StrongFocus);  // the field takes the focus again
}

QTEST_MAIN(TestSved)
#include "test_sved.moc"
