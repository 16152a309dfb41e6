#include "guard/x11_window_system.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <unordered_set>

namespace kpi::guard {

namespace {

// Xlib reports errors to one handler per process and ends the program on the loss of the
// server unless told otherwise. While the guard talks to its display, both handlers are ours:
// errors are recorded and the loss of the server only marks the connection lost.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : display_(display)
    {
        outer_ = current_;
        current_ = this;
        previousError_ = XSetErrorHandler(&onError);
        previousIOError_ = XSetIOErrorHandler(&onIOError);
    }
    ~ErrorTrap()
    {
        XSetIOErrorHandler(previousIOError_);
        XSetErrorHandler(previousError_);
        current_ = outer_;
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // The first error since the last call (Success when none), once all requests are done.
    int takeError()
    {
        // A request answered last means every error before it has come in: no round trip.
        if (LastKnownRequestProcessed(display_) + 1 != NextRequest(display_)) XSync(display_, False);
        const int code = errorCode_;
        errorCode_ = Success;
        return code;
    }

private:
    static int onError(Display* display, XErrorEvent* event)
    {
        // Errors of other connections (the application's own) are not ours to judge.
        if (current_ && current_->display_ == display && current_->errorCode_ == Success)
            current_->errorCode_ = event->error_code;
        return 0;
    }
    static int onIOError(Display*) { return 0; }

    static inline ErrorTrap* current_ = nullptr;
    ErrorTrap* outer_ = nullptr;
    Display* display_;
    int errorCode_ = Success;
    XErrorHandler previousError_ = nullptr;
    XIOErrorHandler previousIOError_ = nullptr;
};

class X11WindowSystem final : public WindowSystem {
public:
    explicit X11WindowSystem(Display* display) : display_(display), root_(DefaultRootWindow(display))
    {
        XSetIOErrorExitHandler(display_, &onLost, this);
    }

    ~X11WindowSystem() override
    {
        ErrorTrap trap(display_);
        XCloseDisplay(display_);
    }

    X11WindowSystem(const X11WindowSystem&) = delete;
    X11WindowSystem& operator=(const X11WindowSystem&) = delete;

    void internAtoms()
    {
        const char* names[] = {"_NET_SUPPORTING_WM_CHECK",
                               "_NET_CLIENT_LIST_STACKING",
                               "_NET_WM_NAME",
                               "_NET_WM_PID",
                               "UTF8_STRING",
                               "WM_STATE",
                               "WM_PROTOCOLS",
                               "WM_DELETE_WINDOW"};
        Atom atoms[std::size(names)] = {};
        ErrorTrap trap(display_);
        XInternAtoms(display_, const_cast<char**>(names), int(std::size(names)), False, atoms);
        settle(trap);
        netSupportingWmCheck_ = atoms[0];
        netClientListStacking_ = atoms[1];
        netWmName_ = atoms[2];
        netWmPid_ = atoms[3];
        utf8String_ = atoms[4];
        wmState_ = atoms[5];
        wmProtocols_ = atoms[6];
        wmDeleteWindow_ = atoms[7];
    }

    std::vector<WindowId> topLevelWindows() override
    {
        ErrorTrap trap(display_);
        std::vector<WindowId> result;
        std::unordered_set<Window> seen;
        // A live window manager knows the stacking order of the windows it manages. Not every
        // manager publishes it: weston's X window manager lists no clients at all.
        std::vector<Window> stacking;
        if (windowManagerRunning(trap)) {
            stacking = windowList(root_, netClientListStacking_);
            settle(trap);
            for (auto it = stacking.rbegin(); it != stacking.rend(); ++it)  // listed bottom to top
                if (seen.insert(*it).second) result.push_back(*it);
        }
        // The root's children, topmost first, bring in what no manager lists: the hidden (never
        // mapped) windows that a manager leaves alone, and every window when no manager lists
        // them. Where the manager has listed its clients, the other children are its frames,
        // taken as they are (a frame takes no close request); elsewhere each child is looked
        // into for the client inside its frame.
        const bool clientsListed = !stacking.empty();
        const std::vector<Window> children = childrenOf(trap, root_).value_or(std::vector<Window>{});
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            const std::optional<Window> client = clientsListed ? std::optional<Window>(*it) : clientOf(trap, *it);
            if (client && seen.insert(*client).second) result.push_back(*client);
        }
        return result;
    }

