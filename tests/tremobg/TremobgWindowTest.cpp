// TREMOBG.EX2 in a real window: it opens at 256 x 256, its pixels change
// from one look to the next, and closing the window ends the program.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "../support/ChildProgram.h"
#include "../support/XWindows.h"

namespace {

// A private session folder, removed however the test ends.
struct SessionFolder {
    std::filesystem::path path = [] {
        char pattern[] = "/tmp/tremobg-window-XXXXXX";
        return std::filesystem::path(mkdtemp(pattern));
    }();
    ~SessionFolder() { std::filesystem::remove_all(path); }
};

TEST(TremobgWindow, AnimatesAt256SquareAndEndsWhenClosed) {
    XDisplay x;
    ASSERT_TRUE(x.Open()) << "no X display: run this test through tests/support/run-on-own-x-server.sh";
    SessionFolder session;
    ChildProgram program(std::string(VORN_TEST_ROOT) + "/APPS/VORNFRMS/TREMOBG.EX2", {},
                           RealWindowSettings(session.path.string()));
    ASSERT_TRUE(program.started());
    Window window = x.WaitForSettledWindow("tremobg for GUI", 20000);
    ASSERT_NE(window, 0u) << "no window titled \"tremobg for GUI\" appeared";
    XDisplay::Geometry geometry = x.GeometryOf(window);
    EXPECT_EQ(geometry.width, 256);
    EXPECT_EQ(geometry.height, 256);

    std::vector<uint32_t> first = x.Capture(window);
    ASSERT_EQ(first.size(), 256u * 256u);
    EXPECT_TRUE(WaitUntil([&] { return x.Capture(window) != first; }, 10)) << "the pixels never changed";

    x.RequestClose(window);
    EXPECT_EQ(program.waitForExit(20), 0) << "closing the window must end the program normally";
}

}  // namespace
