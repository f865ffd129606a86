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
    enum Manager { Bare, Twm };

    // A server that cannot be reached on the display it named (another
    // program on the machine may hold that display's socket) is replaced
    // by a fresh one.
    explicit XServer(Manager manager = Bare) {
        for (int attempt = 0; attempt < 3 && name.empty(); attempt++) {
            Start(manager);
            if (name.empty()) Stop();
        }
    }
    ~XServer() { Stop(); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":N", or "" when the server did not start (or its manager did not).
    const std::string& display() const { return name; }
    // The setting that sends a child program to this server.
    std::string setting() const { return "DISPLAY=" + name; }

private:
    // Never reset: a reset when the last client leaves (the reachability
    // check's own connection, say) refuses the next client for a while.
    void Start(Manager manager) {
        server = std::make_unique<ChildProgram>("/usr/bin/Xvfb", std::vector<std::string>{"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"});
        std::string number = server->readLine(30.0);
        if (number.empty()) return;
        name = ":" + number;
        if (!Reachable()) {
            name.clear();
            return;
        }
        if (manager == Twm) StartTwm();
    }
    void Stop() {
        End(twm);
        End(server);
        if (!twmConfig.empty()) unlink(twmConfig.c_str());
        twmConfig.clear();
    }
    bool Reachable() const {
        Display* display = XOpenDisplay(name.c_str());
        if (display == nullptr) return false;
        XCloseDisplay(display);
        return true;
    }

    // A polite end first, so that Xvfb removes its lock and socket.
    static void End(std::unique_ptr<ChildProgram>& program) {
        if (!program) return;
        program->signal(SIGTERM);
        program->waitForExit(10);
        program.reset();
    }

    void StartTwm() {
        char path[] = "/tmp/vorn-twmrc-XXXXXX";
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
        twm = std::make_unique<ChildProgram>("/usr/bin/twm", std::vector<std::string>{"-f", twmConfig},
                                             std::vector<std::string>{setting(), "LC_ALL=C"});
        if (!WaitUntil([this] { return !twm->running() || Managed(); }, 30) || !twm->running()) name.clear();
    }

    // Whether a window manager has taken the root window's redirection.
    bool Managed() {
        Display* display = XOpenDisplay(name.c_str());
        if (display == nullptr) return false;
        XWindowAttributes attributes;
        bool managed = XGetWindowAttributes(display, DefaultRootWindow(display), &attributes) &&
                       (attributes.all_event_masks & SubstructureRedirectMask) != 0;
        XCloseDisplay(display);
        return managed;
    }

    std::unique_ptr<ChildProgram> server;
    std::unique_ptr<ChildProgram> twm;
    std::string twmConfig;
    std::string name;
};
