// kpi-test-window: a small X client for the guard's tests. It opens one top-level window per
// window argument and reports on stdout every close request it gets.
//
//   kpi-test-window [--timeout-ms N] [--late-ms N] [--class NAME/CLASS] FLAGS:TITLE ...
//
// --class sets WM_CLASS for the windows after it (before: kpi-test-window/KpiTestWindow);
// --late-ms is how long a window with flag l takes to close (1000 ms unless given).
// FLAGS, any of (or "-" for none): h  the window stays unmapped (hidden)
//                                  w  the title only as WM_NAME, no _NET_WM_NAME
//                                  n  WM_DELETE_WINDOW is not listed in WM_PROTOCOLS
//                                  f  the window sits in a frame of ours, an untitled top-level
//                                     window, and carries WM_STATE: as under a reparenting
//                                     window manager that keeps no client list
//                                  l  closes late: --late-ms after the first close request
//                                  i  ignores close requests: it never closes
//                                  t  a dialog: transient for the window before it
//                                  m  minimised once mapped (needs a window manager)
// Titles are UTF-8; WM_NAME is set as compound text or Latin-1, as Xlib picks.
//
// Output: "ready <control window>" once every window is up (the mapped ones mapped, the
// minimised ones iconic); then "closed <title>" for each close request, and "gone <title>"
// just before that window is destroyed. It ends with 0 when every window is gone, or at once
// when a client message of type KPI_TEST_DONE reaches the control window (an unmapped window
// without a title; what came before the message has been handled by then); with 2 after the
// time-out; 1 on failure.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <sys/select.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct TestWindow {
    Window id = None;
    std::string title;
    bool hidden = false;
    bool mapped = false;
    bool minimise = false;
    bool iconic = false;
    bool late = false;
    bool ignoresClose = false;
    std::optional<Clock::time_point> goesAt;  // once asked to close
};

