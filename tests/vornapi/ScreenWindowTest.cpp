// A real `vorn screen` window on an X server: what a program draws shows in
// it pixel for pixel, and keys pressed in it reach registered programs.
#include <signal.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "PngPicture.h"
#include "ProbeProtocol.h"
#include "ServiceTestSupport.h"
#include "Services.h"
#include "vornapi.h"
// After gtest: Xlib defines None.
#include "../support/XServer.h"

namespace {

// The screen's name in the session, as the vorn command gives it.
const char SCREEN_NAME[] = "vorn screen";

::testing::Environment* const session = ::testing::AddGlobalTestEnvironment(new ServiceSession);

std::string windowPicture() { return ServiceSession::directory() + "/window.png"; }

// The X window of the screen, waited for.
// Searched for again until found: a search dies of an X error when some
// window goes away while it looks.
std::string findScreenWindow() {
    std::string window;
    WaitUntil([&] {
        CommandResult search = RunProgram("xdotool", {"search", "--onlyvisible", "--name", "^vorn screen$"}, 5);
        window = search.output.substr(0, search.output.find('\n'));
        return !window.empty();
    }, 20);
    return window;
}

bool windowShows(const std::string& window, int width, int height) {
    ChildProgram grab("/usr/bin/import", {"-window", window, "png:" + windowPicture()});
    RgbPicture picture;
    if (grab.waitForExit(20) != 0 || !ReadPng(windowPicture(), &picture)) return false;
    return picture.width == width && picture.height == height &&
           CountWrongPixels(picture, [&](int x, int y) { return ProbePatternPixel(x, y, width, height); }) == 0;
}

uint32_t parentOf(uint32_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("PPid:", 0) == 0) return static_cast<uint32_t>(std::stoul(line.substr(5)));
    return 0;
}

void quit(uint32_t tid) {
    MessageInfo message;
    VornAPI::Message::create(&message, PROBE_QUIT, 0, 0, 0, nullptr);
    ASSERT_EQ(VornAPI::Message::send(tid, &message), 0);
}

TEST(ScreenWindow, ShowsTheFrameBufferAndIsTheKeyboard) {
    setenv("VORN_SCREEN", "320x240x16", 1);
    ChildProgram screen(VORN_COMMAND, {"screen"});
    const uint32_t screenTid = static_cast<uint32_t>(screen.id());
    ASSERT_TRUE(WaitUntil([&] { return VornAPI::Message::lookupMainThread(SCREEN_NAME) == screenTid; }, 20))
        << "vorn screen never joined the session";
    ChildProgram drawer(PROBE_PATH, {"draw"});
    ASSERT_EQ(drawer.readLine(), "drawn 320x240");
    ChildProgram keys(PROBE_PATH, {"keys"});
    ASSERT_EQ(keys.readLine().rfind("ready", 0), 0u);

    std::string window = findScreenWindow();
    ASSERT_FALSE(window.empty()) << "no window named \"vorn screen\"";
    EXPECT_TRUE(WaitUntil([&] { return windowShows(window, 320, 240); }, 20))
        << "the window never showed the drawn picture; last capture in " << windowPicture();

    ChildProgram focus("/usr/bin/xdotool", {"windowfocus", "--sync", window, "key", "Return", "KP_7"});
    ASSERT_EQ(focus.waitForExit(20), 0);
    // The screen had the session's keyboard server send them.
    std::string first = keys.readLine();
    const uint32_t server = VornHost::keyboardServerTid();
    ASSERT_NE(server, VornAPI::Message::NOT_RUNNING);
    // Started detached: it never lingers as the screen's defunct child.
    EXPECT_NE(parentOf(server), screenTid) << "the keyboard server is a child of the screen that started it";
    std::string fromServer = " from " + std::to_string(server) + " keyboard ";
    EXPECT_EQ(first, "message 514 13 1" + fromServer);
    for (const char* expected : {"13 0", "103 1", "103 0"})
        EXPECT_EQ(keys.readLine(), std::string("message 514 ") + expected + fromServer);
    // vorn key goes through the same server.
    ChildProgram key(VORN_COMMAND, {"key", "Esc"});
    ASSERT_EQ(key.waitForExit(), 0);
    EXPECT_EQ(keys.readLine(), "message 514 27 1" + fromServer);
    EXPECT_EQ(keys.readLine(), "message 514 27 0" + fromServer);
    // Any other executable is refused, however it calls itself.
    std::string impostor = ServiceSession::directory() + "/vorn";
    std::filesystem::copy_file(VORN_COMMAND, impostor);
    ChildProgram refused(impostor, {"key", "Enter"});
    EXPECT_EQ(refused.waitForExit(), 1);
    MessageInfo sentinel;
    VornAPI::Message::create(&sentinel, 9, 0, 0, 0, "sentinel");
    ASSERT_EQ(VornAPI::Message::send(static_cast<uint32_t>(keys.id()), &sentinel), 0);
    EXPECT_EQ(keys.readLine(), "message 9 0 0 from " + std::to_string(getpid()) + " other sentinel");

    // A program asking for another geometry gets a new frame buffer, and the
    // window follows it.
    setenv("VORN_SCREEN", "160x120x16", 1);
    ChildProgram resized(PROBE_PATH, {"draw"});
    ASSERT_EQ(resized.readLine(), "drawn 160x120");
    EXPECT_TRUE(WaitUntil([&] { return windowShows(window, 160, 120); }, 20)) << "the window kept the old screen";
    quit(static_cast<uint32_t>(resized.id()));
    EXPECT_EQ(resized.waitForExit(), 0);

    kill(screen.id(), SIGTERM);
    EXPECT_EQ(screen.waitForExit(20), 0);
    EXPECT_EQ(VornAPI::Message::lookupMainThread(SCREEN_NAME), VornAPI::Message::NOT_RUNNING);
    quit(static_cast<uint32_t>(drawer.id()));
    quit(static_cast<uint32_t>(keys.id()));
    EXPECT_EQ(drawer.waitForExit(), 0);
    EXPECT_EQ(keys.waitForExit(), 0);
    unsetenv("VORN_SCREEN");
}

