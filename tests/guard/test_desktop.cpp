/*
 * Drives xdotool as a child process, one run per search or keystroke, and takes its exit code as
 * the answer. Searches and keystrokes go through one function, so a timeout, a crash and a search
 * without matches reach the callers alike, as nullopt. The waits poll every 100 ms until a
 * deadline. The silent opener stands apart: it writes a script once and then hands out changed
 * copies of an environment.
 */
#include "test_desktop.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

namespace kpi::test {

std::optional<QString> xdotool(const QProcessEnvironment& env, const QStringList& args)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QStringList visibleWindows(const QProcessEnvironment& env, const QString& pattern)
{
    const std::optional<QString> found = xdotool(env, {"search", "--onlyvisible", "--name", pattern});
    return found ? found->split(u'\n', Qt::SkipEmptyParts) : QStringList();
}

QStringList windowsTitled(const QProcessEnvironment& env, const QString& title)
{
    QString pattern;
    for (const QChar c : title) {
        // Escapes what a regular expression would interpret: "a.xls (1)" is searched for as
        // ^a\.xls \(1\)$, so its dot matches a dot alone.
        if (QStringLiteral(".[]()*+?{}|^$\\").contains(c)) pattern += u'\\';
        pattern += c;
    }
    return visibleWindows(env, u'^' + pattern + u'$');
}

QString waitForWindow(const QProcessEnvironment& env, const QString& pattern, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // With a timeout of 0 the deadline has already passed: no search is made and the answer is
    // empty.
    while (!deadline.hasExpired()) {
        if (const QStringList found = visibleWindows(env, pattern); !found.isEmpty()) return found.first();
        QThread::msleep(100);
    }
    return {};
}

bool windowGone(const QProcessEnvironment& env, const QString& pattern, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (const auto found = xdotool(env, {"search", "--name", pattern}); !found || found->isEmpty()) return true;
        QThread::msleep(100);
    }
    return false;
}

bool pressEnter(const QProcessEnvironment& env, const QString& window)
{
    return xdotool(env, {"windowactivate", "--sync", window, "key", "--clearmodifiers", "Return"}).has_value();
}

bool typeKeys(const QProcessEnvironment& env, const QString& window, const QStringList& keys)
{
    // The keys below name no window and go to whichever has the focus, so nothing is typed when
    // the activation fails.
    if (!xdotool(env, {"windowactivate", "--sync", window})) return false;
    QThread::msleep(300);
    for (const QString& key : keys) {
        const auto typed = key.startsWith(u'=') ? xdotool(env, {"type", "--delay", "30", key.mid(1)})
                                                : xdotool(env, {"key", "--clearmodifiers", key});
        if (!typed) return false;
        QThread::msleep(200);
    }
    return true;
}

SilentOpener::SilentOpener()
{
    QFile opener(dir_.path() + QStringLiteral("/xdg-open"));
    ok_ = dir_.isValid() && opener.open(QIODevice::WriteOnly) && opener.write("#!/bin/sh\nexit 0\n") > 0;
    opener.close();
    // The script is closed first: that writes out its buffered bytes, and Linux refuses to execute
    // a file still open for writing.
    ok_ = ok_ && opener.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
}

QProcessEnvironment SilentOpener::first(QProcessEnvironment env) const
{
    env.insert(QStringLiteral("PATH"), dir_.path() + u':' + env.value(QStringLiteral("PATH")));
    return env;
}

}  // namespace kpi::test
