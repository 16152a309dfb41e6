#include "app/window_manager.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace kpi::app {

namespace {

xcb_connection_t* connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

}  // namespace

void keepOutOfTaskbar(QWidget& window)
{
    xcb_connection_t* c = connection();
    if (!c) return;
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t skip = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skip == XCB_ATOM_NONE) return;
    // Appended: Qt merges its own states into what it finds on the window when it maps it.
    xcb_change_property(c, XCB_PROP_MODE_APPEND, static_cast<xcb_window_t>(window.winId()), state, XCB_ATOM_ATOM, 32, 1,
                        &skip);
    xcb_flush(c);
}

void offerNoWindowButtons(QWidget& window)
{
    xcb_connection_t* c = connection();
    if (!c) return;
    const xcb_atom_t hints = atom(c, "_MOTIF_WM_HINTS");
    if (hints == XCB_ATOM_NONE) return;
    // Flags, functions, decorations, input mode, status. The functions leave out minimise, maximise
    // and close; the decorations are the border and the title bar only.
    constexpr std::uint32_t Functions = 1 << 0, Decorations = 1 << 1;
    constexpr std::uint32_t Resize = 1 << 1, Move = 1 << 2;
    constexpr std::uint32_t Border = 1 << 1, Title = 1 << 3;
    const std::uint32_t values[5] = {Functions | Decorations, Resize | Move, Border | Title, 0, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()), hints, hints, 32, 5,
                        values);
    xcb_flush(c);
}

}  // namespace kpi::app
