#pragma once
// What a report run needs of the main window.
#include <QString>

namespace kpi::report {

class RunWindow {
public:
    virtual ~RunWindow() = default;
    virtual QString T1Text() const = 0;             // the workbook folder
    virtual void setT1Text(const QString& text) = 0;
    virtual void hideCombo1() = 0;                  // T1 shows again
    virtual void lock() = 0;                        // Combo1, Command1, Command2 and T1 disabled
};

}  // namespace kpi::report
