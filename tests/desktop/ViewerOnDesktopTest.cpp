// The viewer inside the desktop: resting the pointer on a reference opens
// its pop-up beside the pointer, and Page Down scrolls the view while the
// pop-up shows (the pop-up never takes the focus from the viewer).
#include <gtest/gtest.h>

#include <string>
#include <vector>

// The library's headers first: X's headers define None.
#include "DesktopProtocol.h"
#include "Pictures.h"
#include "ViewerSupport.h"
// clang-format off
#include "../support/DesktopOnX.h"
// clang-format on

using namespace viewer_test;

namespace {

// The viewer's post view: its window's corner at (48, 16), the frame around
// the client area, the view 2 inside that.
const int VIEW_X = 48 + Desktop::FRAME_BORDER + 2;
const int VIEW_Y = 16 + Desktop::FRAME_BORDER + Desktop::TITLE_BAR_HEIGHT + 2;

TEST(ViewerOnDesktop, APopUpOpensOnAReferenceAndPageDownScrollsWhileItShows) {
    // Rows measured with the viewer's own logo, as the program lays them out.
    MakePictures();
    logoBitmap = Pointer<System::Drawing::Bitmap>(
        new System::Drawing::Bitmap(String("/APPS/VORNFRMS/VORNDAT.APP/VORNLOGO.BM2")));
    Pointer<ThreadData> thread = BundledThread("02.DT2");
    ASSERT_TRUE(thread) << "02.DT2 is not in the build's root; build the vorndat_data target";
    Place link = FindLink(*thread, "../test/read.cgi/vorn/1767225601/1");
    ASSERT_GE(link.row, 0);

    DesktopOnX desktop;
    ASSERT_TRUE(desktop.ready()) << desktop.failure;
    ChildProgram viewer(std::string(VORN_TEST_ROOT) + "/APPS/VORNFRMS/VORNDAT.APP/VORNDAT.EX2", {}, desktop.settings());
    ASSERT_TRUE(desktop.waitForPixel(VIEW_X + 478, VIEW_Y + 8, ViewerColors::LOGO_BACK & 0xFFFFFF))
        << "the viewer's first thread never showed on the desktop";

    // A click on its title bar gives the viewer the keys.
    desktop.click(48 + 200, 16 + Desktop::FRAME_BORDER + Desktop::TITLE_BAR_HEIGHT / 2);
    int px = VIEW_X + link.x + 3, py = VIEW_Y + link.y + 5;
    desktop.moveTo(px, py);
    EXPECT_TRUE(desktop.waitForPixel(px + 16 + 1, py + 16 + 1, ViewerColors::POPUP_BACK & 0xFFFFFF))
        << "no pop-up beside the pointer at " << px << "," << py;

    // The posts left of the pop-up move up by a page.
    const int left = VIEW_X + 2, top = VIEW_Y + 118, width = px + 10 - left, height = 200;
    std::vector<uint32_t> before = desktop.capture(left, top, width, height);
    desktop.key("Next");
    EXPECT_TRUE(WaitUntil([&] { return desktop.capture(left, top, width, height) != before; }, 30))
        << "Page Down did not scroll the view while the pop-up showed";
    EXPECT_TRUE(viewer.running());
}

}  // namespace
