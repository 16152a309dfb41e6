#pragma once
// The program from its start to its end: start-up, the window, and the report run when the
// user asks for it. Returns the program's exit code.
#include "app/sved.h"
#include "common/messages.h"

#include <QApplication>
#include <functional>

namespace kpi::app {

// beforeShow runs once start-up has succeeded, right before the window is shown; afterShow
// right after it.
int runProgram(QApplication& app, Messages& messages, const std::function<void(Sved&)>& beforeShow = {},
               const std::function<void(Sved&)>& afterShow = {});

}  // namespace kpi::app
