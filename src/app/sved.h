#pragma once
// The program's one window, the dialog Sved: the workbook folder (T1, or the list of folders
// in Combo1 laid over it), "Сформировать" and "Выход". Form_Load fills it at start-up; the
// report run reads and locks it through RunWindow.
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
    // programDir: the folder of the executable, from which RootDir is worked out.
    Sved(QString programDir, kpi::Messages& messages, QWidget* parent = nullptr);

    // Start-up, before the window is shown: the caption, the database's settings, the folder
    // list. Returns false when the program is to end without showing the window (the database
    // is missing; the user has been told). Throws kpi::Error when the database or the list file
    // cannot be read.
    bool Form_Load();

    // The report run that "Сформировать" (Enter) starts. The run ends the program: once it
    // returns, or fails (its failure shown), the window emits ended. While it is under way, the
    // events it lets through neither start it again nor end the program ("Выход", Esc).
    void setRun(std::function<void()> run);

    QString RootDir() const;

    // What the report run uses.
    QString T1Text() const override;
    void setT1Text(const QString& text) override;
    void hideCombo1() override;
    void lock() override;

    void setVisible(bool visible) override;

signals:
    // The program is to end now, with this exit code: "Выход" or Esc (0), the end of a run
    // (0), a failed run (FailureExitCode).
    void ended(int exitCode);

protected:
    void reject() override;  // Esc and the window manager's close: "Выход"

private:
    void Combo1_Click();
    void Command1_Click();
    void Command2_Click();
    void showCombo1();
    int twipsToPixelsX(int twips) const;
    int twipsToPixelsY(int twips) const;
    void place(QWidget* control, int left, int top, int width, int height) const;
    void centreOnScreen();

    const QString programDir_;
    kpi::Messages& messages_;
    std::function<void()> run_;
    bool running_ = false;
    bool shownBefore_ = false;

    QLabel* Label1;
    QLineEdit* T1;
    QComboBox* Combo1;
    QFrame* Line1;
    QPushButton* Command1;
    QPushButton* Command2;
};

}  // namespace kpi::app
