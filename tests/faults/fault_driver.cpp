// kpi-fault-driver: the program kpi as the fault tests drive it. The same window, start-up,
// window guard and report run as kpi, on the offscreen platform, with message boxes that print
// themselves on stdout instead of waiting for a user; "Сформировать" is pressed as soon as the
// window shows. Like kpi it finds kpi-jetread beside itself and the root from its own folder.
//
// Usage: kpi-fault-driver [--yes]     --yes answers every question Yes (else No)
//
// One line per box, written at once (a killed driver has printed every box shown before):
//   information<TAB>text   warning<TAB>text   question<TAB>text   error<TAB>number<TAB>text   beep
// Line breaks inside a text are printed as "\n". Exit codes are those of kpi.
#include "app/program.h"
#include "app/qt_setup.h"
#include "common/messages.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstring>

namespace {

class PrintedMessages : public kpi::Messages {
public:
    explicit PrintedMessages(bool yes) : yes_(yes) {}
    void information(const QString&, const QString& text) override { print("information", text); }
    void warning(const QString&, const QString& text) override { print("warning", text); }
    bool question(const QString&, const QString& text) override
    {
        print("question", text);
        return yes_;
    }
    void error(const QString&, int number, const QString& text) override
    {
        print("error", QString::number(number) + u'\t' + text);
    }
    void beep() override { print("beep", {}); }

private:
    static void print(const char* kind, QString text)
    {
        text.replace(u'\n', QLatin1String("\\n"));
        const QByteArray line = text.isEmpty() ? QByteArray(kind) : QByteArray(kind) + '\t' + text.toUtf8();
        std::fprintf(stdout, "%s\n", line.constData());
        std::fflush(stdout);
    }
    bool yes_;
};

}  // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kpi::app::installRussianTranslation(app);
    PrintedMessages messages(argc > 1 && std::strcmp(argv[1], "--yes") == 0);
    return kpi::app::runProgram(app, messages, {}, [](kpi::app::Sved& window) {
        QTimer::singleShot(0, &window,
                           [&window] { window.findChild<QPushButton*>(QStringLiteral("Command1"))->click(); });
    });
}
