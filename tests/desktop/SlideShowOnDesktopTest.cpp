// The slide show and the video player inside the desktop: while they draw on
// the screen the desktop shows the frame buffer, keys typed into the desktop
// and sent by `vorn key` step the show, the player's pictures reach the host
// window, and the windows come back once the show has ended.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

// The library's headers first: X's headers define None.
#include "Services.h"
// clang-format off
#include "../support/DesktopOnX.h"
// clang-format on

namespace {

const std::string SHOW = std::string(VORN_TEST_ROOT) + "/APPS/VORNPPT.APP/VORNPPT.EX2";
const std::string HALVIK = std::string(VORN_TEST_ROOT) + "/APPS/VORNFRMS/HALVIK.EX2";
// Halvik's client area starts 2 right and 22 below its corner at (200, 64).
const int HALVIK_X = 203, HALVIK_Y = 87;
const uint32_t HALVIK_BACK = 0xC0C0C0;

// The session's frame buffer as the test sees it, 16 bits a pixel.
class FrameBuffer {
public:
    FrameBuffer() { mapped = VornHost::mapScreen(&screen, true) && screen.bitsPerPixel == 16; }
    ~FrameBuffer() { VornHost::unmapScreen(&screen); }
    bool mapped;
    // The pixel at (x, y) widened to 8 bits a channel.
    uint32_t pixel(int x, int y) const {
        uint16_t value = reinterpret_cast<const uint16_t*>(screen.pixels)[y * screen.width + x];
        uint32_t r = (value >> 11) & 0x1F, g = (value >> 5) & 0x3F, b = value & 0x1F;
        return ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
    }
    VornHost::ScreenMapping screen{};
};

bool Near(uint32_t a, uint32_t b) {
    for (int shift : {16, 8, 0})
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 8) return false;
    return true;
}

// Whether the host window shows the frame buffer, on a grid over the desktop.
bool ShowsFrameBuffer(DesktopOnX& desktop, const FrameBuffer& frame) {
    std::vector<uint32_t> shown = desktop.capture(0, 0, DesktopOnX::WIDTH, DesktopOnX::HEIGHT);
    if (shown.size() != static_cast<size_t>(DesktopOnX::WIDTH) * DesktopOnX::HEIGHT) return false;
    for (int y = 5; y < DesktopOnX::HEIGHT; y += 37)
        for (int x = 3; x < DesktopOnX::WIDTH; x += 41)
            if (!Near(shown[static_cast<size_t>(y) * DesktopOnX::WIDTH + x], frame.pixel(x, y))) return false;
    return true;
}

std::vector<uint32_t> Whole(DesktopOnX& desktop) { return desktop.capture(0, 0, DesktopOnX::WIDTH, DesktopOnX::HEIGHT); }

TEST(SlideShowOnDesktop, TakesTheScreenAndKeysAndGivesTheWindowsBack) {
    DesktopOnX desktop;
    ASSERT_TRUE(desktop.ready()) << desktop.failure;
    ChildProgram halvik(HALVIK, {}, desktop.settings());
    ASSERT_TRUE(desktop.waitForPixel(HALVIK_X, HALVIK_Y, HALVIK_BACK)) << "Halvik's window did not show";
    FrameBuffer frame;
    ASSERT_TRUE(frame.mapped) << "the desktop's frame buffer is not a 16-bit screen of the session";

    ChildProgram show(SHOW, {}, desktop.settings());
    ASSERT_TRUE(WaitUntil([&] { return ShowsFrameBuffer(desktop, frame); }, 30))
        << "the desktop does not show the frame buffer with the first slide";

    // Enter typed into the desktop, then from the command line: the second
    // and third slides.
    std::vector<uint32_t> first = Whole(desktop);
    desktop.key("Return");
    ASSERT_TRUE(WaitUntil([&] { return Whole(desktop) != first && ShowsFrameBuffer(desktop, frame); }, 30))
        << "Enter typed into the desktop did not show the next slide";
    std::vector<uint32_t> second = Whole(desktop);
    std::vector<std::string> settings = desktop.settings();
    ChildProgram key(std::string(VORN_TOOL_DIR) + "/vorn", {"key", "Enter"}, settings);
    EXPECT_EQ(key.waitForExit(30), 0) << "vorn key found no program to take the key";
    ASSERT_TRUE(WaitUntil([&] { return Whole(desktop) != second && ShowsFrameBuffer(desktop, frame); }, 30))
        << "Enter from vorn key did not show the next slide";

    // The fourth slide is the video: the player's pictures reach the host
    // window one after another.
    desktop.key("Return");
    pid_t player = 0;
    ASSERT_TRUE(desktop.waitForProgram("VORNPEG.EX2", &player)) << "the video slide started no player";
    std::vector<uint32_t> before = Whole(desktop);
    int pictures = 0;
    EXPECT_TRUE(WaitUntil([&] {
        std::vector<uint32_t> now = Whole(desktop);
        if (now != before && !now.empty()) pictures++;
        before = now;
        return pictures >= 3;
    }, 30)) << "the player's pictures did not reach the host window";

    // The show ends: the windows are drawn again.
    EXPECT_TRUE(WaitUntil([&] { return desktop.programPid("VORNPEG.EX2") == 0; }, 60)) << "the video never ended";
    desktop.key("Escape");
    EXPECT_EQ(show.waitForExit(30), 0);
    EXPECT_TRUE(desktop.waitForPixel(HALVIK_X, HALVIK_Y, HALVIK_BACK)) << "the windows did not come back";
    EXPECT_TRUE(halvik.running());
}

}  // namespace
