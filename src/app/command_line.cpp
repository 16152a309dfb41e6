/*
 * Decides, before QApplication is built, whether the program ends on the terminal or goes on to
 * its window. answerCommandLine looks at the arguments first, so --help and --version work without
 * a display; only a start with no arguments reaches the display probe. Answers go to stdout with
 * status 0, complaints to stderr with 2 for a bad argument and 1 for an unreachable display. An
 * empty result tells main to go on.
 */
#include "app/command_line.h"

#include "common/version.h"
#include "kpi_package_version.h"

#include <cstdio>
#include <xcb/xcb.h>

namespace kpi::app {

QString helpText()
{
    return QStringLiteral("Использование: kpi [--help | --version]\n"
                          "\n"
                          "Ведёт формуляр КПЭ доставки топлива бензовозами («Формуляр по КПЭ доставки*.xls»): читает\n"
                          "базу данных программы «Торвелия» и записывает в формуляр строку на каждый рейс отчётной\n"
                          "даты. Без параметров открывает окно программы; для него нужен графический сеанс (X11).\n"
                          "\n"
                          "Параметры:\n"
                          "  -h, --help     показать эту справку и выйти\n"
                          "  -v, --version  показать версию программы и пакета и выйти\n"
                          "\n"
                          "Файлы:\n"
                          "  <корень>/DATA/baza.mdb      база данных программы «Торвелия», только для чтения\n"
                          "  <корень>/SYSTEM/<код>*.txt  списки папок формуляра рабочих мест\n"
                          "\n"
                          "Корень — папка программы без последних 7 знаков («/KPI_15»): для /opt/kpi/KPI_15/kpi\n"
                          "это /opt/kpi.\n"
                          "\n"
                          "Коды завершения:\n"
                          "  0  работа окончена\n"
                          "  1  ошибка: о ней сказано в окне сообщения или на терминале\n"
                          "  2  неверный параметр командной строки\n");
}

namespace {

void print(std::FILE* to, const QString& text)
{
    // The temporary byte array lives until fputs returns, so the pointer stays valid. Output is
    // UTF-8 whatever the locale.
    std::fputs(text.toUtf8().constData(), to);
}

// Where Qt is to put the window on X11 (QT_QPA_PLATFORM unset or "xcb"), the X server must answer,
// or Qt aborts the program. Another platform, or a Wayland session, is Qt's to judge.
bool graphicalSessionReachable()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // A platform list such as "xcb;wayland" still begins with "xcb" and is probed; "offscreen" is
    // not, and neither is any start with WAYLAND_DISPLAY set.
    if ((!platform.isEmpty() && !platform.startsWith("xcb")) || !qgetenv("WAYLAND_DISPLAY").isEmpty()) return true;
    // The null arguments take the display from DISPLAY and ask for no screen number. xcb_connect
    // returns an object even when it fails, so failure is asked for separately and the disconnect
    // is due on both paths.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool reachable = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return reachable;
}

}  // namespace

std::optional<int> answerCommandLine(int argc, char* argv[])
{
    if (argc > 1) {
        const QString argument = QString::fromLocal8Bit(argv[1]);
        const bool help = argument == QLatin1String("--help") || argument == QLatin1String("-h");
        const bool version = argument == QLatin1String("--version") || argument == QLatin1String("-v");
        if (argc == 2 && help) {
            print(stdout, helpText());
            return 0;
        }
        if (argc == 2 && version) {
            print(stdout, caption() + QStringLiteral("\nверсия пакета ") + QStringLiteral(KPI_PACKAGE_VERSION) + u'\n');
            return 0;
        }
        // The one option is to stand alone.
        const QString wrong = help || version ? QString::fromLocal8Bit(argv[2]) : argument;
        // Reading argv[2] above stays in bounds: a recognised option with argc 2 has already
        // returned, so argc is at least 3. "kpi --help x" and "kpi x --help" both name x.
        print(stderr, QStringLiteral("kpi: неверный параметр «%1»\nСправка: kpi --help\n").arg(wrong));
        return 2;
    }
    if (!graphicalSessionReachable()) {
        print(stderr, QStringLiteral("kpi: для окна программы нужен графический сеанс, а дисплей X11 недоступен "
                                     "(переменная DISPLAY не задана или её сервер не отвечает).\n"));
        return 1;
    }
    return std::nullopt;
}

}  // namespace kpi::app
