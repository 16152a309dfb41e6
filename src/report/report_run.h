#pragma once
// One report run: "Сформировать" to the saved workbook. The main window owns one ReportRun and
// calls run(); its steps work on the run's state in a fixed order.
//
// The program ends after every run: when run() returns (the run is done; the user declined to
// create a workbook, did not go on with the one chosen of several, or ended the program while
// the guard waited; or the report date is Null), the window's owner quits the application. A
// failure is thrown as kpi::Error to the application's one failure handler, after the run has
// ended its private spreadsheet application and closed the database; the workbook file on disk
// is then as it was before the run. (The one exception is told by its message: the workbook
// was saved under the dated name, but the old file could not be deleted.)
#include "common/messages.h"
#include "office/start_application.h"
#include "common/window_guard.h"
#include "report/run_window.h"
#include "report/workbook_folder.h"
#include "store/database.h"
#include "workbook/spreadsheet.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kpi::report {

// What a run did, filled in as it goes, for the line it leaves in the system journal.
struct RunSummary {
    enum class Ended {
        Unfinished,        // it failed, or has not ended yet
        Saved,             // the workbook saved
        NoNewWorkbook,     // the user declined to create a workbook
        SeveralWorkbooks,  // several matched, and the user did not go on with the one chosen
        StoppedByUser,     // the user ended the program while the guard waited
        NullReportDate,    // the database's report date is Null
    };
    Ended ended = Ended::Unfinished;
    QString folder;                    // the workbook folder as the run began
    std::optional<double> reportDate;  // once read
    QString workbook;                  // the workbook opened (full path)
    QString saved;                     // the file saved (full path)
    QString editedBy;                  // which spreadsheet implementation edited it, and why
};

// The last row the report run looks at, and the last row an .xls sheet has.
constexpr int LastScannedRow = 65000;
constexpr int LastSheetRow = 65536;

class ReportRun {
public:
    using StartApplication = std::function<std::unique_ptr<workbook::Application>()>;

    // programDir: the folder of the executable (the root is that less its last 7 characters).
    // startApplication starts the private spreadsheet application of the run.
    ReportRun(
        QString programDir, Messages& messages, WindowGuard& guard, RunWindow& window,
        StartApplication startApplication = [] { return workbook::startApplication(); });
    ~ReportRun();
    ReportRun(const ReportRun&) = delete;
    ReportRun& operator=(const ReportRun&) = delete;

    // The whole run. Returns when the program is to end; throws kpi::Error on a failure.
    void run();
    // What the last run did, as far as it went.
    const RunSummary& summary() const { return summary_; }

private:
    // Guard, workbook search (or a new workbook), lock, report date, the workbook checked not to
    // be held by another program and opened, the date's rows deleted, the block's first row
    // found. False when the run ends here: the user declined a new workbook, did not go on with
    // the one chosen of several, or ended the program while the guard waited; or the report date
    // is Null ("Ошибка в базе данных!" shown).
    bool prepare();
    // One row per trip record inserted at the block's first row and filled.
    void writeTripRows();
    // The block formatted, the workbook saved (under the dated name where needed, the old file
    // then deleted), the private application ended, the saved workbook opened for the user,
    // the database closed, the beep.
    void finish();

    void deleteReportDateRows(std::vector<workbook::Cell>& column);
    std::int32_t findBlockRow(const std::vector<workbook::Cell>& column) const;
    void formatBlock();
    void release() noexcept;

    const QString rootDir_;
    RunSummary summary_;
    Messages& messages_;
    WindowGuard& guard_;
    RunWindow& window_;
    StartApplication startApplication_;

    double reportDate_ = 0;           // days since 30 December 1899, the time of day as the fraction
    std::int32_t blockFirstRow_ = 0;  // the first row of the report date's block
    std::int32_t blockLastRow_ = 0;   // its last row (the first, when there are no trips)
    QString bookPath_;                // the workbook file opened (full path)
    FileIdentity bookIdentity_;       // that file as it was opened
    store::Database database_;
    std::unique_ptr<workbook::Application> application_;
    std::unique_ptr<workbook::Workbook> book_;
    workbook::Sheet* sheet_ = nullptr;
};

}  // namespace kpi::report
