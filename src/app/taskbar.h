#pragma once
// Keeps a top-level window out of the task bar on X11 (_NET_WM_STATE_SKIP_TASKBAR); Qt::Tool
// alone does not. Call it before the window is first shown. Does nothing on other platforms.
#include <QWidget>

namespace kpi::app {

void keepOutOfTaskbar(QWidget& window);

}  // namespace kpi::app
