#pragma once
// What the main window tells the window manager on X11 beyond what Qt's window flags say. Call
// these before the window is first shown. They do nothing on other platforms.
#include <QWidget>

namespace kpi::app {

// Keeps a top-level window out of the task bar (_NET_WM_STATE_SKIP_TASKBAR); Qt::Tool alone
// does not.
void keepOutOfTaskbar(QWidget& window);

// Asks for a frame with a border and a title bar and nothing else: no window menu, no minimise,
// maximise or close button, and none of those functions (_MOTIF_WM_HINTS). For a title bar
// without buttons Qt names the functions only and leaves the decorations to the window manager,
// which then draws its full set.
void offerNoWindowButtons(QWidget& window);

}  // namespace kpi::app
