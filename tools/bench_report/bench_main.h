#pragma once
// The frame of a benchmark that times report runs: its sizes from the arguments, the
// installation it runs on, LibreOffice's own conversion set up, the machine's load before and
// after, a failure told on stderr.
#include "bench_report/office_spans.h"
#include "bench_report/report_fixture.h"

#include <functional>

namespace kpi::bench {

using Benchmark = std::function<void(const Sizes&, const Installation&, OfficeConvert&)>;

// Runs the benchmark; returns main's exit code (2 for arguments that are no sizes, 1 for a failure).
int benchMain(int argc, char** argv, const Benchmark& benchmark);

}  // namespace kpi::bench
