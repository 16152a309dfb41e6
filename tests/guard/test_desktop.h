#pragma once
// The test's desktop as a user meets it: windows found and keys pressed through xdotool, and a
// stand-in xdg-open that opens nothing, so that a saved workbook is not opened on the display.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace kpi::test {

// xdotool's output with these arguments, trimmed; nullopt when it fails or does not end in
// time (a search that finds nothing fails too).
std::optional<QString> xdotool(const QProcessEnvironment& env, const QStringList& args);

// The mapped windows whose title matches the pattern (a regular expression), as xdotool names
// them; empty when there are none.
QStringList visibleWindows(const QProcessEnvironment& env, const QString& pattern);
// The mapped windows whose title is title itself.
QStringList windowsTitled(const QProcessEnvironment& env, const QString& title);
// The first mapped window whose title matches the pattern, waited for; empty when none comes.
QString waitForWindow(const QProcessEnvironment& env, const QString& pattern, int timeoutMs);
// Whether every window whose title matches the pattern, mapped or not, is gone in time.
bool windowGone(const QProcessEnvironment& env, const QString& pattern, int timeoutMs);

// Gives the window the input focus and presses Enter in it, as a user would.
bool pressEnter(const QProcessEnvironment& env, const QString& window);
// Gives the window the input focus and then, one after the other, types each of keys that
// starts with "=" as the text after it and presses each other one as a key ("ctrl+End").
bool typeKeys(const QProcessEnvironment& env, const QString& window, const QStringList& keys);

// A folder of its own holding an xdg-open that opens nothing.
class SilentOpener {
public:
    SilentOpener();
    bool ok() const { return ok_; }
    // The environment with the folder first on its PATH.
    QProcessEnvironment first(QProcessEnvironment env) const;

private:
    QTemporaryDir dir_;
    bool ok_ = false;
};

}  // namespace kpi::test
