// Looks at real windows on the test's X server: find one by title or by the
// process that owns it, read its geometry and pixels, ask it to close.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Wait.h"

class XDisplay {
public:
    // The display of DISPLAY, or the one named (":N").
    explicit XDisplay(const std::string& name = "") : display(XOpenDisplay(name.empty() ? nullptr : name.c_str())) {}
    ~XDisplay() {
        if (display != nullptr) XCloseDisplay(display);
    }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool Open() const { return display != nullptr; }

    // A mapped window with this title, or 0.
    Window FindByTitle(const std::string& title) {
        return Find([&](Window w) { return Title(w) == title; });
    }

    // The mapped window with this title, once there is one; 0 when none
    // came within `milliseconds`. The programs map each window once, at
    // its size, so the first one found is the one.
    Window WaitForSettledWindow(const std::string& title, int milliseconds) {
        Window found = 0;
        WaitUntil([&] { return (found = FindByTitle(title)) != 0; }, milliseconds / 1000.0);
        return found;
    }

    // A mapped window that the process with this id owns (_NET_WM_PID), or 0.
    Window FindByPid(pid_t pid) {
        return Find([&](Window w) { return OwnerPid(w) == pid; });
    }

    // Every mapped window with this title.
    int CountWithTitle(const std::string& title) {
        int count = 0;
        Find([&](Window w) {
            if (Title(w) == title) count++;
            return false;
        });
        return count;
    }

    struct Geometry {
        int x, y, width, height;  // x, y: the window's origin on the screen
    };
    Geometry GeometryOf(Window window) {
        XWindowAttributes attributes;
        XGetWindowAttributes(display, window, &attributes);
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        return {x, y, attributes.width, attributes.height};
    }

    // The window's pixels as 0x00RRGGBB, row after row; empty on failure.
    std::vector<uint32_t> Capture(Window window) {
        Geometry g = GeometryOf(window);
        return Capture(window, 0, 0, g.width, g.height);
    }
    // A part of it (of the screen, for the root window: what is shown there,
    // other windows included).
    std::vector<uint32_t> Capture(Window window, int x, int y, int width, int height) {
        std::vector<uint32_t> pixels;
        XImage* image = XGetImage(display, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                  AllPlanes, ZPixmap);
        if (image == nullptr) return pixels;
        for (int row = 0; row < height; row++)
            for (int column = 0; column < width; column++)
                pixels.push_back(static_cast<uint32_t>(XGetPixel(image, column, row)) & 0xFFFFFF);
        XDestroyImage(image);
        return pixels;
    }

    // The window a window manager put this one in, or the root.
    Window ParentOf(Window window) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count) && children != nullptr) XFree(children);
        return parent;
    }
    Window Root() { return DefaultRootWindow(display); }

    // What the window manager's close button sends.
    void RequestClose(Window window) {
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
    }

private:
    template <typename Match>
    Window Find(Match match) {
        XSync(display, False);
        return Walk(DefaultRootWindow(display), match);
    }

    template <typename Match>
    Window Walk(Window parent, Match& match) {
        Window root, up;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
        Window found = 0;
        for (unsigned i = 0; i < count && found == 0; i++) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
                match(children[i]))
                found = children[i];
            if (found == 0) found = Walk(children[i], match);
        }
        if (children != nullptr) XFree(children);
        return found;
    }

    std::string Title(Window window) {
        char* name = nullptr;
        std::string title;
        if (XFetchName(display, window, &name) && name != nullptr) title = name;
        if (name != nullptr) XFree(name);
        if (title.empty()) {
            XTextProperty property;
            if (XGetWMName(display, window, &property) && property.value != nullptr) {
                title.assign(reinterpret_cast<char*>(property.value), property.nitems);
                XFree(property.value);
            }
        }
        return title;
    }

    pid_t OwnerPid(Window window) {
        Atom type;
        int format;
        unsigned long items, remaining;
        unsigned char* data = nullptr;
        pid_t pid = -1;
        Atom atom = XInternAtom(display, "_NET_WM_PID", True);
        if (atom != None && XGetWindowProperty(display, window, atom, 0, 1, False, XA_CARDINAL, &type, &format,
                                               &items, &remaining, &data) == Success && data != nullptr) {
            if (items == 1 && format == 32) pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
            XFree(data);
        }
        return pid;
    }

    Display* display;
};
