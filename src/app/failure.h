#pragma once
// The one place where a failure of start-up or of a report run is reported: an error box with
// the failure's number and text, titled with the caption. The caller then ends the program.
#include "common/error.h"
#include "common/messages.h"

#include <exception>
#include <functional>

namespace kpi::app {

// The exit code of a program that ended on a failure.
constexpr int FailureExitCode = 1;

// The failure as an Error: a kpi::Error as it stands; anything else thrown gets a number and a
// Russian text.
Error describeFailure(std::exception_ptr failure);

// Runs work. Returns true when it finishes; when it throws, the failure is shown and false is
// returned. Never throws, so that no exception crosses Qt's event loop.
bool runReportingFailure(Messages& messages, const std::function<void()>& work);

}  // namespace kpi::app
