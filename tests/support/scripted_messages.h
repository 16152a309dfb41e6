#pragma once
// Message boxes for tests: every box is recorded, questions are answered from a script.
#include "common/messages.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <vector>

namespace kpi::test {

struct ShownBox {
    enum class Kind { Information, Warning, Question, Error, Beep };
    Kind kind;
    QString title;
    QString text;
    int number = 0;  // Error only
};

class ScriptedMessages : public kpi::Messages {
public:
    std::vector<ShownBox> shown;
    std::deque<bool> answers;  // for questions, in order; an unscripted question is answered No

    void information(const QString& title, const QString& text) override
    {
        shown.push_back({ShownBox::Kind::Information, title, text});
    }
    void warning(const QString& title, const QString& text) override
    {
        shown.push_back({ShownBox::Kind::Warning, title, text});
    }
    bool question(const QString& title, const QString& text) override
    {
        shown.push_back({ShownBox::Kind::Question, title, text});
        if (answers.empty()) return false;
        bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    void error(const QString& title, int number, const QString& text) override
    {
        shown.push_back({ShownBox::Kind::Error, title, text, number});
    }
    void beep() override { shown.push_back({ShownBox::Kind::Beep, {}, {}}); }

    // The texts of the boxes shown, beeps left out: handy in QCOMPARE.
    QStringList texts() const
    {
        QStringList out;
        for (const auto& b : shown)
            if (b.kind != ShownBox::Kind::Beep) out << b.text;
        return out;
    }
};

}  // namespace kpi::test
