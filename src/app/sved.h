#pragma once
// The program's one window, the dialog Sved: the workbook folder (a text field, or the list of
// folders laid over it), "Сформировать" and "Выход". load() fills it at start-up; the report run
// reads and locks it through RunWindow. The widgets keep the Windows tool's object names (T1,
// Combo1, Command1, ...).
#include "common/messages.h"
#include "report/run_window.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kpi::app {

class Sved : public QDialog, public kpi::report::RunWindow {
    Q_OBJECT

public:
    // programDir: the folder of the executable, from which the root is worked out.
    Sved(QString programDir, kpi::Messages& messages, QWidget* parent = nullptr);

    // Start-up, before the window is shown: the caption, the database's settings, the folder
    // list. Returns false when the program is to end without showing the window (the database
    // is missing; the user has been told). Throws kpi::Error when the database or the list file
    // cannot be read.
    bool load();

    // The report run that "Сформировать" (Enter) starts. The run ends the program: once it
    // returns, or fails (its failure shown), the window emits ended. While it is under way, the
    // events it lets through do not start it again, and "Выход" or Esc only ask to end: the
    // window guard reads endAsked() and stops the run.
    void setRun(std::function<void()> run);
    bool endAsked() const;

    // What the report run uses.
    QString folderText() const override;
    void setFolderText(const QString& text) override;
    void hideFolderList() override;
    void lock() override;

    void setVisible(bool visible) override;

signals:
    // The program is to end now, with this exit code: "Выход" or Esc (0), the end of a run
    // (0), a failed run (FailureExitCode).
    void ended(int exitCode);

protected:
    void reject() override;  // Esc and the window manager's close: "Выход"
    void changeEvent(QEvent* event) override;

private:
    QString rootDir() const;
    void takePickedFolder();
    void startRun();
    void endProgram();
    void showFolderList();
    int twipsToPixelsX(int twips) const;
    int twipsToPixelsY(int twips) const;
    void place(QWidget* control, int left, int top, int width, int height) const;
    void centreOnScreen();
    void showAgain();

    const QString programDir_;
    kpi::Messages& messages_;
    std::function<void()> run_;
    bool running_ = false;
    bool endAsked_ = false;
    bool shownBefore_ = false;

    QLabel* folderLabel_;
    QLineEdit* folderField_;
    QComboBox* folderList_;
    QFrame* line_;
    QPushButton* runButton_;
    QPushButton* exitButton_;
};

}  // namespace kpi::app
