// VORNPPT end to end: the installed program runs in a private session with
// a deck of our pictures; keys come from this test process acting as the
// keyboard server, or from the vorn command, and the frame buffer is read
// back after each key.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "Services.h"
#include "SlideShow.h"
#include "SlideTestSupport.h"
#include "vornapi.h"

namespace {

class SlideShow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(PROGRAM)) << "build vornppt first";
        ASSERT_TRUE(VornHost::claimKeyboardServer());
    }
    void TearDown() override { VornHost::releaseKeyboardServer(); }
};

TEST_F(SlideShow, StepsThroughTheDeckWithTheKeyboardServersKeys) {
    setenv("VORN_SCREEN", "640x480x16", 1);
    PrepareDeck("s420.jpg\r\nwide.jpg\r\nquarter.jpg\r\nvideo.mpg\r\nA.JPG\r\ntiny.jpg");
    const Picture first = DecodedSlide("s420.jpg"), wide = DecodedSlide("wide.jpg"),
                  quarter = DecodedSlide("quarter.jpg"), tiny = DecodedSlide("tiny.jpg");
    ASSERT_EQ(wide.width, 800);
    ASSERT_EQ(quarter.width, 320);
    Screen screen;
    ASSERT_EQ(screen.bytesPerPixel(), 2);
    screen.fill(0x5A);
    const std::vector<uint8_t> firstShown = screen.with(first, screen.contents());
    SlideShowProcess show;
    ASSERT_TRUE(SettlesOn(show, screen, firstShown)) << "the first slide was not shown";

    ASSERT_TRUE(KeyShows(show, screen, ENTER, wide, 0x11)) << "an 800 x 600 slide shows its top-left 640 x 480";
    // A 320 x 240 slide covers only the top-left quarter of what was there.
    const std::vector<uint8_t> quarterOverWide = screen.with(quarter, screen.contents());
    PressKey(ENTER);
    ASSERT_TRUE(SettlesOn(show, screen, quarterOverWide));
    ASSERT_TRUE(KeyShows(show, screen, BACKSPACE, wide, 0x22));

    // Key messages that carry no key press from the keyboard server change
    // nothing: one from another program, a release, another header. Had
    // any of them stepped on, this Backspace would show the wide slide.
    const pid_t other = fork();
    if (other == 0) {
        MessageInfo key;
        VornAPI::Message::create(&key, MSG_KEYBOARD_EVENT, ENTER, 1, 0, nullptr);
        _exit(VornAPI::Message::send(show.tid(), &key) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(other, &status, 0), other);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other program's message was not sent";
    ASSERT_EQ(VornHost::sendKeyToRegisteredPrograms(ENTER, false), 1);
    MessageInfo otherHeader;
    VornAPI::Message::create(&otherHeader, MSG_KEYBOARD_EVENT + 1, ENTER, 1, 0, nullptr);
    ASSERT_EQ(VornAPI::Message::send(show.tid(), &otherHeader), 0);
    ASSERT_TRUE(KeyShows(show, screen, BACKSPACE, first, 0x33)) << "only real key presses step";

    ASSERT_TRUE(KeyShows(show, screen, ENTER, wide, 0x34));
    ASSERT_TRUE(KeyShows(show, screen, ENTER, quarter, 0x35));
    PressKey(ENTER);
    ASSERT_TRUE(WaitUntil([] { return fs::exists(SlideSession::playerLog()); }, 20)) << "the video player was not started";
    std::ifstream log(SlideSession::playerLog());
    const std::string arguments((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(arguments, "/APPS/VORNPPT.APP/video.mpg\n");

    PressKey(ENTER);  // A.JPG: neither kind, nothing is shown
    ASSERT_TRUE(KeyShows(show, screen, ENTER, tiny, 0x44));
    for (int i = 0; i < 3; i++) ASSERT_TRUE(KeyShows(show, screen, ENTER, tiny, uint8_t(0x50 + i))) << "Enter on the last slide";

    for (int i = 0; i < 4; i++) PressKey(BACKSPACE);
    ASSERT_TRUE(KeyShows(show, screen, BACKSPACE, first, 0x66)) << "back to the first slide";
    ASSERT_TRUE(KeyShows(show, screen, BACKSPACE, first, 0x77)) << "Backspace on the first slide";
    PressKey(ESC);
    EXPECT_EQ(show.exitCode(), 0);
    EXPECT_EQ(show.printed().rfind("loading /APPS/VORNPPT.APP/VORNPPT.INI...\n", 0), 0u);
}

TEST_F(SlideShow, DeeperScreensKeepTheFourthByte) {
    for (const char* geometry : {"640x480x32", "640x480x24"}) {
        setenv("VORN_SCREEN", geometry, 1);
        PrepareDeck("quarter.jpg\n");
        const Picture quarter = DecodedSlide("quarter.jpg");
        Screen screen;
        ASSERT_EQ(screen.width(), 640) << geometry;
        for (size_t i = 0; i < screen.size(); i++) screen.bytes()[i] = uint8_t(i % 4 == 3 ? 0xAB : 0x10);
        const std::vector<uint8_t> expected = screen.with(quarter, screen.contents());
        SlideShowProcess show;
        EXPECT_TRUE(SettlesOn(show, screen, expected)) << geometry;
        PressKey(ESC);
        EXPECT_EQ(show.exitCode(), 0) << geometry;
    }
}

// A file that ends before its frame draws nothing, and the show goes on.
TEST_F(SlideShow, PictureWithoutAFrameDrawsNothing) {
    setenv("VORN_SCREEN", "640x480x16", 1);
    PrepareDeck("tiny.jpg\nempty.jpg\nquarter.jpg\n");
    std::ofstream(SlideSession::bundle() / "empty.jpg", std::ios::binary) << "\xFF\xD8\xFF\xD9";
    const Picture tiny = DecodedSlide("tiny.jpg"), quarter = DecodedSlide("quarter.jpg");
    Screen screen;
    SlideShowProcess show;
    ASSERT_TRUE(SettlesOn(show, screen, screen.with(tiny, screen.contents())));
    screen.fill(0x5A);
    // The keys arrive in order: the quarter slide comes after the empty one.
    const std::vector<uint8_t> expected = screen.with(quarter, screen.contents());
    PressKey(ENTER);
    PressKey(ENTER);
    ASSERT_TRUE(SettlesOn(show, screen, expected)) << "the show did not go on, or the empty slide drew";
    PressKey(ESC);
    EXPECT_EQ(show.exitCode(), 0);
    EXPECT_EQ(show.printed(), "loading /APPS/VORNPPT.APP/VORNPPT.INI...\n");
}

// A damaged picture (here cut in half) is shown as far as it decodes.
TEST_F(SlideShow, DamagedPictureIsShown) {
    setenv("VORN_SCREEN", "640x480x16", 1);
    PrepareDeck("cut.jpg\n");
    const std::vector<uint8_t> whole = ReadFile(PICTURES / "s420.jpg");
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(whole.size() / 2));
    std::ofstream(SlideSession::bundle() / "cut.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(cut.data()), long(cut.size()));
    JpegDecoder decoder;
    decoder.reset();
    ASSERT_EQ(decoder.open(cut.data(), uint32_t(cut.size())), 0);
    Picture picture;
    decoder.getSize(&picture.width, &picture.height);
    picture.rgb.resize(size_t(picture.width) * size_t(picture.height) * 3);
    decoder.decode(picture.rgb.data());
    ASSERT_STRNE(decoder.warning(), "");
    Screen screen;
    SlideShowProcess show;
    ASSERT_TRUE(SettlesOn(show, screen, screen.with(picture, screen.contents()))) << "the damaged slide was not drawn";
    PressKey(ESC);
    EXPECT_EQ(show.exitCode(), 0);
}

// The player gets the video's path as one argument, spaces and all.
TEST_F(SlideShow, VideoNameWithSpacesReachesThePlayerWhole) {
    setenv("VORN_SCREEN", "640x480x16", 1);
    PrepareDeck("my first film.mpg\n");
    fs::copy_file(SlideSession::bundle() / "video.mpg", SlideSession::bundle() / "my first film.mpg");
    SlideShowProcess show;
    ASSERT_TRUE(WaitUntil([] { return fs::exists(SlideSession::playerLog()); }, 20)) << "the video player was not started";
    std::ifstream log(SlideSession::playerLog());
    const std::string arguments((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(arguments, "/APPS/VORNPPT.APP/my first film.mpg\n");
    ASSERT_TRUE(WaitUntil([&] { return show.waitsForMessage(); }, 20));
    PressKey(ESC);
    EXPECT_EQ(show.exitCode(), 0);
}

TEST_F(SlideShow, FailuresEndTheShowWithTheirMessages) {
    struct Case {
        const char* what;
        const char* screen;
        const char* list;  // null: no slide list at all
        Player player;
        int exitCode;
        std::string printed;
    };
    const std::string loading = "loading /APPS/VORNPPT.APP/VORNPPT.INI...\n";
    const Case cases[] = {
        {"no slide list", "640x480x16", nullptr, Player::STAND_IN, 255, loading + "file read error\n"},
        {"an empty slide list", "640x480x16", "", Player::STAND_IN, 255, loading + "file read error\n"},
        {"a missing picture", "640x480x16", "missing.jpg\n", Player::STAND_IN, 0,
         loading + "file /APPS/VORNPPT.APP/missing.jpg not found"},
        {"an arithmetic-coded picture", "640x480x16", "arithmetic.jpg\n", Player::STAND_IN, 0,
         loading + "not supported image\narithmetic coding is not supported\n"},
        {"an 8-bit screen", "320x200x8", "s420.jpg\n", Player::STAND_IN, 0,
         loading + "screen information (x, y) = (320, 200) 8bpp\nsorry, this demo needs 16bpp or higher Video mode\n"},
        {"no video player", "640x480x16", "video.mpg\n", Player::NONE, 0, loading},
    };
    for (const Case& c : cases) {
        setenv("VORN_SCREEN", c.screen, 1);
        PrepareDeck(c.list == nullptr ? "" : c.list, c.player);
        if (c.list == nullptr) fs::remove(SlideSession::bundle() / "VORNPPT.INI");
        SlideShowProcess show;
        EXPECT_EQ(show.exitCode(), c.exitCode) << c.what;
        EXPECT_EQ(show.printed(), c.printed) << c.what;
    }
}

TEST_F(SlideShow, KeyFilterTakesOnlyPressesFromTheKeyboardServer) {
    // This test process holds the keyboard server's role.
    struct Case {
        uint32_t header, arg2, sender;
        bool press;
    };
    const uint32_t me = syscall_get_tid();
    const Case cases[] = {
        {MSG_KEYBOARD_EVENT, 1, me, true},
        {MSG_KEYBOARD_EVENT, 3, me, true},
        {MSG_KEYBOARD_EVENT, 0, me, false},
        {MSG_KEYBOARD_EVENT, 2, me, false},
        {MSG_KEYBOARD_EVENT + 1, 1, me, false},
        {MSG_KEYBOARD_EVENT, 1, me + 1, false},
    };
    for (const Case& c : cases) {
        MessageInfo message;
        VornAPI::Message::create(&message, c.header, 13, c.arg2, 0, nullptr);
        message.sender = c.sender;
        uint32_t key = 0;
        EXPECT_EQ(isKeyPress(message, &key), c.press) << c.header << " " << c.arg2 << " " << c.sender;
        if (c.press) {
            EXPECT_EQ(key, 13u);
        }
    }
}

// ---- with the system's own tools and player --------------------------------

// Keys from `vorn key`, the screen read back with `vorn shot`.
TEST_F(SlideShowWithTools, KeysFromVornKeyAndShotsFromVornShot) {
    SlideShowProcess show;
    ASSERT_TRUE(SettlesOn(show, screen, screen.with(first, screen.contents())));
    const fs::path shot = SlideSession::folder() / "shot.png";
    ASSERT_EQ(vorn({"shot", shot.string()}), 0);
    EXPECT_TRUE(ShotShows(ReadPng(shot), first));

    ASSERT_EQ(vorn({"key", "Enter"}), 0);
    ASSERT_TRUE(SettlesOn(show, screen, screen.with(wide, screen.contents())));
    ASSERT_EQ(vorn({"shot", shot.string()}), 0);
    EXPECT_TRUE(ShotShows(ReadPng(shot), wide));

    ASSERT_EQ(vorn({"key", "Enter", "Esc"}), 0);
    EXPECT_EQ(show.exitCode(), 0);
}

// The video slide starts the real player, which draws in the middle of the
// screen, and the show goes on taking keys.
TEST_F(SlideShowWithTools, VideoSlidePlaysWithTheRealPlayer) {
    if (!fs::exists(REAL_PLAYER)) GTEST_SKIP() << "VORNPEG is not built";
    PrepareDeck("video.mpg\ns420.jpg\n", Player::REAL);
    screen.fill(0x5A);
    SlideShowProcess show;
    const uint8_t* middle = screen.bytes() + 2 * (240 * 640 + 320);
    EXPECT_TRUE(WaitUntil([&] { return middle[0] != 0x5A || middle[1] != 0x5A; }, 20)) << "no video picture was drawn";

    ASSERT_EQ(vorn({"key", "Enter"}), 0);
    // The corner lies outside the 320 x 240 video, so the picture shows there.
    const std::vector<uint8_t> expected = screen.with(first, screen.contents());
    EXPECT_TRUE(WaitUntil([&] { return std::memcmp(screen.bytes(), expected.data(), 2 * 100) == 0; }, 20))
        << "the slide after the video was not shown";
    ASSERT_EQ(vorn({"key", "Esc"}), 0);
    EXPECT_EQ(show.exitCode(), 0);
}

const ::testing::Environment* const session = ::testing::AddGlobalTestEnvironment(new SlideSession);

}  // namespace
