// vorn view stopped while its viewer window is open, as Ctrl-C or a
// service manager stops it: the viewer ends and the private root goes too.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "../support/ChildProgram.h"
#include "../support/Command.h"
#include "../support/TemporaryFolder.h"
#include "../support/Wait.h"

namespace fs = std::filesystem;

namespace {

// Starts vorn view once for each of three stop signals, waits until the viewer shows up in the
// session's process list, sends the signal, then checks the exit code, the temporary folder and
// the list again. A folder and session of its own keep each round apart from the others.
const std::string VORN = std::string(VORN_TOOL_DIR) + "/vorn";
const std::string THREAD = std::string(VORN_SOURCE_DIR) + "/tests/vorndat/fixtures/board.dat";

TEST(ViewStop, ViewerEndsAndPrivateRootGoesOnEveryStopSignal) {
    for (int stop : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE("signal " + std::to_string(stop));
        TemporaryFolder folder{"vorn-view-stop-test"};
        const fs::path& work = folder.path();
        fs::create_directories(work / "tmp");
        std::string session = (work / "session").string();
        auto viewerRunning = [&] {
            return RunCommand("VORN_SESSION='" + session + "' '" + VORN + "' ps").output.find("VORNDAT.EX2") !=
                   std::string::npos;
        };
        ChildProgram view(VORN, {"view", THREAD}, {"TMPDIR=" + (work / "tmp").string(), "VORN_SESSION=" + session});
        ASSERT_TRUE(view.started());
        EXPECT_EQ(view.readLine(60), "tab 2: " + THREAD + " (Shift_JIS text)");
        ASSERT_TRUE(WaitUntil(viewerRunning, 60)) << "the viewer did not start";
        // Shows that there is something to clean up, so the empty folder checked after the stop
        // means it was removed.
        EXPECT_FALSE(fs::is_empty(work / "tmp"));

        view.signal(stop);
        // The shell's convention for death by a signal: SIGINT, number 2, gives 130.
        EXPECT_EQ(view.waitForExit(60), 128 + stop);
        EXPECT_TRUE(fs::is_empty(work / "tmp")) << "the private root was left behind";
        EXPECT_TRUE(WaitUntil([&] { return !viewerRunning(); }, 60)) << "the viewer still runs";
    }
}

}  // namespace
