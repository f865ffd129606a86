// vorn desktop as a process: one per session, a picture of the whole
// desktop when headless, vorn key through it, and closing it ends every
// program in it and leaves the session folder and /dev/shm as they were.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "../support/ChildProgram.h"
#include "../support/StoppedProgramKeys.h"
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
    // Stopped, it takes keys into its queue until that is full, and vorn key
    // says they wait there; then vorn key fails, saying which program is
    // stopped and how to resume it.
    const StoppedProgramKeys runs = KeysWhileStopped(keys, VORN, "Enter");
    const std::string pid = std::to_string(keys.id());
    EXPECT_EQ(runs.first.exitCode, 0) << runs.first.output;
    EXPECT_NE(runs.first.output.find("vorn key: PROBE.EX2 (process " + pid + ") is stopped: the keys wait in its "
                                     "queue until `kill -CONT " + pid + "` resumes it"),
              std::string::npos)
        << runs.first.output;
    const CommandResult& refused = runs.refused;
    EXPECT_EQ(refused.exitCode, 1) << "every key was taken by a stopped program";
    EXPECT_NE(refused.output.find("vorn key: no program took Enter: the 1 registered for keys do not answer: "
                                  "PROBE.EX2 (process " + pid + ") is stopped: `kill -CONT " + pid + "` resumes it"),
              std::string::npos)
        << refused.output;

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

// A headless desktop that has begun to close, ended by SIGTERM once the
// programs it is to see are in it; the test's own window (the test started
// the desktop, which spares it) shows when the closing has begun.
class ClosingDesktop {
public:
    ClosingDesktop()
        : desktop(VORN, {"desktop", "--no-launcher"}, {"VORN_GUI=headless"}),
          started(desktop.readLine(30).rfind("vorn desktop: ", 0) == 0),
          watcher(socket()) {
        watcher.hello();
        Desktop::DesktopMessage create = Desktop::MakeMessage(Desktop::MessageType::CREATE_WINDOW, 1);
        create.width = create.height = 10;
        watcher.sendRecord(create);
    }
    static std::string socket() { return VornHost::sessionFile(Desktop::DESKTOP_SOCKET); }
    bool ready() const { return started && watcher.connected(); }
    bool close() {
        desktop.signal(SIGTERM);
        return WaitUntil([&] { return watcher.read() && watcher.find(Desktop::MessageType::CLOSE_REQUEST); });
    }
    // Whether the desktop still serves after whatever happened before the
    // call: two commits answered one after the other take two of its turns
    // at least, and a desktop that has nothing left to wait on ends after one.
    bool stillServes() {
        for (int round = 0; round < 2; round++) {
            const uint32_t serial = ++commits;
            watcher.commit(1, serial);
            bool open = true;
            const bool answered = WaitUntil([&] {
                open = watcher.read();
                for (const Desktop::DesktopMessage& m : watcher.received)
                    if (m.type == Desktop::MessageType::FRAME_DONE && m.value == serial) return true;
                return !open;
            });
            if (!answered || !open) return false;
        }
        return true;
    }

    ChildProgram desktop;

private:
    bool started;
    FakeClient watcher;
    uint32_t commits = 0;
};

std::unique_ptr<ChildProgram> FakeWindow(const char* mode) {
    auto fake = std::make_unique<ChildProgram>(FAKE_WINDOW, std::vector<std::string>{ClosingDesktop::socket(), mode});
    EXPECT_EQ(fake->readLine(), "connected") << mode;
    return fake;
}

// Closing while programs are still starting or still closing: one that
// shows its window in the moment it is given ends by its own close with 0,
// and so does one slow to finish its close; one that shows no window is
// terminated.
TEST(DesktopProcess, AProgramThatShowsItsWindowInItsMomentClosesItselfOneThatShowsNoneIsTerminated) {
    ClosingDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    std::unique_ptr<ChildProgram> making = FakeWindow("on-signal");
    std::unique_ptr<ChildProgram> never = FakeWindow("never");
    std::unique_ptr<ChildProgram> leaving = FakeWindow("leaving");
    std::string line;
    ASSERT_TRUE(leaving->readLineStartingWith("window made", &line));

    ASSERT_TRUE(desktop.close()) << "the desktop did not begin to close";
    making->signal(SIGUSR1);
    EXPECT_TRUE(making->readLineStartingWith("asked to close", &line));
    EXPECT_EQ(making->waitForExit(), 0) << "a window made in its moment was not asked to close";
    EXPECT_EQ(never->waitForExit(), -1);
    EXPECT_EQ(never->signalThatEndedIt(), SIGTERM) << "a program without a window was not terminated";
    // The moment a program without a window is terminated, one that has
    // put its window away and is still finishing its close is left to it.
    EXPECT_TRUE(leaving->readLineStartingWith("asked to close", &line));
    leaving->signal(SIGUSR1);
    EXPECT_EQ(leaving->waitForExit(), 0) << "a program finishing its close was terminated";
    EXPECT_EQ(desktop.desktop.waitForExit(60), 0);
}

// Programs started once the closing has begun, and then the only ones
// left, are closed by their own close: a fake one that connects first and
// shows its window when told, and a real one.
TEST(DesktopProcess, ProgramsStartedAsItClosesAreClosedByTheirOwnClose) {
    ClosingDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    // Keeps the closing going until the late ones are in the session.
    std::unique_ptr<ChildProgram> stubborn = FakeWindow("stubborn");
    std::string line;
    ASSERT_TRUE(stubborn->readLineStartingWith("window made", &line));

    ASSERT_TRUE(desktop.close()) << "the desktop did not begin to close";
    std::unique_ptr<ChildProgram> late = FakeWindow("on-signal");
    // Its errors on the same pipe, to be shown when it fails.
    ChildProgram halvik("/bin/sh", {"-c", "exec \"$0\" 2>&1", HALVIK}, {"VORN_GUI=desktop"});
    ASSERT_TRUE(WaitUntil([&] {
        for (const VornHost::ProcessEntry& entry : VornHost::runningProcesses())
            if (entry.tid == static_cast<uint32_t>(halvik.id())) return true;
        return !halvik.running();
    }));
    EXPECT_TRUE(stubborn->readLineStartingWith("asked to close", &line));
    stubborn->killNow();
    ASSERT_TRUE(desktop.stillServes()) << "the desktop ended under programs that came as it closed";
    late->signal(SIGUSR1);
    EXPECT_TRUE(late->readLineStartingWith("asked to close", &line));
    EXPECT_EQ(late->waitForExit(), 0) << "a program that came as the desktop closed was not asked to close";
    const int halvikEnd = halvik.waitForExit();
    EXPECT_EQ(halvikEnd, 0) << "a program started as the desktop closes was not closed by its own close: "
                            << halvik.readAll(10);
    EXPECT_EQ(desktop.desktop.waitForExit(60), 0);
}

}  // namespace
