#pragma once
// Shows a saved file to the user in their own application for it, on their display.
#include <QString>

namespace kpi::report {

// Starts "xdg-open path" detached from this program (its own session, not our child), so that
// it outlives the program. Does nothing without a DISPLAY or when xdg-open is not installed.
// Returns whether it was started.
bool openForUser(const QString& path);

}  // namespace kpi::report
