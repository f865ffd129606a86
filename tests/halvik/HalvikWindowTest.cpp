// Halvik on a real X server: its window, its client size, and the text
// changing colour after a tick.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "../support/ChildProgram.h"
#include "../support/XTools.h"

using System::Drawing::Color;

namespace {

const Color GREY = 0xFFC0C0C0;
const char* const TITLE = " H a l v i k 0 ";

// The bitmap's own size also bounds the scan, so a small screenshot gives fewer colours or none
// instead of reads outside it. The callers poll until exactly one colour is found, so an empty set
// just means another try.
std::set<Color> TextColours(const System::Drawing::Bitmap& shown) {
    std::set<Color> colours;
    for (int y = 8; y < 56 && y < shown.get_Height(); y++) {
        for (int x = 20; x < shown.get_Width(); x++) {
            if (shown.GetPixel(x, y) != GREY) colours.insert(shown.GetPixel(x, y));
        }
    }
    return colours;
}

// Splits the packed value into alpha, red, green and blue bytes. Two levels in three channels
// allow eight colours: 0xFF800080 passes, while the grey background fails because its channels are
// 192.
bool IsCycleColour(Color c) {
    unsigned r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    return (c >> 24) == 0xFF && (r == 0 || r == 128) && (g == 0 || g == 128) && (b == 0 || b == 128);
}

}  // namespace

TEST(HalvikWindow, OpensItsWindowAndCyclesTheTextColour) {
    std::string program = std::string(VORN_TEST_ROOT) + "/APPS/VORNFRMS/HALVIK.EX2";
    // Ended with the test, whichever way it ends.
    ChildProgram child(program);
    ASSERT_TRUE(child.started());
    std::string window;
    // The condition also stores the window it finds, for use after the wait.
    ASSERT_TRUE(WaitUntil([&] { return !(window = XTools::FindWindow(TITLE)).empty(); }))
        << "no window titled \"" << TITLE << "\" appeared";
    XTools::Geometry geometry = XTools::WindowGeometry(window);
    EXPECT_EQ(geometry.width, 112);
    EXPECT_EQ(geometry.height, 64);

    std::set<Color> first;
    ASSERT_TRUE(WaitUntil([&] {
        first = TextColours(*XTools::Screenshot(window));
        return first.size() == 1;
    })) << "the text art was not drawn in one colour";
    EXPECT_TRUE(IsCycleColour(*first.begin()));
    std::set<Color> later;
    // The program runs on its own clock, so the test cannot know which colour it meets first. It
    // asks only for a single colour different from the first.
    EXPECT_TRUE(WaitUntil([&] {
        later = TextColours(*XTools::Screenshot(window));
        return later.size() == 1 && later != first;
    })) << "the colour did not change";
    EXPECT_TRUE(IsCycleColour(*later.begin()));

}