// The CPU time a process has used so far, in clock ticks.
long cpuTicksOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long user = 0, system = 0;
    // After the name: state is field 3, utime 14 and stime 15.
    for (int k = 3; k <= 15 && fields >> field; k++) {
        if (k == 14) user = std::stol(field);
        if (k == 15) system = std::stol(field);
    }
    return user + system;
}

// vorn run opens a screen when its program first uses the screen, whatever
// is left in its file (a stripped copy carries no symbols), and only then;
// the window closes with the program.
TEST(ScreenWindow, RunOpensTheScreenWhenItsProgramFirstDraws) {
    setenv("VORN_SCREEN", "200x100x16", 1);
    const std::string stripped = std::string(VORN_SERVICE_TEST_ROOT) + "/TESTS/STRIPPED.EX2";
    std::filesystem::remove(stripped);
    std::filesystem::copy_file(PROBE_PATH, stripped);
    ASSERT_EQ(RunProgram("strip", {"--strip-all", stripped}).exitCode, 0);
    struct Case {
        const char* program;
        const char* mode;
        bool draws;
    };
    for (const Case& each : {Case{"/TESTS/PROBE.EX2", "draw", true}, Case{"/TESTS/STRIPPED.EX2", "draw", true},
                             Case{"/TESTS/STRIPPED.EX2", "keys", false}}) {
        SCOPED_TRACE(std::string(each.program) + " " + each.mode);
        ChildProgram run(VORN_COMMAND, {"run", each.program, each.mode});
        if (each.draws) {
            ASSERT_EQ(run.readLine(20), "drawn 200x100");
        }
        std::string line = run.readLine(20);
        ASSERT_EQ(line.rfind("ready ", 0), 0u) << line;
        if (each.draws) {
            EXPECT_TRUE(WaitUntil([] { return VornAPI::Message::lookupMainThread(SCREEN_NAME) != VornAPI::Message::NOT_RUNNING; }, 20));
            std::string window = findScreenWindow();
            ASSERT_FALSE(window.empty());
            EXPECT_TRUE(WaitUntil([&] { return windowShows(window, 200, 100); }, 20));
        } else {
            // A screen opened before its program started would be there now.
            EXPECT_EQ(VornAPI::Message::lookupMainThread(SCREEN_NAME), VornAPI::Message::NOT_RUNNING);
        }
        quit(static_cast<uint32_t>(std::stoul(line.substr(6))));
        EXPECT_EQ(run.waitForExit(20), 0);
        EXPECT_EQ(VornAPI::Message::lookupMainThread(SCREEN_NAME), VornAPI::Message::NOT_RUNNING)
            << "the screen closed with it";
    }
    std::filesystem::remove(stripped);
    unsetenv("VORN_SCREEN");
}

// An idle screen window costs next to nothing, and still shows the next
// change of the frame buffer.
TEST(ScreenWindow, AnIdleScreenSleepsAndWakesForAChange) {
    setenv("VORN_SCREEN", "640x480x16", 1);
    ChildProgram screen(VORN_COMMAND, {"screen"});
    ChildProgram drawer(PROBE_PATH, {"draw"});
    ASSERT_EQ(drawer.readLine(), "drawn 640x480");
    std::string window = findScreenWindow();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(WaitUntil([&] { return windowShows(window, 640, 480); }, 20));

    // The cost is a rate, so it takes a stretch of time to measure.
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    long before = cpuTicksOf(screen.id());
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double share = static_cast<double>(cpuTicksOf(screen.id()) - before) / static_cast<double>(ticksPerSecond) / seconds;
    EXPECT_LT(share, 0.03) << "an idle screen window used " << share * 100 << "% of a core";

    // One row changed, fewer than the rows looked at in one turn.
    VornHost::ScreenMapping mapping;
    ASSERT_TRUE(VornHost::mapScreen(&mapping, true));
    std::memset(mapping.pixels + 300 * 640 * 2, 0xFF, 640 * 2);
    auto rowIsWhite = [&] {
        ChildProgram grab("/usr/bin/import", {"-window", window, "png:" + windowPicture()});
        RgbPicture picture;
        if (grab.waitForExit(20) != 0 || !ReadPng(windowPicture(), &picture)) return false;
        return CountWrongPixels(picture, [&](int x, int y) {
                   return y == 300 ? 0xFFFFu : ProbePatternPixel(x, y, 640, 480);
               }) == 0;
    };
    EXPECT_TRUE(WaitUntil(rowIsWhite, 20)) << "the window never showed the changed row";
    VornHost::unmapScreen(&mapping);

    kill(screen.id(), SIGTERM);
    EXPECT_EQ(screen.waitForExit(20), 0);
    quit(static_cast<uint32_t>(drawer.id()));
    EXPECT_EQ(drawer.waitForExit(), 0);
    unsetenv("VORN_SCREEN");
}

}  // namespace

