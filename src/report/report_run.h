#pragma once
// One report run: "Сформировать" to the saved workbook. The main window owns one ReportRun and
// calls Command1_Click; the phases work on the run's state in a fixed order.
//
// The program ends after every run: when Command1_Click returns (the run is done, the user
// declined to create a workbook, or the report date is Null), the window's owner quits the
// application. A failure is thrown as kpi::Error to the application's one failure handler, after
// the run has ended its private spreadsheet application and closed the database; the workbook
// file on disk is then as it was before the run. (The one exception is told by its message: the
// workbook was saved under the dated name, but the old file could not be deleted.)
#include "common/messages.h"
#include "common/window_guard.h"
#include "report/run_window.h"
#include "report/trip_figures.h"
#include "report/workbook_file.h"
#include "store/database.h"
#include "workbook/spreadsheet.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kpi::report {

// The last row the report run looks at, and the last row an .xls sheet has.
constexpr int LastScannedRow = 65000;
constexpr int LastSheetRow = 65536;

class ReportRun {
public:
    using StartApplication = std::function<std::unique_ptr<workbook::Application>()>;

    // programDir: the folder of the executable (RootDir is that less its last 7 characters).
    // startApplication starts the private spreadsheet application of the run.
    ReportRun(QString programDir, Messages& messages, WindowGuard& guard, RunWindow& window,
              StartApplication startApplication = workbook::startApplication);
    ~ReportRun();
    ReportRun(const ReportRun&) = delete;
    ReportRun& operator=(const ReportRun&) = delete;

    // The whole run. Returns when the program is to end; throws kpi::Error on a failure.
    void Command1_Click();

    // The phases, called by Command1_Click in this order.
    // Guard, workbook search (or a new workbook), lock, report date, the workbook checked not to
    // be held by another program and opened, the date's rows deleted, InsRow found. False when
    // the run ends here: the user declined a new workbook, or the report date is Null ("Ошибка в
    // базе данных!" shown).
    bool PrepareRun();
    // One row per trip record inserted at InsRow and filled; RowNo the block's last row.
    void WriteTripRows();
    // The block formatted, the workbook saved (under the dated name where needed, the old file
    // then deleted), the private application ended, the saved workbook opened for the user,
    // the database closed, the beep.
    void FinishRun();

    // The state of the run.
    QString RootDir;
    std::int32_t InsRow = 0;     // first row of the report date's block, where trip rows go
    std::int32_t RowNo = 0;      // row cursor; after the trip loop the block's last row
    double ReportDate = 0;       // days since 30 December 1899, the time of day as the fraction
    QString TmpStr;              // the current record's tank type code; then the old file name
    QString BookFile;            // the workbook file opened (full path)
    FileIdentity BookIdentity;   // BookFile as it was opened
    std::int16_t StCount = 0;    // the last trip's station table; then its drops
    std::vector<QString> StName;
    std::vector<float> StDist, StLoad;
    float TnKm = 0, LoadLeft = 0;
    std::vector<float> RecSum;   // per-record total capacity, at the record's position + 1
    std::unique_ptr<workbook::Application> XlApp;
    std::unique_ptr<workbook::Workbook> XlBook;
    workbook::Sheet* XlSheet = nullptr;
    store::Database Db;
    store::Recordset Rs, Rs1, RsAzs;
    QString SqlText;

private:
    // The multi-stop figures of the row being written; sets the station table.
    TripResult TripFigures(const TripRow& row);
    // The station lookup: the one-way distance of a station, 0 when unknown.
    float CZAP(const QString& station);
    void deleteReportDateRows(std::vector<workbook::Cell>& column);
    void findInsRow(const std::vector<workbook::Cell>& column);
    void formatBlock();
    store::Recordset query(const store::Statement& statement);  // keeps its text in SqlText
    void release() noexcept;

    Messages& messages_;
    WindowGuard& guard_;
    RunWindow& window_;
    StartApplication startApplication_;
};

}  // namespace kpi::report
