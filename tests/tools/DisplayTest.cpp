// DISPLAY naming an X server that is not there: every tool says that the
// display cannot be opened, then runs without windows where it can, and
// ends with 1 where a window is the point.
#include <gtest/gtest.h>

#include <string>

#include "../support/Command.h"
#include "../support/TemporaryFolder.h"

namespace {

const std::string TOOLS = VORN_TOOL_DIR;
const std::string ROOT = VORN_TEST_ROOT;

TEST(MissingDisplay, IsSaidAndTheRunGoesOnWithoutWindows) {
    TemporaryFolder session("vorn-display-test");
    // No server ever takes this display number; the bound only keeps a
    // program that runs on invisibly from hanging the test.
    // SDL's system libraries keep allocations to the end (see RealWindowSettings).
    const std::string settings = "env -u VORN_GUI -u WAYLAND_DISPLAY DISPLAY=:64999 ASAN_OPTIONS=detect_leaks=0 VORN_SESSION='" +
                                 session.string() + "' VORN_GUI_RUN_MS=100 timeout 60 ";
    struct Case {
        std::string command;
        int exitCode;
        std::string said;
    };
    const Case cases[] = {
        {TOOLS + "/vorn screen", 1, "vorn screen: cannot open a window: the display :64999 cannot be opened"},
        {ROOT + "/APPS/VORNFRMS/HALVIK.EX2", 0, "the display :64999 cannot be opened"},
        {TOOLS + "/vorn run /APPS/VORNFRMS/HALVIK.EX2", 0, "running headless (VORN_GUI_SHOT=FILE.png keeps"},
        {TOOLS + "/vorn run /APPS/VORNPEG.EX2 /APPS/SAMPLE.MPG", 0,
         "vorn run: the display :64999 cannot be opened (no X server answers there); the program draws on the "
         "session's screen, which `vorn shot FILE.png` saves"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        CommandResult run = RunCommand(settings + c.command + " 2>&1");
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    }
}

}  // namespace
