#pragma once
// A planning installation for timed report runs: a database whose trips are all of the report
// date, and a KPI workbook of many rows in date order whose last rows are of that date (a second
// run for the same day, which deletes them and writes the trips in their place).
#include "report/report_run.h"
#include "workbook/spreadsheet.h"

#include <QString>
#include <QTemporaryDir>
#include <optional>

namespace kpi::bench {

// The sizes a benchmark runs at, from its arguments `[rows] [trips] [rounds]`.
struct Sizes {
    int rows = 60000;
    int trips = 40;
    int rounds = 3;
};
// None, after a line of usage on stderr, for arguments that are no such sizes.
std::optional<Sizes> sizesFrom(int argc, char** argv);

class Installation {
public:
    // root/DATA/baza.mdb with `trips` trips, each stopping at one to three stations; the
    // workbook with the full header and `rows` data rows of 57 columns, 40 rows a day, the last
    // `trips` of them of the report date. The workbook is written through our spreadsheet
    // interface, 5 000 rows a call.
    Installation(int rows, int trips);

    QString root() const { return dir_.path(); }
    QString workbook() const;  // the master workbook file
    // A new folder `name` under the root holding a copy of the master workbook.
    QString freshCopy(const QString& name) const;
    // The database written anew with `stations` stations in AZS (3 as made): the trips' three
    // last, after the others.
    void writeDatabase(int stations) const;
    // The program as the fault tests drive it (kpi-fault-driver: kpi's window, start-up, guard
    // and run on the offscreen platform, "Сформировать" pressed as soon as the window shows)
    // with its database reader, copied from beside this program into root/KPI_15, and a fresh
    // copy of the workbook in the folder "program" that the workstation's folder list names:
    // the driver's path.
    QString installProgram() const;

private:
    QTemporaryDir dir_;
    int trips_ = 0;
};

// A whole report run of the installation at root on the workbook in folder, nothing shown to
// anyone (no display, every box answered "Нет"): its time in seconds.
double runReport(const QString& root, const QString& folder,
                 report::ReportRun::StartApplication start = workbook::startApplication);
inline double runReport(const Installation& installation, const QString& folder,
                        report::ReportRun::StartApplication start = workbook::startApplication)
{
    return runReport(installation.root(), folder, std::move(start));
}

}  // namespace kpi::bench