    WindowInfo describe(WindowId id) override
    {
        ErrorTrap trap(display_);
        const Window window = Window(id);
        WindowInfo info;
        info.title = title(window);
        XClassHint hint{};
        if (XGetClassHint(display_, window, &hint)) {
            info.resName = QString::fromLatin1(hint.res_name);  // ICCCM: STRING, Latin-1
            info.resClass = QString::fromLatin1(hint.res_class);
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        XWindowAttributes attributes{};
        const bool mapped = XGetWindowAttributes(display_, window, &attributes) && attributes.map_state != IsUnmapped;
        // A window manager unmaps the windows it iconifies and tells so in WM_STATE.
        const long state = wmStateOf(window);
        info.shown = mapped || state == NormalState || state == IconicState;
        Window owner = None;
        info.dialog = XGetTransientForHint(display_, window, &owner) != 0;
        info.pid = firstValue(window, netWmPid_, XA_CARDINAL).value_or(0);
        if (!settle(trap)) return {};  // gone meanwhile
        return info;
    }

    bool requestClose(WindowId id) override
    {
        ErrorTrap trap(display_);
        const Window window = Window(id);
        // The request goes to the client itself, with or without a window manager: a manager
        // asked through _NET_CLOSE_WINDOW kills a client that does not take WM_DELETE_WINDOW
        // (Openbox does), and that loses the user's work. A client that does not take it
        // cannot be asked; it is left alone.
        const bool takes = takesDeleteWindow(window);
        if (!settle(trap)) return true;  // gone meanwhile: nothing left to close
        if (!takes) return false;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = wmProtocols_;
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(wmDeleteWindow_);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        settle(trap);  // a window gone meanwhile has nothing left to close
        return true;
    }

private:
    static void onLost(Display*, void* self) { static_cast<X11WindowSystem*>(self)->lost_ = true; }

    // Waits for the requests made so far. False when one of them met a window that has gone
    // away meanwhile; the loss of the server or any other error throws.
    bool settle(ErrorTrap& trap)
    {
        const int code = trap.takeError();
        if (lost_) throw WindowSystemError("the X server has gone away");
        // XGetWindowAttributes asks for the geometry as well: a window gone between its two
        // requests is reported as a drawable that is not there.
        if (code == BadWindow || code == BadDrawable) return false;
        if (code != Success) throw WindowSystemError("X error " + std::to_string(code));
        return true;
    }

    // A manager is live when the root names its check window and that window names itself:
    // a manager that has died leaves the root's property behind, pointing nowhere.
    bool windowManagerRunning(ErrorTrap& trap)
    {
        const std::vector<Window> check = windowList(root_, netSupportingWmCheck_);
        settle(trap);
        if (check.empty()) return false;
        const std::vector<Window> self = windowList(check.front(), netSupportingWmCheck_);
        if (!settle(trap)) return false;
        return !self.empty() && self.front() == check.front();
    }

    std::vector<Window> windowList(Window window, Atom property)
    {
        std::vector<Window> out;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, window, property, 0, MaxLength, False, XA_WINDOW, &type, &format, &count,
                               &after, &data) == Success &&
            data && type == XA_WINDOW && format == 32) {
            const auto* ids = reinterpret_cast<const unsigned long*>(data);  // format 32 comes as long
            out.assign(ids, ids + count);
        }
        if (data) XFree(data);
        return out;
    }

