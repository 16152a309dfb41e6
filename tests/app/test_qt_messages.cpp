// The real message boxes: shown, looked at and answered by a timer, under the offscreen platform.
#include "app/qt_messages.h"
#include "app/qt_setup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

// Checks the boxes that QtMessages shows: title, text, icon, buttons, default button, modality
// and, for a question, the returned answer. A message call returns after its box is closed, so
// boxes() starts answer() before making the call. The timer set there ticks while the box is open,
// copies what it sees into a Seen and presses a button, which lets the call return. The
// comparisons with the row from boxes_data() come after that.
class TestQtMessages : public QObject {
    Q_OBJECT

    struct Seen {
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QStringList buttons;
        QString defaultButton;
        bool modal = false;
    };

    // Waits for the box, records it and presses the button with this text.
    static void answer(Seen& seen, const QString& press)
    {
        // The timer has no parent and outlives this function, so it deletes itself once a box was
        // found. It writes to seen by reference: the caller's Seen must still exist when the box
        // opens.
        auto* timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, &seen, press] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // A tick before the box is visible leaves the timer running, so the next one tries
            // again 10 ms later.
            if (!box || !box->isVisible()) return;
            timer->stop();
            timer->deleteLater();
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.icon = box->icon();
            seen.modal = box->isModal();
            // "&" marks the underlined letter of a button's shortcut.
            const auto shown = [](const QAbstractButton* b) { return QString(b->text()).remove(u'&'); };
            for (QAbstractButton* b : box->buttons()) seen.buttons << shown(b);
            // The order of the buttons in a box depends on the platform's layout, so the names are
            // compared sorted.
            seen.buttons.sort();
            if (box->defaultButton()) seen.defaultButton = shown(box->defaultButton());
            QAbstractButton* toPress = box->buttons().first();  // never leave the box open
            for (QAbstractButton* b : box->buttons())
                if (shown(b) == press) toPress = b;
            toPress->click();
        });
        timer->start();
    }

private slots:
    // Must run before the boxes are shown: the question rows expect the standard buttons as "Да"
    // and "Нет".
    void initTestCase() { kpi::app::installRussianTranslation(*qApp); }

    void boxes_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("press");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<bool>("answer");

        const QString ok = QStringLiteral("OK");
        QTest::newRow("information") << "information" << ok << int(QMessageBox::Information)
                                     << "По указанному пути Формуляр не найден!" << QStringList{ok} << false;
        QTest::newRow("warning") << "warning" << ok << int(QMessageBox::Warning) << "Ошибка в базе данных!"
                                 << QStringList{ok} << false;
        QTest::newRow("question answered Yes")
            << "question"
            << "Да" << int(QMessageBox::NoIcon) << "Создать новый файл Формуляра в папке программы?"
            << QStringList{"Да", "Нет"} << true;  // sorted
        QTest::newRow("question answered No")
            << "question"
            << "Нет" << int(QMessageBox::NoIcon) << "Создать новый файл Формуляра в папке программы?"
            << QStringList{"Да", "Нет"} << false;
        // The call gets the number 3024 and the description separately; the expected text shows
        // how they are joined.
        QTest::newRow("error") << "error" << ok << int(QMessageBox::Critical)
                               << "Ошибка 3024:\nФайл базы данных не найден." << QStringList{ok} << false;
    }
    void boxes()
    {
        QFETCH(QString, kind);
        QFETCH(QString, press);
        QFETCH(int, icon);
        QFETCH(QString, text);
        QFETCH(QStringList, buttons);
        QFETCH(bool, answer);

        kpi::app::QtMessages messages;
        Seen seen;
        // Qualified because the fetched bool answer hides the function of the same name here.
        TestQtMessages::answer(seen, press);
        // Stays false for the kinds that return nothing, which matches their answer column.
        bool yes = false;
        const QString title = QStringLiteral("КПЭ 1.5");
        if (kind == "information")
            messages.information(title, text);
        else if (kind == "warning")
            messages.warning(title, text);
        else if (kind == "question")
            yes = messages.question(title, text);
        else
            messages.error(title, 3024, QStringLiteral("Файл базы данных не найден."));

        QCOMPARE(seen.title, title);
        QCOMPARE(seen.text, text);
        QCOMPARE(int(seen.icon), icon);
        QCOMPARE(seen.buttons, buttons);
        // The list is sorted, so for a question this expects "Да" as the default, whichever button
        // gets pressed.
        QCOMPARE(seen.defaultButton, buttons.first());
        QVERIFY(seen.modal);
        QCOMPARE(yes, answer);
    }
};

QTEST_MAIN(TestQtMessages)
#include "test_qt_messages.moc"
