#include "app/sved.h"

#include "app/failure.h"
#include "app/folder_list.h"
#include "app/qt_setup.h"
#include "app/window_manager.h"
#include "common/version.h"
#include "store/database.h"
#include "store/paths.h"
#include "store/trip_records.h"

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

// The text field of the folder list. Whatever it handles is the user's typing: an entry that the combo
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
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint), programDir_(std::move(programDir)),
      messages_(messages), folderLabel_(new QLabel(QStringLiteral("Путь:"), this)),
      folderField_(new QLineEdit(QStringLiteral("Text1"), this)), folderList_(new QComboBox(this)),
      line_(new QFrame(this)), runButton_(new QPushButton(QStringLiteral("Сформировать"), this)),
      exitButton_(new QPushButton(QStringLiteral("Выход"), this))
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

    folderLabel_->setObjectName(QStringLiteral("Label1"));
    folderLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(folderLabel_, 120, 150, 855, 375);

    folderField_->setObjectName(QStringLiteral("T1"));
    place(folderField_, 600, 120, 4335, 285);

    folderList_->setObjectName(QStringLiteral("Combo1"));
    folderList_->setLineEdit(new TypedText(folderList_));  // editable
    folderList_->setInsertPolicy(QComboBox::NoInsert);     // typed text never becomes an entry
    folderList_->setCompleter(nullptr);                    // nor is it completed from the entries
    folderList_->setEditText(QStringLiteral("..."));
    place(folderList_, 600, 120, 4335, 315);
    folderList_->hide();

    line_->setObjectName(QStringLiteral("Line1"));
    line_->setFrameShape(QFrame::HLine);
    line_->setFrameShadow(QFrame::Plain);
    line_->setLineWidth(1);
    line_->setGeometry(0, twipsToPixelsY(540), twipsToPixelsX(5040), 1);

    QPalette buttonPalette = runButton_->palette();
    buttonPalette.setColor(QPalette::Button, QColor(224, 224, 224));
    for (QPushButton* button : {runButton_, exitButton_}) {
        button->setPalette(buttonPalette);
        button->setAutoDefault(true);  // Enter presses the button that has the focus
    }
    runButton_->setObjectName(QStringLiteral("Command1"));
    place(runButton_, 120, 720, 1335, 375);
    runButton_->setDefault(true);
    exitButton_->setObjectName(QStringLiteral("Command2"));
    place(exitButton_, 4200, 720, 735, 375);

    setTabOrder(runButton_, exitButton_);
    setTabOrder(exitButton_, folderField_);
    setTabOrder(folderField_, folderList_);
    runButton_->setFocus();

    connect(folderList_, &QComboBox::activated, this, &Sved::takePickedFolder);
    connect(runButton_, &QPushButton::clicked, this, &Sved::startRun);
    connect(exitButton_, &QPushButton::clicked, this, &Sved::endProgram);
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

QString Sved::rootDir() const
{
    return store::rootDir(programDir_);
}

bool Sved::load()
{
    setWindowTitle(caption());

    const QString root = rootDir();
    const QString databasePath = store::databasePath(root);
    if (!QFileInfo(databasePath).isFile()) {
        messages_.information(caption(), DatabaseMissing);
        return false;
    }
    store::Database database = store::Database::open(databasePath);

    // The workstation code: the last 'URM' row's value. A Null value ends start-up at once.
    QString code;
    for (const store::Value& value : store::settings(database, QStringLiteral("URM"))) {
        if (value.isNull()) {
            folderField_->setText(QString());
            database.close();
            return true;
        }
        code = value.toText();
    }

    // The workstation's list of folders, when it has one with at least one item.
    const QString systemDir = store::systemDir(root);
    const QString listFile = firstListFile(systemDir, code);
    if (!listFile.isEmpty()) {
        folderList_->addItems(readFolderList(systemDir + u'/' + listFile));
        if (folderList_->count() > 0) {
            folderList_->setCurrentIndex(0);
            folderList_->setEditText(folderList_->itemText(0));
            folderField_->setText(folderList_->currentText());
            showFolderList();
            database.close();
            return true;
        }
    }

    // Otherwise the folder stored under 'Formul': the last row wins, a Null value is the root.
    for (const store::Value& value : store::settings(database, QStringLiteral("Formul")))
        folderField_->setText(value.isNull() ? root : value.toText());
    database.close();
    return true;
}

void Sved::setRun(std::function<void()> run)
{
    run_ = std::move(run);
}

QString Sved::folderText() const
{
    return folderField_->text();
}

void Sved::setFolderText(const QString& text)
{
    folderField_->setText(text);
}

// While the list covers the folder field, the field takes no focus: typing into a field the
// user cannot see would change the folder unseen.
void Sved::showFolderList()
{
    folderList_->show();
    folderField_->setFocusPolicy(Qt::NoFocus);
}

void Sved::hideFolderList()
{
    folderList_->hide();
    folderField_->setFocusPolicy(Qt::StrongFocus);
}

// The run handles events only while the guard waits and while the workbook loads and saves: the
// locked window is painted at once.
void Sved::lock()
{
    for (QWidget* control : std::initializer_list<QWidget*>{folderList_, runButton_, exitButton_, folderField_})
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
        offerNoWindowButtons(*this);
        centreOnScreen();
    }
    QDialog::setVisible(visible);
    if (first) activateWindow();  // a tool window is not always given the keyboard by the window manager
}

// The window has no task-bar entry, so once minimised it could not be brought back: a window
// manager that minimises it all the same (from its window menu, a key, a button it draws anyway)
// has it shown again at once. Queued: the state is changed back once the change has been handled.
void Sved::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized())
        QMetaObject::invokeMethod(this, &Sved::showAgain, Qt::QueuedConnection);
}

void Sved::showAgain()
{
    if (!isMinimized()) return;
    setWindowState(windowState() & ~Qt::WindowMinimized);
    activateWindow();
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
void Sved::takePickedFolder()
{
    if (static_cast<const TypedText*>(folderList_->lineEdit())->handlingTyping()) return;
    folderField_->setText(folderList_->currentText());
}

void Sved::startRun()
{
    if (!run_ || running_) return;
    running_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);  // message boxes show the normal one
    const bool finished = runReportingFailure(messages_, run_);
    QApplication::restoreOverrideCursor();
    running_ = false;
    emit ended(finished ? 0 : FailureExitCode);
}

// While a run is under way (its guard lets the window's events through) the program cannot end
// at once without leaving the run half done: the request is kept for the guard, which ends the
// run before anything is changed, and the run ends the program itself when it returns.
void Sved::endProgram()
{
    if (running_) {
        endAsked_ = true;
        return;
    }
    emit ended(0);
}

bool Sved::endAsked() const
{
    return endAsked_;
}

void Sved::reject()
{
    if (exitButton_->isEnabled()) exitButton_->click();
}

}  // namespace kpi::app
