// VORNPPT on a real `vorn screen` window: the slide shows in the window,
// and keys typed into the window step the show.
#include "SlideTestSupport.h"

namespace {

const ::testing::Environment* const session = ::testing::AddGlobalTestEnvironment(new SlideSession);


// The window's pixels, grabbed from the X server.
Picture windowPicture(const std::string& window) {
    const fs::path file = SlideSession::folder() / "window.png";
    if (RunProgram("import", {"-window", window, "png:" + file.string()}).exitCode != 0) return Picture();
    return ReadPng(file);
}

class SlideWindow : public SlideShowWithTools {};

TEST_F(SlideWindow, ShowsTheSlideAndTakesKeysFromTheWindow) {
    // Ended with the test, whichever way it ends.
    ChildProgram window(VORN, {"screen"});
    ASSERT_TRUE(WaitUntil([&] { return VornAPI::Message::lookupMainThread("vorn screen") == uint32_t(window.id()); }, 20))
        << "vorn screen never joined the session";
    std::string id;
    WaitUntil([&] {
        CommandResult search = RunProgram("xdotool", {"search", "--onlyvisible", "--name", "^vorn screen$"}, 30);
        id = search.exitCode == 0 ? search.output.substr(0, search.output.find('\n')) : "";
        return !id.empty();
    });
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
