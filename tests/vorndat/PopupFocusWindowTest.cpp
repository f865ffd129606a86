// The viewer in a real window keeps taking keys while a reference pop-up is
// open and after it has closed: the pop-up never takes the input focus. Run
// on an X server of the test's own, once bare and once under a window
// manager.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Pictures.h"
#include "ViewerSupport.h"
// Last: the X headers define names such as None.
#include "../support/ChildProgram.h"
#include "../support/TemporaryFolder.h"
#include "../support/XServer.h"
#include "../support/XWindows.h"

using namespace viewer_test;
using System::Drawing::Bitmap;

namespace {

const std::string VIEWER = std::string(VORN_TEST_ROOT) + "/APPS/VORNFRMS/VORNDAT.APP/VORNDAT.EX2";
// The screen's pixels carry no alpha.
const uint32_t PALE_YELLOW = ViewerColors::POPUP_BACK & 0xFFFFFF;
const uint32_t LOGO_ROW = ViewerColors::LOGO_BACK & 0xFFFFFF;
// The post area inside the window: the view's 2-pixel inset, 488 x 376.
const int AREA_X = 2, AREA_Y = 2, AREA_W = 488, AREA_H = 376;

class PopupFocus : public testing::TestWithParam<XServer::Manager> {
protected:
    void SetUp() override {
        MakePictures();
        logoBitmap = Pointer<Bitmap>(new Bitmap(String("/APPS/VORNFRMS/VORNDAT.APP/VORNLOGO.BM2")));
        thread = BundledThread("02.DT2");
        ASSERT_TRUE(thread) << "02.DT2 is not in the build's root; build the vorndat_data target";
        ASSERT_FALSE(server.display().empty()) << "Xvfb (or twm) did not start";
    }

    void Xdotool(const std::vector<std::string>& arguments) {
        ChildProgram tool("/usr/bin/xdotool", arguments, {server.setting()});
        ASSERT_EQ(tool.waitForExit(30), 0) << "xdotool failed";
    }
    void MovePointer(int x, int y) { Xdotool({"mousemove", std::to_string(x), std::to_string(y)}); }

    // What the screen shows of the post area, below the rows the pop-up
    // can cover.
    std::vector<uint32_t> LowerPostArea(XDisplay& x, XDisplay::Geometry window) {
        return x.capture(x.root(), window.x + AREA_X, window.y + AREA_Y + 220, AREA_W, AREA_H - 220);
    }
    uint32_t ScreenPixel(XDisplay& x, int px, int py) {
        std::vector<uint32_t> one = x.capture(x.root(), px, py, 1, 1);
        return one.empty() ? 0xFFFFFFFF : one[0];
    }

    XServer server{GetParam()};
    Pointer<ThreadData> thread;
    TemporaryFolder sessionFolder{"popup-focus"};
    std::string session = sessionFolder.string();
};

TEST_P(PopupFocus, PageDownMovesTheViewDuringAndAfterThePopup) {
    XDisplay x(server.display());
    ASSERT_TRUE(x.opened());
    std::vector<std::string> settings = RealWindowSettings(session);
    settings.push_back(server.setting());
    ChildProgram viewer(VIEWER, {}, settings);
    ASSERT_TRUE(viewer.started());
    Window window = 0;
    ASSERT_TRUE(WaitUntil([&] { return (window = x.findByTitle("VornDat")) != 0; }, 60)) << "no VornDat window";
    if (GetParam() == XServer::Twm) {
        EXPECT_NE(x.parentOf(window), x.root()) << "the window manager did not take it";
    }
    XDisplay::Geometry at = x.geometryOf(window);
    ASSERT_TRUE(WaitUntil([&] { return ScreenPixel(x, at.x + AREA_X + 480, at.y + AREA_Y + 10) == LOGO_ROW; }, 60))
        << "the first thread never showed";

    // Rest the pointer on ">>2" in the first post until the pop-up opens.
    Place link = FindLink(*thread, "../test/read.cgi/vorn/1767225601/2");
    ASSERT_GE(link.row, 0);
    int px = at.x + AREA_X + link.x + 3;
    int py = at.y + AREA_Y + link.y + 5;
    MovePointer(px, py);
    auto popupShown = [&] { return ScreenPixel(x, px + 17, py + 17) == PALE_YELLOW; };
    ASSERT_TRUE(WaitUntil(popupShown, 60)) << "no pop-up opened beside the pointer";

    std::vector<uint32_t> before = LowerPostArea(x, at);
    Xdotool({"key", "Next"});
    EXPECT_TRUE(WaitUntil([&] { return LowerPostArea(x, at) != before; }, 30))
        << "Page Down did not move the view while the pop-up was open";
    EXPECT_TRUE(popupShown()) << "a key closed the pop-up";

    // A move inside the view closes the pop-up; keys still arrive.
    MovePointer(at.x + AREA_X + 470, py);
    ASSERT_TRUE(WaitUntil([&] { return !popupShown(); }, 30)) << "the pop-up stayed after a move";
    before = LowerPostArea(x, at);
    Xdotool({"key", "Next"});
    EXPECT_TRUE(WaitUntil([&] { return LowerPostArea(x, at) != before; }, 30))
        << "Page Down did not move the view after the pop-up closed";
}

INSTANTIATE_TEST_SUITE_P(RealWindow, PopupFocus, testing::Values(XServer::Bare, XServer::Twm),
                         [](const testing::TestParamInfo<XServer::Manager>& info) {
                             return std::string(info.param == XServer::Bare ? "Bare" : "UnderTwm");
                         });

}  // namespace
