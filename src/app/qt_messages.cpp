#include "app/qt_messages.h"

#include <QApplication>
#include <QMessageBox>

namespace kpi::app {

namespace {

QMessageBox::StandardButton show(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                                 QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    // A box asks the user: it shows the normal cursor, also while a run shows the wait cursor.
    const bool waiting = QApplication::overrideCursor() != nullptr;
    if (waiting) QApplication::setOverrideCursor(Qt::ArrowCursor);
    QMessageBox box(icon, title, text, buttons, parent);
    box.setDefaultButton(defaultButton);
    const auto answer = static_cast<QMessageBox::StandardButton>(box.exec());
    if (waiting) QApplication::restoreOverrideCursor();
    // A run goes on without handling events: the window is painted again at once, so that what
    // the box covered does not stay as the box left it.
    if (parent) parent->repaint();
    return answer;
}

}  // namespace

void QtMessages::information(const QString& title, const QString& text)
{
    show(window_, QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtMessages::warning(const QString& title, const QString& text)
{
    show(window_, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool QtMessages::question(const QString& title, const QString& text)
{
    return show(window_, QMessageBox::NoIcon, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) ==
           QMessageBox::Yes;
}

void QtMessages::error(const QString& title, int number, const QString& text)
{
    show(window_, QMessageBox::Critical, title, QStringLiteral("Ошибка %1:\n%2").arg(number).arg(text), QMessageBox::Ok,
         QMessageBox::Ok);
}

void QtMessages::beep()
{
    QApplication::beep();
}

}  // namespace kpi::app
