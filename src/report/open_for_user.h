#pragma once
// Shows the saved workbook to the user in their own application for it, on their display.
#include "common/messages.h"

#include <QString>

namespace kpi::report {

// Hands the workbook at path to the user's application: "xdg-open <full path>", started
// detached from this program (its own session, not our child) so that it outlives the program.
// When it cannot be handed over, a box tells the user where the workbook was saved: with neither
// DISPLAY nor WAYLAND_DISPLAY set, without xdg-open on PATH, or when xdg-open fails within
// a second (it finds no application for the file, or the application fails to start). An
// xdg-open still running then waits for the application: the workbook counts as handed over.
void openForUser(const QString& path, Messages& messages);

}  // namespace kpi::report
