#pragma once
// The message boxes the user sees: real modal QMessageBoxes with the given title, the icon of
// each kind and Qt's own (Russian) button texts.
#include "common/messages.h"

#include <QPointer>
#include <QWidget>

namespace kpi::app {

class QtMessages : public Messages {
public:
    // The boxes are centred over the window once it is set; before that, on the screen.
    void setWindow(QWidget* window) { window_ = window; }

    void information(const QString& title, const QString& text) override;
    void warning(const QString& title, const QString& text) override;
    bool question(const QString& title, const QString& text) override;           // Yes is the default
    void error(const QString& title, int number, const QString& text) override;  // "Ошибка N:\ntext"
    void beep() override;

private:
    QPointer<QWidget> window_;
};

}  // namespace kpi::app
