// An X server of the test's own (Xvfb picks a free display and tells which
// through -displayfd), optionally with a window manager on it. Both are
// ended when the object goes.
#pragma once

#include <X11/Xlib.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "ChildProgram.h"
#include "Wait.h"

class XServer {
public:
    // Twm: a plain reparenting manager; Openbox: one with the desktop
    // standards (EWMH) of every common desktop.
    enum Manager { Bare, Twm, Openbox };

    // `screen`: Xvfb's WIDTHxHEIGHTxDEPTH.
    explicit XServer(Manager manager = Bare, const std::string& screen = "1024x768x24") : screen(screen) {
        // A server that takes no connections, or whose window manager does
        // not start, is replaced: servers of other tests starting and ending
        // at the same moment can get in its way.
        for (int attempt = 0; attempt < 3 && name.empty(); attempt++) {
            startServer();
            if (!name.empty() && manager == Twm) startTwm();
            if (!name.empty() && manager == Openbox) startOpenbox();
        }
    }
    ~XServer() {
        end(windowManager);
        end(server);
        if (!twmConfig.empty()) unlink(twmConfig.c_str());
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":N", or "" when the server did not start (or its manager did not).
    const std::string& display() const { return name; }
    // The setting that sends a child program to this server.
    std::string setting() const { return "DISPLAY=" + name; }

private:
    // A polite end first, so that Xvfb removes its lock and socket.
    static void end(std::unique_ptr<ChildProgram>& program) {
        if (!program) return;
        program->signal(SIGTERM);
        program->waitForExit(10);
        program.reset();
    }

    // Never reset: a reset when the last client leaves (the reachability
    // check's own connection, say) refuses the next client for a while.
    void startServer() {
        end(windowManager);
        end(server);
        server = std::make_unique<ChildProgram>(
            "/usr/bin/Xvfb", std::vector<std::string>{"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"});
        std::string number = server->readLine(30.0);
        if (number.empty()) return;
        std::string candidate = ":" + number;
        if (WaitUntil([&] { return !server->running() || connects(candidate); }, 30) && server->running())
            name = candidate;
    }

    static bool connects(const std::string& display) {
        Display* connection = XOpenDisplay(display.c_str());
        if (connection != nullptr) XCloseDisplay(connection);
        return connection != nullptr;
    }

    void startTwm() {
        char path[] = "/tmp/vorn-twmrc-XXXXXX";
        if (!twmConfig.empty()) unlink(twmConfig.c_str());
        int fd = mkstemp(path);
        if (fd < 0) {
            name.clear();
            return;
        }
        close(fd);
        twmConfig = path;
        // Windows go where their program puts them; the fonts are the
        // server's built-in one, as a bare Xvfb has no others.
        std::ofstream(twmConfig) << "RandomPlacement\nUsePPosition \"on\"\n"
                                 << "TitleFont \"fixed\"\nResizeFont \"fixed\"\nMenuFont \"fixed\"\n"
                                 << "IconFont \"fixed\"\nIconManagerFont \"fixed\"\n";
        startManager("/usr/bin/twm", {"-f", twmConfig});
    }

    // Openbox takes the redirection early and says who it is
    // (_NET_SUPPORTING_WM_CHECK) later, which on a busy machine can be
    // seconds; a window mapped before it manages windows stays unmanaged and
    // unseen: it is ready once it has framed a window of ours.
    void startOpenbox() {
        startManager("/usr/bin/openbox", {"--sm-disable"}, "_NET_SUPPORTING_WM_CHECK");
        if (!name.empty() && !WaitUntil([this] { return framesANewWindow(); }, 30)) name.clear();
    }

    bool framesANewWindow() {
        Display* display = XOpenDisplay(name.c_str());
        if (display == nullptr) return false;
        Window root = DefaultRootWindow(display);
        Window probe = XCreateSimpleWindow(display, root, 0, 0, 8, 8, 0, 0, 0);
        XMapWindow(display, probe);
        XSync(display, False);
        bool framed = WaitUntil([&] {
            Window top = 0, parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            if (XQueryTree(display, probe, &top, &parent, &children, &count) && children != nullptr) XFree(children);
            return parent != 0 && parent != root;
        }, 0.5);
        XDestroyWindow(display, probe);
        XCloseDisplay(display);
        return framed;
    }

    void startManager(const std::string& path, const std::vector<std::string>& arguments,
                      const char* readyProperty = nullptr) {
        windowManager = std::make_unique<ChildProgram>(path, arguments, std::vector<std::string>{setting(), "LC_ALL=C"});
        auto ready = [&] { return managed() && (readyProperty == nullptr || rootHas(readyProperty)); };
        if (!WaitUntil([&] { return !windowManager->running() || ready(); }, 60) || !windowManager->running())
            name.clear();
    }

    bool rootHas(const char* property) {
        Display* display = XOpenDisplay(name.c_str());
        if (display == nullptr) return false;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* value = nullptr;
        bool has = XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, property, False), 0, 1,
                                      False, AnyPropertyType, &type, &format, &count, &after, &value) == Success &&
                   type != None;
        if (value != nullptr) XFree(value);
        XCloseDisplay(display);
        return has;
    }

    // Whether a window manager has taken the root window's redirection.
    bool managed() {
        Display* display = XOpenDisplay(name.c_str());
        if (display == nullptr) return false;
        XWindowAttributes attributes;
        bool managed = XGetWindowAttributes(display, DefaultRootWindow(display), &attributes) &&
                       (attributes.all_event_masks & SubstructureRedirectMask) != 0;
        XCloseDisplay(display);
        return managed;
    }

    std::unique_ptr<ChildProgram> server;
    std::unique_ptr<ChildProgram> windowManager;
    std::string twmConfig;
    std::string screen;
    std::string name;
};