namespace {

bool gone(uint32_t tid) { return VornHost::processGone(static_cast<pid_t>(tid)); }

uint32_t readyTid(ChildProgram& program) {
    std::string line;
    if (!program.readLineStartingWith("ready ", &line)) return 0;
    return static_cast<uint32_t>(std::stoul(line.substr(6)));
}

// Destroyed by another client, as a window manager's close may do it.
bool destroyWindow(const std::string& window) {
    ChildProgram close("/usr/bin/xdotool", {"windowclose", window});
    return close.waitForExit(20) == 0;
}

// The screen window ends as a close does, and what runs on it ends with it;
// the screen that a killed run opened ends by itself. On the display that
// DISPLAY names.
void screenAndProgramEndTogether() {
    {
        ChildProgram screen(VORN_COMMAND, {"screen"});
        std::string window = findScreenWindow();
        ASSERT_FALSE(window.empty());
        ASSERT_TRUE(destroyWindow(window));
        EXPECT_EQ(screen.waitForExit(20), 0) << "vorn screen did not end as closed";
    }
    {
        ChildProgram run(VORN_COMMAND, {"run", "--screen", "/TESTS/PROBE.EX2", "wait"});
        uint32_t program = readyTid(run);
        ASSERT_NE(program, 0u);
        std::string window = findScreenWindow();
        ASSERT_FALSE(window.empty());
        ASSERT_TRUE(destroyWindow(window));
        EXPECT_EQ(run.waitForExit(20), 128 + SIGTERM) << "the program did not end with its screen";
        EXPECT_TRUE(WaitUntil([&] { return gone(program); }, 20));
    }
    {
        ChildProgram run(VORN_COMMAND, {"run", "--screen", "/TESTS/PROBE.EX2", "wait"});
        uint32_t program = readyTid(run);
        ASSERT_NE(program, 0u);
        ASSERT_FALSE(findScreenWindow().empty());
        uint32_t screen = VornAPI::Message::lookupMainThread(SCREEN_NAME);
        ASSERT_NE(screen, VornAPI::Message::NOT_RUNNING);
        run.killNow();
        EXPECT_TRUE(WaitUntil([&] { return gone(screen); }, 20)) << "the screen outlived the killed run";
        EXPECT_TRUE(WaitUntil([&] { return gone(program); }, 20)) << "the program outlived the killed run";
        if (!gone(screen)) kill(static_cast<pid_t>(screen), SIGKILL);
        if (!gone(program)) kill(static_cast<pid_t>(program), SIGKILL);
    }
}

TEST(ScreenWindow, TheScreenAndTheProgramRunOnItEndTogether) { screenAndProgramEndTogether(); }

// The same under window managers, on X servers of the test's own.
TEST(ScreenWindow, TheScreenAndTheProgramRunOnItEndTogetherUnderWindowManagers) {
    const std::string ownDisplay = getenv("DISPLAY") != nullptr ? getenv("DISPLAY") : "";
    for (XServer::Manager manager : {XServer::Twm, XServer::Openbox}) {
        SCOPED_TRACE(manager == XServer::Twm ? "twm" : "openbox");
        XServer server(manager);
        ASSERT_FALSE(server.display().empty()) << "Xvfb or its window manager did not start";
        setenv("DISPLAY", server.display().c_str(), 1);
        screenAndProgramEndTogether();
        setenv("DISPLAY", ownDisplay.c_str(), 1);
    }
}

// A session folder removed under a running screen: it says so and ends,
// rather than freezing at every key.
TEST(ScreenWindow, EndsWhenItsSessionFolderIsRemoved) {
    TemporaryFolder folder("removed-session");
    const std::string own = folder.string() + "/session";
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    ChildProgram screen(VORN_COMMAND, {"screen"}, {"VORN_SESSION=" + own});
    ASSERT_FALSE(findScreenWindow().empty());
    std::filesystem::remove_all(own);
    EXPECT_EQ(screen.waitForExit(20), 1) << "the screen ran on in a session that has gone";
}

}  // namespace