bool hasFlag(const std::string& flags, char flag)
{
    return flags.find(flag) != std::string::npos;
}

}  // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    long timeoutMs = 30000;
    long lateMs = 1000;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "kpi-test-window: no display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    const Atom wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom wmDeleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8String = XInternAtom(display, "UTF8_STRING", False);
    const Atom done = XInternAtom(display, "KPI_TEST_DONE", False);
    const Atom wmState = XInternAtom(display, "WM_STATE", False);

    const Window control = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);

    std::string resName = "kpi-test-window", resClass = "KpiTestWindow";
    std::vector<TestWindow> windows;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--timeout-ms" && i + 1 < argc) {
            timeoutMs = std::atol(argv[++i]);
            continue;
        }
        if (arg == "--late-ms" && i + 1 < argc) {
            lateMs = std::atol(argv[++i]);
            continue;
        }
        if (arg == "--class" && i + 1 < argc) {
            const std::string value = argv[++i];
            const auto slash = value.find('/');
            resName = value.substr(0, slash);
            resClass = slash == std::string::npos ? value : value.substr(slash + 1);
            continue;
        }
        const auto colon = arg.find(':');
        if (colon == std::string::npos) {
            std::fprintf(stderr, "kpi-test-window: FLAGS:TITLE expected, got %s\n", arg.c_str());
            return 1;
        }
        const std::string flags = arg.substr(0, colon);
        TestWindow w;
        w.title = arg.substr(colon + 1);
        w.hidden = hasFlag(flags, 'h');
        w.minimise = hasFlag(flags, 'm');
        w.late = hasFlag(flags, 'l');
        w.ignoresClose = hasFlag(flags, 'i');
        Window parent = root;
        if (hasFlag(flags, 'f')) {
            parent = XCreateSimpleWindow(display, root, 10, 10, 220, 130, 0, 0, 0);
            if (!w.hidden) XMapWindow(display, parent);
        }
        w.id =
            XCreateSimpleWindow(display, parent, 10, 10, 200, 100, 1, BlackPixel(display, 0), WhitePixel(display, 0));
        if (parent != root) {
            const long state[] = {w.hidden ? WithdrawnState : NormalState, long(None)};
            XChangeProperty(display, w.id, wmState, wmState, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(state), 2);
        }
        XSelectInput(display, w.id, StructureNotifyMask | PropertyChangeMask);
        if (!hasFlag(flags, 'w'))
            XChangeProperty(display, w.id, netWmName, utf8String, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(w.title.data()), int(w.title.size()));
        char* list[] = {w.title.data()};
        XTextProperty text{};
        if (Xutf8TextListToTextProperty(display, list, 1, XStdICCTextStyle, &text) >= Success) {
            XSetWMName(display, w.id, &text);
            XFree(text.value);
        }
        XClassHint hint{resName.data(), resClass.data()};
        XSetClassHint(display, w.id, &hint);
        if (!hasFlag(flags, 'n')) {
            Atom protocols[] = {wmDeleteWindow};
            XSetWMProtocols(display, w.id, protocols, 1);
        }
        if (hasFlag(flags, 't') && !windows.empty()) XSetTransientForHint(display, w.id, windows.back().id);
        if (!w.hidden) XMapWindow(display, w.id);
        windows.push_back(w);
    }
    XFlush(display);

    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The next event, or false once `until` (or the time-out) has come.
    auto nextEvent = [&](XEvent& event, Clock::time_point until) {
        until = std::min(until, deadline);
        while (!XPending(display)) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - Clock::now()).count();
            if (left <= 0) return false;
            fd_set fds;
            FD_ZERO(&fds);
            FD_SET(ConnectionNumber(display), &fds);
            timeval tv{long(left / 1000000), long(left % 1000000)};
            select(ConnectionNumber(display) + 1, &fds, nullptr, nullptr, &tv);
        }
        XNextEvent(display, &event);
        return true;
    };
    auto up = [&] {
        return std::all_of(windows.begin(), windows.end(),
                           [](const TestWindow& w) { return (w.hidden || w.mapped) && (!w.minimise || w.iconic); });
    };
    auto isIconic = [&](Window window) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool iconic = false;
        if (XGetWindowProperty(display, window, wmState, 0, 2, False, wmState, &type, &format, &count, &after, &data) ==
                Success &&
            data && format == 32 && count >= 1)
            iconic = *reinterpret_cast<const long*>(data) == IconicState;
        if (data) XFree(data);
        return iconic;
    };

    XEvent event;
    while (!up()) {
        if (!nextEvent(event, deadline)) {
            std::printf("timeout\n");
            return 2;
        }
        for (auto& w : windows) {
            if (event.type == MapNotify && w.id == event.xmap.window && !w.mapped) {
                w.mapped = true;
                if (w.minimise) XIconifyWindow(display, w.id, DefaultScreen(display));
            }
            if (event.type == PropertyNotify && w.id == event.xproperty.window && event.xproperty.atom == wmState)
                w.iconic = isIconic(w.id);
        }
    }
    std::printf("ready %lu\n", control);
    std::fflush(stdout);

    auto destroy = [&](TestWindow& w) {
        std::printf("gone %s\n", w.title.c_str());
        std::fflush(stdout);
        XDestroyWindow(display, w.id);
        XFlush(display);
        w.id = None;
    };
    auto open = [&] {
        return std::count_if(windows.begin(), windows.end(), [](const TestWindow& w) { return w.id != None; });
    };
    while (open() > 0) {
        Clock::time_point next = deadline;
        for (const auto& w : windows)
            if (w.id != None && w.goesAt) next = std::min(next, *w.goesAt);
        if (!nextEvent(event, next)) {
            if (Clock::now() >= deadline) {
                std::printf("timeout\n");
                return 2;
            }
            for (auto& w : windows)
                if (w.id != None && w.goesAt && *w.goesAt <= Clock::now()) destroy(w);
            continue;
        }
        if (event.type != ClientMessage) continue;
        if (event.xclient.window == control && event.xclient.message_type == done) break;
        if (event.xclient.message_type != wmProtocols || Atom(event.xclient.data.l[0]) != wmDeleteWindow) continue;
        for (auto& w : windows) {
            if (w.id != event.xclient.window) continue;
            std::printf("closed %s\n", w.title.c_str());
            std::fflush(stdout);
            if (w.ignoresClose) continue;
            if (!w.late)
                destroy(w);
            else if (!w.goesAt)
                w.goesAt = Clock::now() + std::chrono::milliseconds(lateMs);
        }
    }
    XCloseDisplay(display);
    return 0;
}
