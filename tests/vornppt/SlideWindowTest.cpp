// VORNPPT on a real `vorn screen` window: the slide shows in the window,
// and keys typed into the window step the show.
#include "SlideTestSupport.h"

namespace {

const ::testing::Environment* const session = ::testing::AddGlobalTestEnvironment(new SlideSession);

// `vorn screen` as a child process.
class ScreenWindow {
public:
    ScreenWindow() {
        std::string path = VORN;
        std::string command = "screen";
        char* argv[] = {path.data(), command.data(), nullptr};
        if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) pid = -1;
    }
    ~ScreenWindow() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    uint32_t tid() const { return uint32_t(pid); }

private:
    pid_t pid = -1;
};

// The window's pixels, grabbed from the X server.
Picture windowPicture(const std::string& window) {
    const fs::path file = SlideSession::folder() / "window.png";
    if (RunProgram("import", {"-window", window, "png:" + file.string()}).exitCode != 0) return Picture();
    return ReadPng(file);
}

class SlideWindow : public SlideShowWithTools {};

TEST_F(SlideWindow, ShowsTheSlideAndTakesKeysFromTheWindow) {
    ScreenWindow window;
    ASSERT_TRUE(WaitUntil([&] { return VornAPI::Message::lookupMainThread("vorn screen") == window.tid(); }, 20))
        << "vorn screen never joined the session";
    CommandResult search = RunProgram("xdotool", {"search", "--sync", "--name", "^vorn screen$"});
    ASSERT_EQ(search.exitCode, 0);
    const std::string id = search.output.substr(0, search.output.find('\n'));
    ASSERT_FALSE(id.empty()) << "no window named \"vorn screen\"";

    SlideShowProcess show;
    ASSERT_TRUE(SettlesOn(show, screen, screen.with(first, screen.contents())));
    EXPECT_TRUE(WaitUntil([&] { return ShotShows(windowPicture(id), first); }, 20))
        << "the window never showed the first slide";

    ASSERT_EQ(RunProgram("xdotool", {"windowfocus", "--sync", id, "key", "Return"}).exitCode, 0);
    ASSERT_TRUE(SettlesOn(show, screen, screen.with(wide, screen.contents()))) << "Enter in the window";
    EXPECT_TRUE(WaitUntil([&] { return ShotShows(windowPicture(id), wide); }, 20))
        << "the window never showed the second slide";

    ASSERT_EQ(RunProgram("xdotool", {"windowfocus", "--sync", id, "key", "Escape"}).exitCode, 0);
    EXPECT_EQ(show.exitCode(), 0);
}

}  // namespace
