#pragma once
// An installation for a report run, made by code: a program folder whose root holds
// DATA/baza.mdb written by our Jet writer, a workbook folder, and the boundaries of a run that
// tests answer themselves (message boxes, the window, the window guard, the spreadsheet start).
#include "common/window_guard.h"
#include "file_snapshot.h"
#include "jetwriter/jetwriter.h"
#include "report/run_window.h"
#include "scripted_messages.h"
#include "workbook/spreadsheet.h"

#include <QByteArray>
#include <QDate>
#include <QJsonObject>
#include <QMap>
#include <QStringList>
#include <QTemporaryDir>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace kpi::test {

// Days since 30 December 1899.
double serialOf(const QDate& date);

// A program's standard output, or "failed: ..." with its standard error when it fails or has
// not ended within 5 minutes (it makes fixtures through LibreOffice, reads saved files).
QString outputOf(const QString& program, const QStringList& args);

// The box a run ends with when the saved workbook cannot be handed to the user's own
// application (always so without a display).
QString notOpenedText(const QString& savedPath);

// The new workbook the program makes (in 2026) in folder, for runs to start from: its path.
QString makeNewWorkbook(const QString& folder);

// A cell's name ("BE3") from its row and column (from 1), and its value in a sheet of readXls.
QString cellName(int row, int col);
QJsonValue valueAt(const QJsonObject& sheet, int row, int col);
// Compares every one of the 57 cells of a row of such a sheet: the listed ones hold their value
// (a text or a number), the others nothing.
void checkRow(const QJsonObject& sheet, int row, const QMap<int, QVariant>& expected);

// One trip: a Bdos row and its Bdos1 partner.
struct Trip {
    std::int64_t id = 1;
    jet::Field tanker;                      // Bdos field 0
    jet::Field shift;                       // field 1
    jet::Field station;                     // field 4
    jet::Field time;                        // field 5 (a date serial)
    jet::Field drops;                       // field 6
    std::array<jet::Field, 15> stations{};  // fields 7..21
    std::array<jet::Field, 15> products{};  // Bdos1 fields 2..16
};

// The tables the run reads. Tankers: T20 (tank type B20: 6000, 6000, 8000 l), T10 (B10: 10000 l),
// NOTANK (no tank type). Stations: A (mileage 20), B (50), SINGLE (120), NOMILE (Null).
struct Planning {
    std::optional<double> reportDate;  // NAST 'Data'; none: no row
    bool nullReportDate = false;
    std::vector<Trip> trips;
    std::vector<std::vector<jet::Field>> extraBenz{}, extraBboch{}, extraAzs{};
    QString reportDateText{};  // when not empty: NAST holds its values as text, 'Data' this one
    std::vector<jet::TableSpec> tables() const;
};

class RecordingGuard : public kpi::WindowGuard {
public:
    QList<Warn> calls;       // the warning of each call
    QStringList folders;     // the workbook folder of each call
    QList<Guarded> answers;  // how each call ends, in turn; Done once they are used up
    Guarded closeSpreadsheetWindows(Warn warn, const QString& workbookFolder) override
    {
        calls << warn;
        folders << workbookFolder;
        return answers.isEmpty() ? Guarded::Done : answers.takeFirst();
    }
};

class TestWindow : public kpi::report::RunWindow {
public:
    QString folder;
    bool listHidden = false;
    bool locked = false;
    QString folderText() const override { return folder; }
    void setFolderText(const QString& text) override { folder = text; }
    void hideFolderList() override { listHidden = true; }
    void lock() override { locked = true; }
};

// Counts the private spreadsheet applications a run starts and tells whether each has ended.
struct ApplicationLog {
    int started = 0;
    int ended = 0;
    bool failStart = false;
};
std::function<std::unique_ptr<workbook::Application>()> countingStart(ApplicationLog& log);

class Installation {
public:
    Installation();
    QString root() const;        // the root: the program folder less its last 7 characters
    QString programDir() const;  // <root>/Tools1
    QString kpiDir() const;      // <root>/KPI, the workbook folder
    QString databasePath() const;

    void writeDatabase(const Planning& planning);
    // The database file as written: the run must leave its bytes and modification time as they were.
    bool databaseUnchanged() const;

    QStringList files(const QString& folder) const;  // every file in folder, hidden ones too, by name

    ScriptedMessages messages;
    RecordingGuard guard;
    TestWindow window;
    ApplicationLog applications;

private:
    QTemporaryDir dir_;
    FileSnapshot database_;
};

}  // namespace kpi::test
