// A window destroyed by another client (xdotool windowclose) ends its
// program as a normal close does: exit code 0, no X error, no hang. Each
// windowed program, again and again, on an X server of the test's own: bare,
// under twm and under openbox (a manager with the desktop standards, under
// which SDL's hide of a gone window used to wait for ever about every other
// time).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "../support/ChildProgram.h"
#include "../support/TemporaryFolder.h"
#include "../support/XServer.h"
#include "../support/XWindows.h"

namespace {

const char* const PROGRAMS[] = {
    "/APPS/VORNFRMS/LAUNCHER.EX2",
    "/APPS/VORNFRMS/VORNDAT.APP/VORNDAT.EX2",
    "/APPS/VORNFRMS/TREMOBG.EX2",
    "/APPS/VORNFRMS/HALVIK.EX2",
};

void closeEachProgram(XServer::Manager manager, int times) {
    XServer server(manager);
    ASSERT_FALSE(server.display().empty()) << "Xvfb or its window manager did not start";
    XDisplay x(server.display());
    ASSERT_TRUE(x.opened());
    TemporaryFolder folder("destroyed-window");
    const std::string session = folder.string();
    for (const char* path : PROGRAMS) {
        double slowest = 0;
        for (int run = 0; run < times; run++) {
            SCOPED_TRACE(std::string(path) + ", run " + std::to_string(run + 1));
            std::vector<std::string> settings = RealWindowSettings(session);
            settings.push_back(server.setting());
            ChildProgram program(std::string(VORN_TEST_ROOT) + path, {}, settings);
            ASSERT_TRUE(program.started());
            // Until xdotool finds the window it names still there to destroy.
            bool endedFirst = false;
            int tries = 0;
            bool destroyed = WaitUntil(
                [&] {
                    Window window = x.findByPid(program.id());
                    if (window == 0) return endedFirst = !program.running();
                    tries++;
                    ChildProgram close("/usr/bin/xdotool", {"windowclose", std::to_string(window)}, {server.setting()});
                    return close.waitForExit(30) == 0;
                },
                60);
            if (!destroyed && !endedFirst && tries == 0) {
                // What the server holds instead, for the one who reads the log.
                std::printf("%s", RunProgram("/usr/bin/xwininfo", {"-display", server.display(), "-root", "-tree"}, 10)
                                      .output.c_str());
            }
            ASSERT_TRUE(destroyed && !endedFirst)
                << "no window of it could be destroyed: " << (endedFirst ? "it ended first" : "none was found")
                << ", " << tries << " tries of xdotool";
            auto closed = std::chrono::steady_clock::now();
            ASSERT_EQ(program.waitForExit(20), 0) << "did not end with 0 (-1: still running, or killed by a signal)";
            slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - closed).count());
        }
        std::printf("%s: %d closes, the slowest ended %.3f s after its window was destroyed\n", path, times, slowest);
    }
}

TEST(DestroyedWindow, EndsTheProgramOnABareServer) { closeEachProgram(XServer::Bare, 3); }

TEST(DestroyedWindow, EndsTheProgramUnderTwm) { closeEachProgram(XServer::Twm, 3); }

TEST(DestroyedWindow, EndsTheProgramEveryTimeUnderOpenbox) { closeEachProgram(XServer::Openbox, 20); }

}  // namespace
