// vorn desktop as a process: one per session, a picture of the whole
// desktop when headless, vorn key through it, and closing it ends every
// program in it and leaves the session folder and /dev/shm as they were.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "../support/ChildProgram.h"
#include "../vornapi/PngPicture.h"
#include "DesktopConnection.h"
#include "DesktopTestSupport.h"
#include "Scene.h"

namespace {

::testing::Environment* const session = ::testing::AddGlobalTestEnvironment(new DesktopSession);

const std::string VORN = std::string(VORN_TOOL_DIR) + "/vorn";
const std::string FAKE_WINDOW = std::string(VORN_TOOL_DIR) + "/../tests/desktop/fake_window";
const std::string HALVIK = std::string(VORN_TEST_ROOT) + "/APPS/VORNFRMS/HALVIK.EX2";

std::set<std::string> filesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// The exit code of a forked child that runs `body`.
int ExitCodeOfChild(int (*body)()) {
    const pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(DesktopProcess, OneDesktopASessionItsPictureItsKeysAndItsCloseEndsEveryProgram) {
    const std::set<std::string> sessionBefore = filesIn(DesktopSession::directory());
    const std::set<std::string> shmBefore = filesIn("/dev/shm");
    const std::string shot = DesktopSession::directory() + "/../" +
                             std::filesystem::path(DesktopSession::directory()).filename().string() + "-shot.png";

    // Its errors on the same pipe: nothing here is to be refused.
    ChildProgram desktop("/bin/sh", {"-c", "exec \"$0\" desktop --no-launcher --shot \"$1\" 2>&1", VORN, shot},
                         {"VORN_GUI=headless"});
    ASSERT_EQ(desktop.readLine(30).rfind("vorn desktop: 1024x768, 16-bit screen, headless", 0), 0u);
    // Asking whether a desktop runs, as vorn run and vorn view do from
    // processes that are no programs of the session, is no connection the
    // desktop has to refuse.
    EXPECT_EQ(ExitCodeOfChild([] { return VornHost::desktopRuns() ? 0 : 1; }), 0) << "no desktop seen";

    CommandResult second = RunProgram(VORN, {"desktop", "--no-launcher"}, 30);
    EXPECT_EQ(second.exitCode, 1) << "a second desktop ran in the same session";

    const std::string socket = VornHost::sessionFile(Desktop::DESKTOP_SOCKET);
    FakeClient client(socket);
    ASSERT_TRUE(client.connected());
    client.hello();
    OpenScene(client);
    ASSERT_TRUE(WaitUntil([&] { return client.read() && client.find(Desktop::MessageType::FRAME_DONE, FIXED_SCENE.back().id); }));

    // A program registered for keys gets vorn key's keys from the desktop,
    // as the keyboard server.
    ChildProgram keys(std::string(VORN_TOOL_DIR) + "/../test-root/TESTS/PROBE.EX2", {"keys"});
    ASSERT_EQ(keys.readLine().rfind("ready", 0), 0u);
    EXPECT_EQ(RunProgram(VORN, {"key", "Enter"}, 60).exitCode, 0);
    std::string line;
    ASSERT_TRUE(keys.readLineStartingWith("message", &line));
    EXPECT_NE(line.find(" from " + std::to_string(desktop.id()) + " keyboard"), std::string::npos) << line;

    ChildProgram windowed(FAKE_WINDOW, {socket});
    std::string made;
    ASSERT_TRUE(windowed.readLineStartingWith("window made", &made));

    desktop.signal(SIGTERM);
    const std::string errors = desktop.readAll(60);
    EXPECT_EQ(desktop.waitForExit(60), 0);
    EXPECT_EQ(errors.find("refused"), std::string::npos) << errors;
    EXPECT_FALSE(VornHost::desktopRuns());
    EXPECT_EQ(windowed.waitForExit(10), 0) << "the windowed program was not asked to close";
    EXPECT_FALSE(keys.running()) << "the program without windows was not ended";

    RgbPicture picture;
    ASSERT_TRUE(ReadPng(shot, &picture));
    ASSERT_EQ(picture.width, 1024);
    ASSERT_EQ(picture.height, 768);
    EXPECT_EQ(CountSceneMismatches(1024, 768, [&](int x, int y) {
                  const uint8_t* rgb = &picture.rgb[(static_cast<size_t>(y) * 1024 + x) * 3];
                  return (uint32_t{rgb[0]} << 16) | (uint32_t{rgb[1]} << 8) | rgb[2];
              }),
              0);
    std::filesystem::remove(shot);

    EXPECT_EQ(filesIn(DesktopSession::directory()), sessionBefore);
    EXPECT_EQ(filesIn("/dev/shm"), shmBefore);
}

// Closing while programs are still starting: one that shows its window in
// the moment it is given ends by its own close with 0, one that shows none
// is terminated; a real program started once the closing has begun, and
// then the only one left, is closed by its own close too.
TEST(DesktopProcess, ProgramsStillStartingAsItClosesAreClosedLikeTheOthers) {
    ChildProgram desktop(VORN, {"desktop", "--no-launcher"}, {"VORN_GUI=headless"});
    ASSERT_EQ(desktop.readLine(30).rfind("vorn desktop: ", 0), 0u);
    const std::string socket = VornHost::sessionFile(Desktop::DESKTOP_SOCKET);
    // The test's own window (it started the desktop, which spares it) shows
    // when the closing has begun.
    FakeClient watcher(socket);
    ASSERT_TRUE(watcher.connected());
    watcher.hello();
    Desktop::DesktopMessage create = Desktop::MakeMessage(Desktop::MessageType::CREATE_WINDOW, 1);
    create.width = create.height = 10;
    watcher.sendRecord(create);

    struct Fake {
        const char* mode;
        std::unique_ptr<ChildProgram> program;
    };
    // The stubborn one keeps the closing going until the real program is in
    // the session.
    Fake making{"on-signal", nullptr}, never{"never", nullptr}, stubborn{"stubborn", nullptr};
    for (Fake* fake : {&making, &never, &stubborn}) {
        fake->program = std::make_unique<ChildProgram>(FAKE_WINDOW, std::vector<std::string>{socket, fake->mode});
        ASSERT_EQ(fake->program->readLine(), "connected") << fake->mode;
    }
    std::string line;
    ASSERT_TRUE(stubborn.program->readLineStartingWith("window made", &line));

    desktop.signal(SIGTERM);
    ASSERT_TRUE(WaitUntil([&] { return watcher.read() && watcher.find(Desktop::MessageType::CLOSE_REQUEST); }))
        << "the desktop did not begin to close";
    making.program->signal(SIGUSR1);
    EXPECT_TRUE(making.program->readLineStartingWith("asked to close", &line));
    EXPECT_EQ(making.program->waitForExit(), 0) << "a window made in its moment was not asked to close";
    EXPECT_EQ(never.program->waitForExit(), -1);
    EXPECT_EQ(never.program->signalThatEndedIt(), SIGTERM) << "a program without a window was not terminated";

    ChildProgram halvik(HALVIK, {}, {"VORN_GUI=desktop"});
    ASSERT_TRUE(WaitUntil([&] {
        for (const VornHost::ProcessEntry& entry : VornHost::runningProcesses())
            if (entry.tid == static_cast<uint32_t>(halvik.id())) return true;
        return !halvik.running();
    }));
    EXPECT_TRUE(stubborn.program->readLineStartingWith("asked to close", &line));
    stubborn.program->killNow();
    EXPECT_EQ(halvik.waitForExit(), 0) << "a program started as the desktop closes was not closed by its own close";
    EXPECT_EQ(desktop.waitForExit(60), 0);
}

}  // namespace
