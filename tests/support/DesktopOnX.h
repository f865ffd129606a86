// `vorn desktop` on an X server of the test's own, as the only host window,
// in a session of its own: pointer and keys into it with xdotool, its
// pixels read back from the X server, and the session's programs by name.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// The desktop's own headers first: X's headers define None.
#include "Compositor.h"
#include "Services.h"
// clang-format off
#include "ChildProgram.h"
#include "Command.h"
#include "TemporaryFolder.h"
#include "Wait.h"
#include "XServer.h"
#include "XWindows.h"
// clang-format on

class DesktopOnX {
public:
    static const int WIDTH = 1024;
    static const int HEIGHT = 768;
    // Room for a window manager's frame round the whole desktop.
    static inline const char SCREEN[] = "1280x1024x24";
    static inline const uint32_t BACKGROUND = Desktop::Compositor::BACKGROUND & 0xFFFFFF;

    // The session of the test process is the desktop's, so that the test
    // reads the same registry; make one DesktopOnX a test.
    explicit DesktopOnX(XServer::Manager manager = XServer::Bare, const std::vector<std::string>& options = {})
        : server(manager, SCREEN), folder("vorn-desktop-x") {
        setenv("VORN_SESSION", folder.string().c_str(), 1);
        if (server.display().empty()) {
            failure = "Xvfb (or its window manager) did not start";
            return;
        }
        display = std::make_unique<XDisplay>(server.display());
        std::vector<std::string> arguments = {"desktop"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        desktop = std::make_unique<ChildProgram>(std::string(VORN_TOOL_DIR) + "/vorn", arguments, settings());
        if (!WaitUntil([&] { return !desktop->running() || (host = display->findByPid(desktop->id())) != 0; }, 30)) {
            failure = "the desktop's host window never appeared; the X server has:\n" +
                      RunCommand("DISPLAY=" + server.display() + " xwininfo -root -children 2>&1").output;
        } else if (host == 0) {
            failure = "vorn desktop ended at once with " + std::to_string(desktop->waitForExit(1));
        } else if (!WaitUntil([&] { return pixel(0, HEIGHT - 1) == BACKGROUND; }, 30)) {
            failure = "the desktop's host window never showed the desktop's background";
        }
    }

    // The host window as it is now: the desktop's window may be made anew
    // when it is first drawn.
    Window hostWindow() {
        Window now = display->findByPid(desktop->id());
        if (now != 0) host = now;
        return host;
    }
    bool ready() const { return failure.empty(); }
    std::string failure;

    // The settings that put a program in this session, on this display.
    std::vector<std::string> settings() const {
        return {"VORN_SESSION=" + folder.string(), "VORN_ROOT=" + std::string(VORN_TEST_ROOT), server.setting(),
                "VORN_GUI=", "ASAN_OPTIONS=detect_leaks=0"};
    }
    const std::filesystem::path& session() const { return folder.path(); }

    // Pixels of the host window as 0x00RRGGBB, row after row.
    std::vector<uint32_t> capture(int x, int y, int width, int height) {
        return display->capture(hostWindow(), x, y, width, height);
    }
    uint32_t pixel(int x, int y) {
        std::vector<uint32_t> one = capture(x, y, 1, 1);
        // Never a colour of the desktop's: a window that is not there.
        return one.empty() ? 0xFFFFFFFF : one[0];
    }
    bool waitForPixel(int x, int y, uint32_t colour, double seconds = 30) {
        return WaitUntil([&] { return pixel(x, y) == colour; }, seconds);
    }

    // Pointer and keys, in desktop coordinates.
    void moveTo(int x, int y) { xdotool({"mousemove", "--window", id(), std::to_string(x), std::to_string(y)}); }
    void click(int x, int y) {
        moveTo(x, y);
        xdotool({"click", "1"});
    }
    void drag(int fromX, int fromY, int toX, int toY) {
        moveTo(fromX, fromY);
        xdotool({"mousedown", "1"});
        const int steps = 4;
        for (int step = 1; step <= steps; step++)
            moveTo(fromX + (toX - fromX) * step / steps, fromY + (toY - fromY) * step / steps);
        xdotool({"mouseup", "1"});
    }
    // Keys go to the host window as typed on the host's keyboard.
    void key(const std::string& name) {
        xdotool({"windowfocus", "--sync", id()});
        xdotool({"key", name});
    }

    // The process id of the session's program with this name, or 0.
    pid_t programPid(const std::string& name) {
        for (const VornHost::ProcessEntry& entry : VornHost::runningProcesses())
            if (entry.name == name) return static_cast<pid_t>(entry.tid);
        return 0;
    }
    bool waitForProgram(const std::string& name, pid_t* pid = nullptr) {
        pid_t found = 0;
        bool started = WaitUntil([&] { return (found = programPid(name)) != 0; }, 30);
        if (pid != nullptr) *pid = found;
        return started;
    }

    XServer server;
    TemporaryFolder folder;
    std::unique_ptr<XDisplay> display;
    std::unique_ptr<ChildProgram> desktop;
    Window host = 0;

private:
    std::string id() { return std::to_string(hostWindow()); }
    void xdotool(const std::vector<std::string>& arguments) {
        ChildProgram command("/usr/bin/xdotool", arguments, {server.setting()});
        command.waitForExit(30);
    }
};
