// kpi-test-window: a small X client for the guard's tests. It opens one top-level window per
// argument and reports on stdout every close request it gets.
//
//   kpi-test-window [--timeout-ms N] FLAGS:TITLE ...
//
// FLAGS, any of (or "-" for none): h  the window stays unmapped (hidden)
//                                  w  the title only as WM_NAME, no _NET_WM_NAME
//                                  n  WM_DELETE_WINDOW is not listed in WM_PROTOCOLS
//                                  f  the window sits in a frame of ours, an untitled top-level
//                                     window, and carries WM_STATE: as under a reparenting
//                                     window manager that keeps no client list
// Titles are UTF-8; WM_NAME is set as compound text or Latin-1, as Xlib picks.
//
// Output: "ready <control window>" once every window is up (the mapped ones mapped); then
// "closed <title>" for each close request, after which that window is destroyed. It ends with
// 0 when every window has been asked to close, or when a client message of type
// KPI_TEST_DONE reaches the control window (an unmapped window without a title; what came
// before the message has been handled by then); with 2 after the time-out; 1 on failure.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <sys/select.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct TestWindow {
    Window id = None;
    std::string title;
    bool hidden = false;
    bool mapped = false;
};

bool hasFlag(const std::string& flags, char flag) { return flags.find(flag) != std::string::npos; }

}  // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    long timeoutMs = 30000;
    std::vector<std::string> windowArgs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--timeout-ms") == 0 && i + 1 < argc)
            timeoutMs = std::atol(argv[++i]);
        else
            windowArgs.emplace_back(argv[i]);
    }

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

    std::vector<TestWindow> windows;
    for (const std::string& windowArg : windowArgs) {
        const auto colon = windowArg.find(':');
        if (colon == std::string::npos) {
            std::fprintf(stderr, "kpi-test-window: FLAGS:TITLE expected, got %s\n", windowArg.c_str());
            return 1;
        }
        const std::string flags = windowArg.substr(0, colon);
        TestWindow w;
        w.title = windowArg.substr(colon + 1);
        w.hidden = hasFlag(flags, 'h');
        Window parent = root;
        if (hasFlag(flags, 'f')) {
            parent = XCreateSimpleWindow(display, root, 10, 10, 220, 130, 0, 0, 0);
            if (!w.hidden)
                XMapWindow(display, parent);
        }
        w.id = XCreateSimpleWindow(display, parent, 10, 10, 200, 100, 1, BlackPixel(display, 0), WhitePixel(display, 0));
        if (parent != root) {
            const long state[] = {w.hidden ? WithdrawnState : NormalState, long(None)};
            XChangeProperty(display, w.id, wmState, wmState, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(state), 2);
        }
        XSelectInput(display, w.id, StructureNotifyMask);
        if (!hasFlag(flags, 'w'))
            XChangeProperty(display, w.id, netWmName, utf8String, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(w.title.data()), int(w.title.size()));
        char* list[] = {w.title.data()};
        XTextProperty text{};
        if (Xutf8TextListToTextProperty(display, list, 1, XStdICCTextStyle, &text) >= Success) {
            XSetWMName(display, w.id, &text);
            XFree(text.value);
        }
        XClassHint hint{const_cast<char*>("kpi-test-window"), const_cast<char*>("KpiTestWindow")};
        XSetClassHint(display, w.id, &hint);
        if (!hasFlag(flags, 'n')) {
            Atom protocols[] = {wmDeleteWindow};
            XSetWMProtocols(display, w.id, protocols, 1);
        }
        if (!w.hidden)
            XMapWindow(display, w.id);
        windows.push_back(w);
    }
    XFlush(display);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The next event, or false after the time-out.
    auto nextEvent = [&](XEvent& event) {
        while (!XPending(display)) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return false;
            fd_set fds;
            FD_ZERO(&fds);
            FD_SET(ConnectionNumber(display), &fds);
            timeval tv{long(left / 1000000), long(left % 1000000)};
            select(ConnectionNumber(display) + 1, &fds, nullptr, nullptr, &tv);
        }
        XNextEvent(display, &event);
        return true;
    };
    auto allMapped = [&] {
        for (const auto& w : windows)
            if (!w.hidden && !w.mapped)
                return false;
        return true;
    };

    XEvent event;
    while (!allMapped()) {
        if (!nextEvent(event)) {
            std::printf("timeout\n");
            return 2;
        }
        if (event.type == MapNotify)
            for (auto& w : windows)
                if (w.id == event.xmap.window)
                    w.mapped = true;
    }
    std::printf("ready %lu\n", control);
    std::fflush(stdout);

    std::size_t open = windows.size();
    while (open > 0) {
        if (!nextEvent(event)) {
            std::printf("timeout\n");
            return 2;
        }
        if (event.type != ClientMessage)
            continue;
        if (event.xclient.window == control && event.xclient.message_type == done)
            break;
        if (event.xclient.message_type != wmProtocols || Atom(event.xclient.data.l[0]) != wmDeleteWindow)
            continue;
        for (auto& w : windows) {
            if (w.id == event.xclient.window) {
                std::printf("closed %s\n", w.title.c_str());
                std::fflush(stdout);
                XDestroyWindow(display, w.id);
                w.id = None;
                --open;
            }
        }
    }
    XCloseDisplay(display);
    return 0;
}
