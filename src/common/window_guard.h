#pragma once
// Closes the spreadsheet windows open on the user's desktop before the program drives the
// spreadsheet itself, and returns once they are gone. It never fails: an error ends it quietly.
namespace kpi {

// When the guard shows its warning. Windows that do not go when asked bring it in either case.
enum class Warn {
    First,   // as soon as a spreadsheet window is found, before any is asked to close
    IfLeft,  // only for windows still open after they were asked
};

class WindowGuard {
public:
    virtual ~WindowGuard() = default;
    virtual void closeSpreadsheetWindows(Warn warn) = 0;
};

}  // namespace kpi