    QString utf8Property(Window window, Atom property)
    {
        QString out;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, window, property, 0, MaxLength, False, utf8String_, &type, &format, &count,
                               &after, &data) == Success &&
            data && type == utf8String_ && format == 8)
            out = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(count));
        if (data) XFree(data);
        return out;
    }

    // _NET_WM_NAME, else WM_NAME; errors are left to the caller's trap.
    QString title(Window window)
    {
        QString title = utf8Property(window, netWmName_);
        if (!title.isEmpty()) return title;
        XTextProperty text{};
        if (XGetWMName(display_, window, &text) && text.value && text.nitems > 0) {
            char** list = nullptr;
            int count = 0;
            if (Xutf8TextPropertyToTextList(display_, &text, &list, &count) >= Success && list) {
                for (int i = 0; i < count; ++i) title += QString::fromUtf8(list[i]);
                XFreeStringList(list);
            }
        }
        if (text.value) XFree(text.value);
        return title;
    }

    // The first 32-bit value of a property of that type; nullopt when the window has none.
    std::optional<long> firstValue(Window window, Atom property, Atom type)
    {
        std::optional<long> value;
        Atom typeOut = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, window, property, 0, 1, False, type, &typeOut, &format, &count, &after,
                               &data) == Success &&
            data && typeOut == type && format == 32 && count >= 1)
            value = *reinterpret_cast<const long*>(data);  // format 32 comes as long
        if (data) XFree(data);
        return value;
    }

    // The state in WM_STATE (NormalState, IconicState, WithdrawnState); WithdrawnState when
    // the window has none.
    long wmStateOf(Window window) { return firstValue(window, wmState_, wmState_).value_or(WithdrawnState); }

    bool hasProperty(Window window, Atom property)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display_, window, property, 0, 0, False, AnyPropertyType, &type, &format, &count, &after,
                           &data);
        if (data) XFree(data);
        return type != None;
    }

    bool takesDeleteWindow(Window window)
    {
        Atom* protocols = nullptr;
        int count = 0;
        bool takes = false;
        if (XGetWMProtocols(display_, window, &protocols, &count) && protocols) {
            takes = std::find(protocols, protocols + count, wmDeleteWindow_) != protocols + count;
            XFree(protocols);
        }
        return takes;
    }

    // nullopt when the window has gone away meanwhile.
    std::optional<std::vector<Window>> childrenOf(ErrorTrap& trap, Window window)
    {
        Window rootOut = None, parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        std::vector<Window> out;
        if (XQueryTree(display_, window, &rootOut, &parent, &children, &count) && children)
            out.assign(children, children + count);
        if (children) XFree(children);
        if (!settle(trap)) return std::nullopt;
        return out;
    }

    // The application's window under a top-level window: under a reparenting manager the
    // top-level window is the manager's frame, and the client is the descendant that carries
    // WM_STATE; without a manager the window is the client itself. nullopt when it has gone.
    std::optional<Window> clientOf(ErrorTrap& trap, Window topLevel)
    {
        std::deque<Window> queue{topLevel};
        while (!queue.empty()) {
            const Window window = queue.front();
            queue.pop_front();
            const bool isClient = hasProperty(window, wmState_);
            if (!settle(trap)) {
                if (window == topLevel) return std::nullopt;
                continue;
            }
            if (isClient) return window;
            const auto children = childrenOf(trap, window);
            if (children) queue.insert(queue.end(), children->begin(), children->end());
        }
        return topLevel;
    }

    static constexpr long MaxLength = 1 << 16;  // in 32-bit units: far beyond any title or list

    Display* display_;
    Window root_;
    bool lost_ = false;
    Atom netSupportingWmCheck_ = None, netClientListStacking_ = None, netWmName_ = None, netWmPid_ = None,
         utf8String_ = None, wmState_ = None, wmProtocols_ = None, wmDeleteWindow_ = None;
};

}  // namespace

std::unique_ptr<WindowSystem> connectX11(const char* displayName)
{
    const char* name = displayName ? displayName : std::getenv("DISPLAY");
    if (!name || !*name) return nullptr;
    Display* display = XOpenDisplay(name);
    if (!display) return nullptr;
    auto windows = std::make_unique<X11WindowSystem>(display);
    windows->internAtoms();
    return windows;
}

}  // namespace kpi::guard
