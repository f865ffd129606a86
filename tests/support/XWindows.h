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
    explicit XDisplay(const std::string& name = "") : display(XOpenDisplay(name.empty() ? nullptr : name.c_str())) {
        // Windows of other clients come and go while this one walks and reads
        // them; the error for one that has just gone must not end the test.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~XDisplay() {
        if (display != nullptr) XCloseDisplay(display);
    }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool opened() const { return display != nullptr; }

    // A mapped window with this title, or 0.
    Window findByTitle(const std::string& title) {
        return find([&](Window w) { return titleOf(w) == title; });
    }

    // The mapped window with this title, once there is one; 0 when none
    // came within `milliseconds`. The programs map each window once, at
    // its size, so the first one found is the one.
    Window waitForSettledWindow(const std::string& title, int milliseconds) {
        Window found = 0;
        WaitUntil([&] { return (found = findByTitle(title)) != 0; }, milliseconds / 1000.0);
        return found;
    }

    // A mapped window that the process with this id owns (_NET_WM_PID), or 0.
    Window findByPid(pid_t pid) {
        return find([&](Window w) { return ownerPid(w) == pid; });
    }

    // Every mapped window with this title.
    int countWithTitle(const std::string& title) {
        int count = 0;
        find([&](Window w) {
            if (titleOf(w) == title) count++;
            return false;
        });
        return count;
    }

    struct Geometry {
        int x, y, width, height;  // x, y: the window's origin on the screen
    };
    Geometry geometryOf(Window window) {
        XWindowAttributes attributes = {};
        XGetWindowAttributes(display, window, &attributes);
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        return {x, y, attributes.width, attributes.height};
    }

    // The window's pixels as 0x00RRGGBB, row after row; empty on failure.
    std::vector<uint32_t> capture(Window window) {
        Geometry g = geometryOf(window);
        return capture(window, 0, 0, g.width, g.height);
    }
    // A part of it (of the screen, for the root window: what is shown there,
    // other windows included).
    std::vector<uint32_t> capture(Window window, int x, int y, int width, int height) {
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
    Window parentOf(Window window) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count) && children != nullptr) XFree(children);
        return parent;
    }
    Window root() { return DefaultRootWindow(display); }

    // What the window manager's close button sends.
    void requestClose(Window window) {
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
    Window find(Match match) {
        XSync(display, False);
        return walk(DefaultRootWindow(display), match);
    }

    template <typename Match>
    Window walk(Window parent, Match& match) {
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
            if (found == 0) found = walk(children[i], match);
        }
        if (children != nullptr) XFree(children);
        return found;
    }

    std::string titleOf(Window window) {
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

    pid_t ownerPid(Window window) {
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
