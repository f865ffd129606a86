// The viewer in a real window on its own X server: it opens, shows the
// first thread, pops up a referenced post and switches threads by tab.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../support/Command.h"
#include "../support/Wait.h"
#include "Pictures.h"
#include "ViewerSupport.h"
#include "vornapi.h"

using namespace viewer_test;
using System::Drawing::Bitmap;
using System::Drawing::Color;
using namespace System::Vorn::Forms;

// Opens the viewer as a child process on a real X display and drives it from outside, with xdotool
// for the pointer and ImageMagick's import for the screen. The test process loads the same thread
// itself, only to work out where a link lies, and turns that into screen points by adding the
// window's place. Since the window reacts in its own time, results are polled for until a limit is
// reached.
extern char** environ;

namespace {

const int WINDOW_X = 48;  // where the viewer places its client area
const int WINDOW_Y = 16;
const Color LOGO_ROW = ViewerColors::LOGO_BACK;
const Color PALE_YELLOW = ViewerColors::POPUP_BACK;

// The process id and a running count keep the names apart. The caller has to delete the file. A
// failed import is not reported here: the path then names no file, and loading it has to show
// that.
std::string Screenshot() {
    static int count = 0;
    std::string path = "/tmp/vorndat-window-" + std::to_string(getpid()) + "-" + std::to_string(count++) + ".png";
    RunCommand("import -window root PNG32:" + path + " 2>/dev/null");
    return path;
}

Color ScreenPixel(int x, int y) {
    std::string path = Screenshot();
    Pointer<Bitmap> shot = Headless::LoadImageFile(path.c_str());
    std::remove(path.c_str());
    // The alpha byte is forced to full, so that the value can be compared with opaque colours. A
    // failed screenshot gives 0, which equals no opaque colour, so polling goes on.
    return shot ? shot->GetPixel(x, y) | 0xFF000000 : 0;
}

// Polls the screen until the pixel has the colour.
bool WaitForPixel(int x, int y, Color colour) {
    return WaitUntil([&] { return ScreenPixel(x, y) == colour; }, 30);
}

Pointer<ThreadData> BundledThread(const char* file) {
    std::string path = std::string("/APPS/VORNFRMS/VORNDAT.APP/") + file;
    vornapi_cmemoryinfo* record = vornapi_call_file_decompress_bz2_file(path.c_str(), 0);
    if (record == nullptr) return Pointer<ThreadData>();
    Pointer<ThreadData> thread(new ThreadData(Array<unsigned char>(static_cast<unsigned char*>(record->Data), static_cast<int>(record->Size))));
    vornapi_cmemoryinfo_dispose(record);
    vornapi_cmemoryinfo_delete(record);
    return thread;
}

// Owns the child process: the destructor stops and reaps it, also when a failed ASSERT leaves the
// test early.
class ViewerProcess {
public:
    ViewerProcess() {
        std::string path = std::string(VORN_TEST_ROOT) + "/APPS/VORNFRMS/VORNDAT.APP/VORNDAT.EX2";
        char* argv[] = {path.data(), nullptr};
        // posix_spawn returns an error number on failure. The child gets the environment as it is
        // at this moment.
        if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) pid = -1;
    }
    ~ViewerProcess() {
        // Needed because kill with a pid of -1 would signal every process the user may signal.
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    pid_t pid = -1;
};

TEST(VorndatWindowTest, OpensPopsUpAReferenceAndSwitchesTabs) {
    // This process only measures; the viewer itself gets the real windows.
    setenv("VORN_GUI", "headless", 1);
    // Rows measured with the viewer's own logo, as the program lays them out.
    MakePictures();
    // Has to be set before the thread is loaded, or the rows would be measured without the logo
    // and the link's place would not match the window.
    logoBitmap = Pointer<Bitmap>(new Bitmap(String("/APPS/VORNFRMS/VORNDAT.APP/VORNLOGO.BM2")));
    Pointer<ThreadData> thread = BundledThread("02.DT2");
    ASSERT_TRUE(thread) << "02.DT2 is not in the build's root; build the vorndat_data target";

    // Must come before the viewer is started, as the child takes its environment from this
    // process.
    setenv("VORN_GUI", "host", 1);
    ViewerProcess viewer;
    ASSERT_GT(viewer.pid, 0);

    std::string window;
    // The condition stores xdotool's output in window, so after the wait it holds the id found, or
    // nothing.
    EXPECT_TRUE(WaitUntil([&] { return !(window = RunCommand("xdotool search --name '^VornDat$' 2>/dev/null").output).empty(); }, 30));
    ASSERT_FALSE(window.empty()) << "no window titled VornDat appeared";
    ASSERT_TRUE(WaitForPixel(WINDOW_X + 2 + 480, WINDOW_Y + 2 + 10, LOGO_ROW)) << "the first thread's logo row never showed";

    // Rest the pointer on the first reference of post 2 (">>1").
    Place link = FindLink(*thread, "../test/read.cgi/vorn/1767225601/1");
    // FindLink leaves the row at -1 when there is no such link.
    ASSERT_GE(link.row, 0);
    // The 2 is the view's offset in the form, as in FormX. The 3 and 5 move the pointer from the
    // link's corner to a point inside it.
    int px = WINDOW_X + 2 + link.x + 3;
    int py = WINDOW_Y + 2 + link.y + 5;
    ASSERT_LT(py, WINDOW_Y + 2 + 376) << "the link must be on the first screen";
    RunCommand("xdotool mousemove " + std::to_string(px) + " " + std::to_string(py));
    EXPECT_TRUE(WaitForPixel(px + 16 + 1, py + 16 + 1, PALE_YELLOW)) << "no pop-up beside the pointer";
    // A move inside the view closes it.
    RunCommand("xdotool mousemove " + std::to_string(WINDOW_X + 2 + 470) + " " + std::to_string(py));
    // The same pixel that was pale yellow has to be white again.
    EXPECT_TRUE(WaitForPixel(px + 16 + 1, py + 16 + 1, 0xFFFFFFFF)) << "the pop-up stayed after a move";

    // Click tab "4" (the third): the view shows another thread.
    std::string before = Screenshot();
    Pointer<System::Drawing::Font> font = Control::get_DefaultFont();
    // A tab is as wide as its label plus 16, so the third starts after the widths of the first
    // two. With labels 8 wide that is 24 + 24 = 48, and the click lands 10 further in.
    int tabLeft = font->GetSize(String("2")).Width + 16 + font->GetSize(String("3")).Width + 16;
    int tx = WINDOW_X + 2 + tabLeft + 10;
    int ty = WINDOW_Y + 2 + 380 + 8;
    RunCommand("xdotool mousemove " + std::to_string(tx) + " " + std::to_string(ty) + " click 1");
    Pointer<Bitmap> a = Headless::LoadImageFile(before.c_str());
    std::remove(before.c_str());
    ASSERT_TRUE(a) << "no screenshot before the click";
    bool changed = WaitUntil([&] {
        std::string after = Screenshot();
        Pointer<Bitmap> b = Headless::LoadImageFile(after.c_str());
        std::remove(after.c_str());
        // A screenshot that could not be read counts as no change, and the next poll tries again.
        if (!b) return false;
        int differing = 0;
        for (int y = WINDOW_Y + 2 + 50; y < WINDOW_Y + 2 + 370; y++) {
            for (int x = WINDOW_X + 2; x < WINDOW_X + 2 + 480; x++) differing += a->GetPixel(x, y) != b->GetPixel(x, y) ? 1 : 0;
        }
        // The area compared has 480 x 320 = 153600 pixels. Asking for more than 1000 keeps a small
        // change from passing for another thread.
        return differing > 1000;
    }, 30);
    EXPECT_TRUE(changed) << "the posts did not change after clicking tab 4";
}

}  // namespace
