// vorn show and vorn play in real windows, on a bare X server and under
// twm: the show's own screen window opens when it first draws, shows its
// slides, takes its keys and closes with it; the player's pictures reach a
// screen window the user opened.
// gtest first: Xlib's macros (None, Bool) would break its names.
#include "OwnFilesSupport.h"
#include "../support/XServer.h"
#include "../support/XWindows.h"

namespace {

// Each test runs twice, on an X server without a window manager and on one with twm. Pictures are
// checked along a chain: the session's screen against the reference decoder where there is a still
// picture, then the window against the session's screen, pixel for pixel. The two tests differ in
// who owns the window: the show opens and closes its own, while play has to leave alone the one
// that a separate vorn screen process holds. Windows are found by their title, so the two uses of
// it share this constant.
const char SCREEN_TITLE[] = "vorn screen";

class OwnFilesWindow : public testing::TestWithParam<XServer::Manager> {
protected:
    // Whether the window shows the session's screen pixel for pixel.
    bool windowShowsTheScreen(XDisplay& x, Window window) {
        // Returns false while there is no screen yet or the sizes differ, so callers can simply
        // poll it. The size check also keeps the loop inside both vectors.
        int width = 0, height = 0;
        std::vector<uint16_t> pixels;
        if (!work.screen(&width, &height, &pixels)) return false;
        std::vector<uint32_t> shown = x.capture(window);
        if (shown.size() != pixels.size()) return false;
        // Fills the low bits with the value's own top bits, so that full intensity becomes 255: 5
        // bits of 31 give 248 | 7 = 255, 6 bits of 63 give 252 | 3 = 255, and 16 in 5 bits gives
        // 128 | 4 = 132.
        auto widen = [](uint32_t value, int bits) { return (value << (8 - bits)) | (value >> (2 * bits - 8)); };
        for (size_t k = 0; k < pixels.size(); k++) {
            uint32_t p = pixels[k];
            // Red ends up in the highest of three bytes: the RGB565 value 0xF800 has to be
            // 0xFF0000 in the window.
            uint32_t want = widen(p >> 11, 5) << 16 | widen((p >> 5) & 63, 6) << 8 | widen(p & 31, 5);
            if (shown[k] != want) return false;
        }
        return true;
    }

    XServer server{GetParam()};
    OwnFilesWorkspace work;
};

TEST_P(OwnFilesWindow, ShowOpensItsScreenTakesItsKeysAndClosesIt) {
    ASSERT_FALSE(server.display().empty()) << "no X server";
    XDisplay x(server.display());
    ASSERT_TRUE(x.opened());
    fs::copy_file(INSTALLED_SLIDES / "colours.jpg", work.files / "First Photo.JPG");
    fs::copy_file(INSTALLED_SLIDES / "end.jpg", work.files / "second.jpeg");
    std::ofstream(work.files / "readme.txt") << "notes\n";

    auto show = work.vorn({"show", work.files.string()}, server.display());
    std::string line;
    // Reads past the lines about slides and left-out files, which come before the show starts.
    ASSERT_TRUE(show->readLineStartingWith("loading ", &line));
    Window window = x.waitForSettledWindow(SCREEN_TITLE, 20000);
    ASSERT_NE(window, 0u) << "no screen window opened for the show";
    EXPECT_TRUE(WaitUntil([&] { return work.screenShows(work.decoded(work.files / "First Photo.JPG")); }, 20));
    // Needs the check before it: a blank window over a blank screen would match too.
    EXPECT_TRUE(WaitUntil([&] { return windowShowsTheScreen(x, window); }, 20));

    // Keys typed in the window reach the show.
    std::string id = std::to_string(window);
    // Without a window manager nothing else hands the window the focus, so it is set here, and
    // --sync waits until it has arrived. The key then goes to the focused window as a typed one
    // would.
    auto type = [&](const char* key) {
        ChildProgram xdotool("xdotool", {"windowfocus", "--sync", id, "key", key}, {server.setting()});
        return xdotool.waitForExit(20);
    };
    // X calls this key Return; `vorn key` in the headless test calls it Enter.
    ASSERT_EQ(type("Return"), 0);
    EXPECT_TRUE(WaitUntil([&] { return work.screenShows(work.decoded(work.files / "second.jpeg")); }, 20));
    EXPECT_TRUE(WaitUntil([&] { return windowShowsTheScreen(x, window); }, 20));
    ASSERT_EQ(type("Escape"), 0);
    EXPECT_EQ(show->waitForExit(20), 0);
    EXPECT_TRUE(WaitUntil([&] { return x.findByTitle(SCREEN_TITLE) == 0; }, 20)) << "the screen window stayed";
    EXPECT_TRUE(fs::is_empty(work.tmp)) << "the deck was left behind";
}

TEST_P(OwnFilesWindow, PlayShowsItsPicturesInTheScreenWindow) {
    ASSERT_FALSE(server.display().empty()) << "no X server";
    XDisplay x(server.display());
    ASSERT_TRUE(x.opened());
    // Shares the session with the play command below but is a process of its own, and its window
    // is up before anything is played.
    ChildProgram screen(VORN, {"screen"}, work.settings(server.display()));
    Window window = x.waitForSettledWindow(SCREEN_TITLE, 20000);
    ASSERT_NE(window, 0u);
    fs::copy_file(TEST_STREAMS / "ipb.m1v", work.files / "Holiday Clip.MPEG");
    fs::copy_file(TEST_STREAMS / "fast_motion.m1v", work.files / "other.mpg");

    auto play = work.vorn({"play", (work.files / "Holiday Clip.MPEG").string(), (work.files / "other.mpg").string()},
                          server.display());
    // Compared as a whole, so an extra message about windows or the display would fail the test.
    EXPECT_EQ(play->readAll(60), "loading /USER/Holiday Clip.MPEG...\nloading /USER/other.mpg...\n");
    EXPECT_EQ(play->waitForExit(20), 0);
    // The last picture stays in the window the user opened.
    EXPECT_TRUE(WaitUntil([&] { return windowShowsTheScreen(x, window); }, 20));
    int width = 0, height = 0;
    std::vector<uint16_t> pixels;
    ASSERT_TRUE(work.screen(&width, &height, &pixels));
    // Counts the pixels equal to the one in the middle. If that is all of them, the screen is one
    // flat colour, and the window check above would have passed without a picture.
    EXPECT_NE(std::count(pixels.begin(), pixels.end(), pixels[size_t(height / 2) * width + width / 2]),
              static_cast<long>(pixels.size()))
        << "nothing was played";
    EXPECT_NE(x.findByTitle(SCREEN_TITLE), 0u) << "the user's screen window was closed";
    // Here SIGTERM is an orderly end: the screen program is expected to exit with 0 and not to die
    // of the signal.
    screen.signal(SIGTERM);
    EXPECT_EQ(screen.waitForExit(20), 0);
    EXPECT_TRUE(fs::is_empty(work.tmp));
}

INSTANTIATE_TEST_SUITE_P(RealWindow, OwnFilesWindow, testing::Values(XServer::Bare, XServer::Twm),
                         [](const testing::TestParamInfo<XServer::Manager>& info) {
                             // Becomes the end of the test's name, where gtest accepts only
                             // letters, digits and underscores and wants no duplicates. Every
                             // manager but Bare is named UnderTwm, so a third value needs a name
                             // of its own.
                             return std::string(info.param == XServer::Bare ? "Bare" : "UnderTwm");
                         });

}  // namespace
