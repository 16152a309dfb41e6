#pragma once
// An installation of the program for the fault tests, made by code: <root>/Tools1 holds the
// program (kpi-fault-driver, kpi if asked) and kpi-jetread, <root>/DATA/baza.mdb is written by
// our Jet writer, <root>/KPI is the workbook folder that NAST 'Formul' names. The program runs
// as a child process that the test may kill at any moment; its LibreOffice lives in an
// OfficeSandbox, so that leftovers can be found afterwards.
#include "file_snapshot.h"
#include "jetwriter/jetwriter.h"
#include "local_account.h"
#include "office_test_support.h"
#include "workbook/spreadsheet.h"

#include <QDate>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <vector>

namespace kpi::test {

// The report date of the fault tests (a Monday) as a serial, and the workbook names around it.
extern const QDate ReportDay;
double reportSerial();
QString datedName();  // "Формуляр по КПЭ доставки_21.12.2026.xls"
QString olderName();  // the day before's name, which a run renames to datedName()
// The driver's line for the box a run ends with when the saved workbook cannot be handed to the
// user's application, as always without a display.
QString notOpenedLine(const QString& savedPath);

// The planning database of a run: NAST with URM, Formul (the workbook folder) and Data
// ("21.12.2026") as texts, `trips` trips (single and multi-stop in turn), and the tankers,
// tank types and stations they use.
std::vector<jet::TableSpec> planning(const QString& workbookFolder, int trips);
// The table of that name in tables (a test fails when it is not there).
jet::TableSpec& table(std::vector<jet::TableSpec>& tables, const char* name);

// What one start of the program did.
struct ProgramRun {
    bool ended = false;  // ended by itself, not killed and not stuck
    int exitCode = -1;
    QStringList boxes;  // the driver's lines: "error\t3049\t…", "beep", …
    QString stderrText;
    qint64 pid = 0;
    // The error box's number, 0 when none was shown.
    int errorNumber() const;
    QString errorText() const;
};

class FaultInstallation {
public:
    // withKpi: the real program kpi beside the driver.
    explicit FaultInstallation(bool withKpi = false);
    bool ok() const { return ok_; }

    QString root() const { return dir_.path(); }
    QString programDir() const { return root() + QStringLiteral("/Tools1"); }
    QString kpiDir() const { return root() + QStringLiteral("/KPI"); }
    QString databasePath() const { return root() + QStringLiteral("/DATA/baza.mdb"); }
    QString driver() const { return programDir() + QStringLiteral("/kpi-fault-driver"); }
    QString program() const { return programDir() + QStringLiteral("/kpi"); }

    // Writes the database and takes its snapshot; raw bytes are written as they are.
    void writeDatabase(const std::vector<jet::TableSpec>& tables, jet::Format format = jet::Format::Jet4);
    void writeDatabaseBytes(const QByteArray& bytes);
    // Empty when the database file is byte for byte and in its mtime as written.
    QString databaseChanges() const { return database_.changes(); }

    // The environment the program runs in: Russian locale, no display, LibreOffice in the sandbox.
    QProcessEnvironment environment() const;
    // The same with the X display, where the program kpi shows its window (Qt on X11).
    QProcessEnvironment environmentOn(const QString& display) const;
    // Starts the driver (answering questions Yes when yes) and waits up to timeoutMs for its end.
    ProgramRun runDriver(bool yes = false, int timeoutMs = 180000) const;
    // The same, the driver started by another program: wrapper's program and arguments, then the
    // driver's path and its arguments.
    ProgramRun runDriverThrough(const QStringList& wrapper, bool yes = false) const;
    // Starts the driver without waiting: the caller may kill it.
    void startDriver(QProcess& process, bool yes = false) const;

    // Lets every local account run the program here: the folders and programs 0755, the
    // database 0644. False when a folder above the installation is closed to other users.
    bool openToAllAccounts() const;
    // The environment of a run as account, as its own session gives it: its home, user name and
    // a TMPDIR of its own (<home>/tmp, made when missing), the Russian locale, no display.
    static QProcessEnvironment environmentOf(const LocalAccount& account);
    // Runs the driver as account (after openToAllAccounts) and waits for its end.
    ProgramRun runDriverAs(const LocalAccount& account, bool yes = false) const;

    // What outlives the program started as pid: any process started from the program's
    // environment (its LibreOffice, the watchdog, kpi-jetread, the program itself), LibreOffice
    // profiles and pipe sockets. Waits a while for them to go.
    QStringList leftovers(qint64 pid) const;

private:
    QTemporaryDir dir_;
    OfficeSandbox sandbox_;
    FileSnapshot database_;
    bool ok_ = false;
};

// A new workbook as the program makes it with rows from row 3 on (column 1 the date, column 5 a marker,
// columns 6 and 37 numbers), saved as path; made with the real LibreOffice.
void makeWorkbook(const QString& path, const std::vector<std::vector<workbook::Cell>>& rows = {});
// rows rows of an earlier date, as a well-used workbook holds them.
std::vector<std::vector<workbook::Cell>> earlierRows(int rows);

// What python3-xlrd reads in an .xls file (xls_rows.py): how many data rows of the first sheet
// hold each date in column 1, and the texts there. ok is false (with the reader's message in
// error) when it cannot read the file.
struct XlsRows {
    bool ok = false;
    QString error;
    QMap<double, int> dates;  // serial -> rows
    QStringList firstColumnTexts;
};
XlsRows readRows(const QString& path);

}  // namespace kpi::test
