// LAUNCHER.EX2 as a real process: a second launcher in the same session
// refuses to run; a first one builds its window from the folder it finds.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "../support/ChildProgram.h"
#include "../support/TemporaryFolder.h"
#include "Headless.h"
#include "Services.h"

namespace {

namespace fs = std::filesystem;

const std::string BUILT_LAUNCHER = std::string(VORN_TEST_ROOT) + "/APPS/VORNFRMS/LAUNCHER.EX2";

// This test process stands in for a launcher that is already running: it
// joins its session under the launcher's name.
class RunningLauncher : public testing::Environment {
public:
    static fs::path session;
    void SetUp() override {
        folder = std::make_unique<TemporaryFolder>("launcher-session");
        session = folder->path();
        setenv("VORN_SESSION", session.c_str(), 1);
        ASSERT_TRUE(VornHost::joinSession("LAUNCHER.EX2"));
    }
    void TearDown() override { folder.reset(); }

private:
    std::unique_ptr<TemporaryFolder> folder;
};
fs::path RunningLauncher::session;
testing::Environment* const runningLauncher = testing::AddGlobalTestEnvironment(new RunningLauncher);

TEST(LauncherProcess, ASecondLauncherInTheSameSessionRefuses) {
    ChildProgram second(BUILT_LAUNCHER, {}, {"VORN_SESSION=" + RunningLauncher::session.string(), "VORN_GUI=headless"});
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.waitForExit(20), 0);
    EXPECT_EQ(second.readAll(), "LAUNCHER.EX2: already has executed!\n");
}

// A root of its own: the launcher copied into an applications folder with
// two more programs and a text file.
struct LauncherRoot {
    TemporaryFolder rootFolder{"launcher-root"};
    TemporaryFolder sessionFolder{"launcher-alone"};
    fs::path root = rootFolder.path();
    fs::path session = sessionFolder.path();
    LauncherRoot(bool withApplications) {
        if (!withApplications) return;
        fs::path folder = root / "APPS/VORNFRMS";
        fs::create_directories(folder / "PAINT.APP");
        fs::copy_file(BUILT_LAUNCHER, folder / "LAUNCHER.EX2");
        std::ofstream(folder / "CLOCK.EX2") << "x";
        std::ofstream(folder / "README.TXT") << "x";
    }
    ChildProgram Start(const std::string& program) {
        return ChildProgram(program, {},
                              {"VORN_ROOT=" + root.string(), "VORN_SESSION=" + session.string(), "VORN_GUI=headless",
                               "VORN_GUI_RUN_MS=0", "VORN_GUI_SHOT=" + (root / "shot.png").string()});
    }
};

TEST(LauncherProcess, AFirstLauncherShowsOneButtonPerProgram) {
    LauncherRoot fixture(true);
    ChildProgram launcher = fixture.Start((fixture.root / "APPS/VORNFRMS/LAUNCHER.EX2").string());
    ASSERT_TRUE(launcher.started());
    EXPECT_EQ(launcher.waitForExit(20), 0);
    EXPECT_EQ(launcher.readAll(), "");
    System::Pointer<System::Drawing::Bitmap> shot =
        System::Vorn::Forms::Headless::LoadImageFile((fixture.root / "shot.png").c_str());
    ASSERT_FALSE(shot.IsNull()) << "the launcher showed no window";
    EXPECT_EQ(shot->get_Width(), 128);
    EXPECT_EQ(shot->get_Height(), 3 * 20) << "CLOCK.EX2, LAUNCHER.EX2 and PAINT.APP each get a button";
}

TEST(LauncherProcess, NoApplicationsFolderMeansNoWindow) {
    LauncherRoot fixture(false);
    ChildProgram launcher = fixture.Start(BUILT_LAUNCHER);
    ASSERT_TRUE(launcher.started());
    EXPECT_EQ(launcher.waitForExit(20), 0);
    EXPECT_EQ(launcher.readAll(), "");
    EXPECT_FALSE(fs::exists(fixture.root / "shot.png"));
}

}  // namespace
