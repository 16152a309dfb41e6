#pragma once
// Closes the spreadsheet windows open on the user's desktop before the program drives the
// spreadsheet itself, and returns once they are gone. It never fails: an error ends it quietly.
#include <QString>

namespace kpi {

// When the guard shows its warning. Windows that do not go when asked bring it in either case.
enum class Warn {
    First,   // as soon as a spreadsheet window is found, before any is asked to close
    IfLeft,  // only for windows still open after they were asked
};

// How the guard ended.
enum class Guarded {
    Done,     // no spreadsheet window holds the caller up any more (or none could be looked for)
    Stopped,  // the user ended the program while the guard waited: the caller does nothing more
};

class WindowGuard {
public:
    virtual ~WindowGuard() = default;
    // workbookFolder: the folder of the workbook the caller is about to write. Where the
    // desktop lists no windows, the guard goes by the spreadsheet programs that show its files.
    virtual Guarded closeSpreadsheetWindows(Warn warn, const QString& workbookFolder) = 0;
};

}  // namespace kpi
