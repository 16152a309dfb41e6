#include "app/sved.h"

#include "app/failure.h"
#include "app/folder_list.h"
#include "app/qt_setup.h"
#include "app/taskbar.h"
#include "common/version.h"
#include "store/database.h"
#include "store/paths.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <cmath>

namespace kpi::app {

namespace {

constexpr int TwipsPerInch = 1440;

const QString DatabaseMissing = QStringLiteral("База данных программы 'Торвелия' не найдена!");

// The text field of Combo1. Whatever it handles is the user's typing: an entry that the combo
// box activates meanwhile, because the typed text equals it (on Enter, or when the focus
// leaves), was typed, not picked from the list.
class TypedText : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    bool handlingTyping() const { return handling_; }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const QScopedValueRollback handling(handling_, true);
        QLineEdit::keyPressEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        const QScopedValueRollback handling(handling_, true);
        QLineEdit::focusOutEvent(event);
    }

private:
    bool handling_ = false;
};

}  // namespace

Sved::Sved(QString programDir, kpi::Messages& messages, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      programDir_(std::move(programDir)),
      messages_(messages),
      Label1(new QLabel(QStringLiteral("Путь:"), this)),
      T1(new QLineEdit(QStringLiteral("Text1"), this)),
      Combo1(new QComboBox(this)),
      Line1(new QFrame(this)),
      Command1(new QPushButton(QStringLiteral("Сформировать"), this)),
      Command2(new QPushButton(QStringLiteral("Выход"), this))
{
    setObjectName(QStringLiteral("Sved"));
    setWindowTitle(QStringLiteral("Данные"));
    setFont(windowFont());
    QPalette windowPalette = palette();
    windowPalette.setColor(QPalette::Window, QColor(192, 192, 192));
    setPalette(windowPalette);
    setAutoFillBackground(true);
    setFixedSize(twipsToPixelsX(5055), twipsToPixelsY(1215));
    setSizeGripEnabled(false);

    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(Label1, 120, 150, 855, 375);

    T1->setObjectName(QStringLiteral("T1"));
    place(T1, 600, 120, 4335, 285);

    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->setLineEdit(new TypedText(Combo1));  // editable
    Combo1->setInsertPolicy(QComboBox::NoInsert);  // typed text never becomes an entry
    Combo1->setCompleter(nullptr);                 // nor is it completed from the entries
    Combo1->setEditText(QStringLiteral("..."));
    place(Combo1, 600, 120, 4335, 315);
    Combo1->hide();

    Line1->setObjectName(QStringLiteral("Line1"));
    Line1->setFrameShape(QFrame::HLine);
    Line1->setFrameShadow(QFrame::Plain);
    Line1->setLineWidth(1);
    Line1->setGeometry(0, twipsToPixelsY(540), twipsToPixelsX(5040), 1);

    QPalette buttonPalette = Command1->palette();
    buttonPalette.setColor(QPalette::Button, QColor(224, 224, 224));
    for (QPushButton* button : {Command1, Command2}) {
        button->setPalette(buttonPalette);
        button->setAutoDefault(true);  // Enter presses the button that has the focus
    }
    Command1->setObjectName(QStringLiteral("Command1"));
    place(Command1, 120, 720, 1335, 375);
    Command1->setDefault(true);
    Command2->setObjectName(QStringLiteral("Command2"));
    place(Command2, 4200, 720, 735, 375);

    setTabOrder(Command1, Command2);
    setTabOrder(Command2, T1);
    setTabOrder(T1, Combo1);
    Command1->setFocus();

    connect(Combo1, &QComboBox::activated, this, &Sved::Combo1_Click);
    connect(Command1, &QPushButton::clicked, this, &Sved::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Sved::Command2_Click);
}

int Sved::twipsToPixelsX(int twips) const
{
    return static_cast<int>(std::lround(double(twips) * logicalDpiX() / TwipsPerInch));
}

int Sved::twipsToPixelsY(int twips) const
{
    return static_cast<int>(std::lround(double(twips) * logicalDpiY() / TwipsPerInch));
}

void Sved::place(QWidget* control, int left, int top, int width, int height) const
{
    control->setGeometry(twipsToPixelsX(left), twipsToPixelsY(top), twipsToPixelsX(width), twipsToPixelsY(height));
}

QString Sved::RootDir() const
{
    return store::RootDir(programDir_);
}

bool Sved::Form_Load()
{
    setWindowTitle(caption());

    const QString root = RootDir();
    const QString databasePath = store::databasePath(root);
    if (!QFileInfo(databasePath).isFile()) {
        messages_.information(caption(), DatabaseMissing);
        return false;
    }
    store::Database Db = store::Database::open(databasePath);

    // The workstation code: the last 'URM' row's value. A Null value ends start-up at once.
    QString code;
    store::Recordset Rs = Db.openRecordset(store::Statement::nast(QStringLiteral("URM")));
    while (!Rs.EOF_()) {
        const store::Value& value = Rs.field(1);
        if (value.isNull()) {
            T1->setText(QString());
            Db.Close();
            return true;
        }
        code = value.toText();
        Rs.MoveNext();
    }
    Rs.Close();

    // The workstation's list of folders, when it has one with at least one item.
    const QString systemDir = store::systemDir(root);
    const QString listFile = firstListFile(systemDir, code);
    if (!listFile.isEmpty()) {
        Combo1->addItems(readFolderList(systemDir + u'/' + listFile));
        if (Combo1->count() > 0) {
            Combo1->setCurrentIndex(0);
            Combo1->setEditText(Combo1->itemText(0));
            T1->setText(Combo1->currentText());
            showCombo1();
            Db.Close();
            return true;
        }
    }

    // Otherwise the folder stored under 'Formul': the last row wins, a Null value is RootDir.
    Rs = Db.openRecordset(store::Statement::nast(QStringLiteral("Formul")));
    while (!Rs.EOF_()) {
        const store::Value& value = Rs.field(1);
        T1->setText(value.isNull() ? root : value.toText());
        Rs.MoveNext();
    }
    Rs.Close();
    Db.Close();
    return true;
}

void Sved::setRun(std::function<void()> run)
{
    run_ = std::move(run);
}

QString Sved::T1Text() const
{
    return T1->text();
}

void Sved::setT1Text(const QString& text)
{
    T1->setText(text);
}

// While the list covers T1, T1 takes no focus: typing into a field the user cannot see would
// change the folder unseen.
void Sved::showCombo1()
{
    Combo1->show();
    T1->setFocusPolicy(Qt::NoFocus);
}

void Sved::hideCombo1()
{
    Combo1->hide();
    T1->setFocusPolicy(Qt::StrongFocus);
}

// The run handles events only while the guard waits and while the workbook loads and saves: the
// locked window is painted at once.
void Sved::lock()
{
    for (QWidget* control : std::initializer_list<QWidget*>{Combo1, Command1, Command2, T1})
        control->setEnabled(false);
    repaint();
}

void Sved::setVisible(bool visible)
{
    const bool first = visible && !shownBefore_;
    if (first) {
        shownBefore_ = true;
        create();  // the native window, and with it the frame where the platform knows it
        keepOutOfTaskbar(*this);
        centreOnScreen();
    }
    QDialog::setVisible(visible);
    if (first)
        activateWindow();  // a tool window is not always given the keyboard by the window manager
}

// The whole window, frame included, in the middle of the screen. Where the frame is not known
// before the window is shown (X11 under a window manager), the client area is centred.
void Sved::centreOnScreen()
{
    const QRect area = screen()->geometry();
    const QSize outer = frameGeometry().size();
    move(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
}

// An entry picked from the list, with the mouse or the keyboard, becomes the folder; typed text
// never does, even when it equals an entry.
void Sved::Combo1_Click()
{
    if (static_cast<const TypedText*>(Combo1->lineEdit())->handlingTyping())
        return;
    T1->setText(Combo1->currentText());
}

void Sved::Command1_Click()
{
    if (!run_ || running_)
        return;
    running_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);  // message boxes show the normal one
    const bool finished = runReportingFailure(messages_, run_);
    QApplication::restoreOverrideCursor();
    running_ = false;
    emit ended(finished ? 0 : FailureExitCode);
}

// While a run is under way (its guard lets the window's events through) the program cannot end
// at once without leaving the run half done; the run ends the program itself when it returns.
void Sved::Command2_Click()
{
    if (running_)
        return;
    emit ended(0);
}

void Sved::reject()
{
    if (Command2->isEnabled())
        Command2->click();
}

}  // namespace kpi::app
