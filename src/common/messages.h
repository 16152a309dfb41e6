#pragma once
// Modal message boxes and the beep. The window's implementation shows real boxes; tests use a
// scripted one that records every box and answers it.
#include <QString>

namespace kpi {

class Messages {
public:
    virtual ~Messages() = default;
    // Information icon, OK.
    virtual void information(const QString& title, const QString& text) = 0;
    // Warning (exclamation mark) icon, OK.
    virtual void warning(const QString& title, const QString& text) = 0;
    // No icon, Yes and No. True when the user answers Yes.
    virtual bool question(const QString& title, const QString& text) = 0;
    // A failure: its number and text, critical icon, OK.
    virtual void error(const QString& title, int number, const QString& text) = 0;
    virtual void beep() = 0;
};

}  // namespace kpi
