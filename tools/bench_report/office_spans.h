#pragma once
// The spans the benchmarks set a report run beside, each a whole load and save of one workbook
// file, timed from the start of LibreOffice to its end.
#include "bench_report/child_span.h"

#include <QString>
#include <QTemporaryDir>

namespace kpi::bench {

// Our UNO path without the run's edits: our private LibreOffice started (startOffice), the file loaded, an
// .xls copy written to copy (as the run's save writes its temporary file), the application
// ended. Seconds; kpi::Error when one of those fails.
double ownStartLoadSaveEnd(const QString& file, const QString& copy);

// LibreOffice converting a file by itself, `soffice --headless --convert-to xls`, timed from the
// process's start to its end. It runs on a private profile (-env:UserInstallation) that skips the
// first-start graphics self-test, as our office's profile does (without that, every start of a
// headless LibreOffice spends about 0.9 s on it); the first conversion fills the profile and is
// not timed. std::runtime_error when soffice fails or writes no file.
class OfficeConvert {
public:
    explicit OfficeConvert(const QString& warmUpFile);
    // Converts file into a folder of its own; the result is removed again.
    ChildSpan run(const QString& file);

private:
    QTemporaryDir profile_;
    QTemporaryDir out_;
};

}  // namespace kpi::bench
