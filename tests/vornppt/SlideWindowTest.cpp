// VORNPPT on a real `vorn screen` window: the slide shows in the window,
// and keys typed into the window step the show.
#include "SlideTestSupport.h"

namespace {

const ::testing::Environment* const session = ::testing::AddGlobalTestEnvironment(new SlideSession);

// A program the test runs to its end; its exit code, or -1 when it did not
// end in time (it is killed then).
int runProgram(std::vector<std::string> words, std::string* output = nullptr) {
    ChildProgram program(words[0], std::vector<std::string>(words.begin() + 1, words.end()));
    const std::string text = program.readAll(30);
    if (output != nullptr) *output = text;
    return program.waitForExit(30);
}

// The window's pixels, grabbed from the X server.
Picture windowPicture(const std::string& window) {
    const fs::path file = SlideSession::folder() / "window.png";
    if (runProgram({"/usr/bin/import", "-window", window, "png:" + file.string()}) != 0) return Picture();
    return readPng(file);
}

TEST(SlideWindow, ShowsTheSlideAndTakesKeysFromTheWindow) {
    ASSERT_TRUE(fs::exists(VORN)) << "build the vorn command first";
    setenv("VORN_SCREEN", "640x480x16", 1);
    prepareDeck("s420.jpg\nwide.jpg\n");
    const Picture first = decodedSlide("s420.jpg"), wide = decodedSlide("wide.jpg");
    Screen screen;
    ChildProgram window(VORN, {"screen"});
    ASSERT_TRUE(WaitUntil([&] { return VornAPI::Message::lookupMainThread("vorn screen") == uint32_t(window.id()); }))
        << "vorn screen never joined the session";
    std::string id;
    WaitUntil([&] {
        return runProgram({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^vorn screen$"}, &id) == 0 &&
               !(id = id.substr(0, id.find('\n'))).empty();
    });
    ASSERT_FALSE(id.empty()) << "no window named \"vorn screen\"";

    SlideShowProcess show;
    ASSERT_TRUE(settlesOn(show, screen, screen.with(first, screen.contents())));
    EXPECT_TRUE(WaitUntil([&] { return shotShows(windowPicture(id), first); }, 20))
        << "the window never showed the first slide";

    ASSERT_EQ(runProgram({"/usr/bin/xdotool", "windowfocus", "--sync", id, "key", "Return"}), 0);
    ASSERT_TRUE(settlesOn(show, screen, screen.with(wide, screen.contents()))) << "Enter in the window";
    EXPECT_TRUE(WaitUntil([&] { return shotShows(windowPicture(id), wide); }, 20))
        << "the window never showed the second slide";

    ASSERT_EQ(runProgram({"/usr/bin/xdotool", "windowfocus", "--sync", id, "key", "Escape"}), 0);
    EXPECT_EQ(show.exitCode(), 0);
    unsetenv("VORN_SCREEN");
}

}  // namespace
