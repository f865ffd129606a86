#include "X11Windows.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace System::Vorn::Forms::X11Windows {

namespace {

bool active = false;
XErrorHandler previousHandler = nullptr;
// Every X window this program made, to its SDL id, so that the end of one
// names its window.
std::unordered_map<XID, Uint32> known;
std::vector<Uint32> lost;
// X windows destroyed from outside.
std::unordered_set<XID> gone;

bool XWindowOf(SDL_Window* window, Display** display, Window* xwindow) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!active || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    *display = info.info.x11.display;
    *xwindow = info.info.x11.window;
    return true;
}

void NoteLost(XID xwindow) {
    auto found = known.find(xwindow);
    if (found != known.end()) gone.insert(xwindow);
    if (found == known.end()) return;
    if (std::find(lost.begin(), lost.end(), found->second) == lost.end()) lost.push_back(found->second);
}

// A request on a window that is already gone (or on what SDL made for it,
// such as its graphics context) is that window's end, not the program's:
// another client may destroy it at any moment, even while SDL sets it up.
// Every other error goes to the handler before ours. Answers can come late:
// SDL also writes to a window through a second connection, whose errors are
// read only when SDL closes it at shutdown. An error of an extension (GLX
// drawing into a window) that names one of our windows is that window's end
// too.
int OnXError(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow || error->error_code == BadDrawable || error->error_code == BadGC ||
        known.count(error->resourceid) != 0) {
        NoteLost(error->resourceid);
        return 0;
    }
    return previousHandler != nullptr ? previousHandler(display, error) : 0;
}

}  // namespace

void HandleErrors() { previousHandler = XSetErrorHandler(OnXError); }

bool Start() {
    const char* driver = SDL_GetCurrentVideoDriver();
    active = driver != nullptr && SDL_strcmp(driver, "x11") == 0;
    if (active) SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    return active;
}

void Track(SDL_Window* window) {
    Display* display;
    Window xwindow;
    if (XWindowOf(window, &display, &xwindow)) known[xwindow] = SDL_GetWindowID(window);
}

void RefuseFocus(SDL_Window* window) {
    Display* display;
    Window xwindow;
    if (!XWindowOf(window, &display, &xwindow)) return;
    XWMHints* hints = XGetWMHints(display, xwindow);
    XWMHints fresh = {};
    XWMHints* use = hints != nullptr ? hints : &fresh;
    use->flags |= InputHint;
    use->input = False;
    XSetWMHints(display, xwindow, use);
    if (hints != nullptr) XFree(hints);
    XFlush(display);
}

void Show(SDL_Window* window, bool shown) {
    Display* display;
    Window xwindow;
    if (!XWindowOf(window, &display, &xwindow)) {
        shown ? SDL_ShowWindow(window) : SDL_HideWindow(window);
        return;
    }
    if (shown)
        XMapRaised(display, xwindow);
    else
        XUnmapWindow(display, xwindow);
    XFlush(display);
}

void BeforeHide(SDL_Window* window) {
    Display* display;
    Window xwindow;
    if (!XWindowOf(window, &display, &xwindow)) return;
    // Asked about a window that is gone, the server answers with an error
    // (which OnXError takes) and the attributes are left as they were.
    XWindowAttributes attributes;
    bool exists = gone.count(xwindow) == 0 && XGetWindowAttributes(display, xwindow, &attributes) != 0;
    if (exists) return;
    // SDL's hide reads the gone window's state from attributes it never
    // got and may then wait for the window's unmap notice, which never
    // comes: it finds this one first. Should SDL not wait, the notice names
    // a window SDL no longer knows by the time it reads it.
    XEvent unmapped{};
    unmapped.xunmap.type = UnmapNotify;
    unmapped.xunmap.display = display;
    unmapped.xunmap.event = xwindow;
    unmapped.xunmap.window = xwindow;
    XPutBackEvent(display, &unmapped);
}

void Inspect(const SDL_SysWMmsg* message) {
    if (message == nullptr || message->subsystem != SDL_SYSWM_X11) return;
    const XEvent& event = message->msg.x11.event;
    if (event.type == DestroyNotify) NoteLost(event.xdestroywindow.window);
}

std::vector<Uint32> TakeLostWindows() {
    std::vector<Uint32> taken;
    taken.swap(lost);
    return taken;
}

}  // namespace System::Vorn::Forms::X11Windows
