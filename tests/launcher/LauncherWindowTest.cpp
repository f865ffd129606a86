// LAUNCHER.EX2 in a real window on the build's root: the column sits at the
// top right, a click on a button starts that program (in the process list,
// with its window open), and a second launcher refuses to run.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "../support/ChildProgram.h"
#include "../support/TemporaryFolder.h"
#include "../support/XWindows.h"
#include "Programs.h"
#include "Services.h"

namespace {

namespace fs = std::filesystem;

const std::string LAUNCHER_PATH = std::string(VORN_TEST_ROOT) + "/APPS/VORNFRMS/LAUNCHER.EX2";

class LauncherWindow : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.opened()) << "no X display: run this test through tests/support/run-on-own-x-server.sh";
        // The service library takes the session from here on its first use.
        setenv("VORN_SESSION", session.c_str(), 1);
        programs = ReadProgramNames(APPLICATIONS_DIRECTORY);
        ASSERT_FALSE(programs.IsNull()) << "the build's root has no " << APPLICATIONS_DIRECTORY;
    }
    void TearDown() override {
        for (pid_t pid : started) kill(pid, SIGTERM);
    }

    int IndexOf(const char* name) { return programs->IndexOf(System::String(name)); }

    uint32_t RunningTid(const std::string& name) {
        for (const VornHost::ProcessEntry& entry : VornHost::runningProcesses())
            if (entry.name == name) return entry.tid;
        return 0;
    }

    // Clicks the button of `name` with the X server's own pointer and waits
    // for the program to show up in the process list and open a window.
    void ClickAndExpectWindow(Window launcher, const char* name) {
        SCOPED_TRACE(name);
        int index = IndexOf(name);
        ASSERT_GE(index, 0) << name << " is not among the launcher's programs";
        ChildProgram click("/usr/bin/xdotool",
                             {"mousemove", "--window", std::to_string(launcher), "64", std::to_string(20 * index + 10),
                              "click", "1"},
                             {});
        ASSERT_EQ(click.waitForExit(10), 0) << "xdotool failed";
        uint32_t tid = 0;
        ASSERT_TRUE(WaitUntil([&] { return (tid = RunningTid(name)) != 0; }, 20))
            << name << " never appeared in the process list";
        started.push_back(static_cast<pid_t>(tid));
        EXPECT_TRUE(WaitUntil([&] { return x.findByPid(static_cast<pid_t>(tid)) != 0; }, 20))
            << name << " opened no window";
    }

    XDisplay x;
    TemporaryFolder sessionFolder{"launcher-window"};
    fs::path session = sessionFolder.path();
    System::Pointer<System::Collections::ArrayList<System::String>> programs;
    std::vector<pid_t> started;
};

TEST_F(LauncherWindow, ButtonsStartTheirProgramsAndASecondLauncherRefuses) {
    ChildProgram launcher(LAUNCHER_PATH, {}, RealWindowSettings(session.string()));
    ASSERT_TRUE(launcher.started());
    Window window = x.waitForSettledWindow("Vorn Launcher", 20000);
    ASSERT_NE(window, 0u) << "no window titled \"Vorn Launcher\" appeared";

    XDisplay::Geometry geometry = x.geometryOf(window);
    EXPECT_EQ(geometry.width, 128);
    EXPECT_EQ(geometry.height, 20 * programs->count);
    EXPECT_EQ(geometry.x, 1024 - 128) << "the column belongs at the top right of the 1024-wide screen";
    EXPECT_EQ(geometry.y, 0);

    ClickAndExpectWindow(window, "TREMOBG.EX2");
    if (IndexOf("HALVIK.EX2") >= 0) {
        ClickAndExpectWindow(window, "HALVIK.EX2");
    } else {
        std::cout << "note: HALVIK.EX2 is not in the build's root yet; only TREMOBG.EX2 was clicked\n";
    }

    ChildProgram second(LAUNCHER_PATH, {}, RealWindowSettings(session.string()));
    EXPECT_EQ(second.waitForExit(20), 0);
    EXPECT_EQ(second.readAll(), "LAUNCHER.EX2: already has executed!\n");
    EXPECT_EQ(x.countWithTitle("Vorn Launcher"), 1);

    x.requestClose(window);
    EXPECT_EQ(launcher.waitForExit(20), 0) << "closing the window must end the launcher normally";
}

}  // namespace
