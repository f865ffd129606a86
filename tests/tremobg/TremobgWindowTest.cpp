// TREMOBG.EX2 in a real window: it opens at 256 x 256, its pixels change
// from one look to the next, and closing the window ends the program.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "../support/ChildProgram.h"
#include "../support/TemporaryFolder.h"
#include "../support/XWindows.h"

namespace {

TEST(TremobgWindow, AnimatesAt256SquareAndEndsWhenClosed) {
    XDisplay x;
    ASSERT_TRUE(x.opened()) << "no X display: run this test through tests/support/run-on-own-x-server.sh";
    TemporaryFolder session("tremobg-window");
    ChildProgram program(std::string(VORN_TEST_ROOT) + "/APPS/VORNFRMS/TREMOBG.EX2", {},
                           RealWindowSettings(session.string()));
    ASSERT_TRUE(program.started());
    Window window = x.waitForSettledWindow("tremobg for GUI", 20000);
    ASSERT_NE(window, 0u) << "no window titled \"tremobg for GUI\" appeared";
    XDisplay::Geometry geometry = x.geometryOf(window);
    EXPECT_EQ(geometry.width, 256);
    EXPECT_EQ(geometry.height, 256);

    std::vector<uint32_t> first = x.capture(window);
    ASSERT_EQ(first.size(), 256u * 256u);
    EXPECT_TRUE(WaitUntil([&] { return x.capture(window) != first; }, 10)) << "the pixels never changed";

    x.requestClose(window);
    EXPECT_EQ(program.waitForExit(20), 0) << "closing the window must end the program normally";
}

}  // namespace
