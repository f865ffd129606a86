// A window destroyed by another client (xdotool windowclose) ends its
// program as a normal close does: exit code 0, no X error. Each windowed
// program, on an X server of the test's own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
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

TEST(DestroyedWindow, EndsTheProgramAsACloseDoes) {
    XServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    XDisplay x(server.display());
    ASSERT_TRUE(x.opened());
    TemporaryFolder folder("destroyed-window");
    const std::string session = folder.string();
    for (const char* path : PROGRAMS) {
        SCOPED_TRACE(path);
        std::vector<std::string> settings = RealWindowSettings(session);
        settings.push_back(server.setting());
        ChildProgram program(std::string(VORN_TEST_ROOT) + path, {}, settings);
        ASSERT_TRUE(program.started());
        // Until xdotool finds the window it names still there to destroy.
        bool endedFirst = false;
        bool destroyed = WaitUntil(
            [&] {
                Window window = x.findByPid(program.id());
                if (window == 0) return endedFirst = !program.running();
                ChildProgram close("/usr/bin/xdotool", {"windowclose", std::to_string(window)}, {server.setting()});
                return close.waitForExit(30) == 0;
            },
            60);
        ASSERT_TRUE(destroyed && !endedFirst) << "no window of it could be destroyed";
        EXPECT_EQ(program.waitForExit(60), 0) << "did not end with 0 (-1: still running, or killed by a signal)";
    }
}

}  // namespace
