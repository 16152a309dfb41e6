#pragma once
// The one line each report run leaves in the system journal, so that an administrator can tell
// later what happened at a desk: how the run ended (the file saved, or the error's number and
// text), the workbook folder, the report date, which spreadsheet implementation edited the
// workbook and why, and the time the run took. Nothing but paths and the run's own facts.
#include "common/error.h"
#include "report/report_run.h"

#include <QString>

namespace kpi::app {

// failure: the error the run stopped with, or nullptr.
QString journalLine(const report::RunSummary& run, const Error* failure, double seconds);

// Writes the line to the system journal (through syslog, which the journal collects where there
// is one), as the program "kpi"; a failed run's line is an error, any other an information.
// Where neither listens the line is lost, and the program goes on.
void writeToJournal(const QString& line, bool failure);

}  // namespace kpi::app
