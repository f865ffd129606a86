// The real programs inside `vorn desktop` on an X server of the test's own,
// the desktop being the only host window: started by the launcher's
// buttons, dragged, closed, killed, stopped, and the desktop ended under
// them. Everything is judged by pixels read back from the X server and by
// the session's registry.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

// The library's headers first: X's headers define None.
#include "Forms.h"
#include "WindowFrame.h"
// clang-format off
#include "../support/DesktopOnX.h"
// clang-format on

using Desktop::FRAME_BORDER;
using Desktop::TITLE_BAR_HEIGHT;
using System::Pointer;

namespace {

namespace fs = std::filesystem;

// A point that reads this colour has no window over it, which is how the tests see that a window
// has moved away, been closed or lost its program.
const uint32_t BACKGROUND = DesktopOnX::BACKGROUND;
// Rows from a framed window's outer top edge to its client area: 22 with a border of 2 and a title
// bar of 20. The launcher sits at the top of the desktop, so its first button starts at this row
// too.
const int CLIENT_TOP = FRAME_BORDER + TITLE_BAR_HEIGHT;

// Where the programs put their windows (outer corners) and how big their
// client areas are.
struct Placement {
    const char* name;
    const char* path;
    int x, y, width, height;
};
// The tests pass the programs no arguments, so place and size are what each program asks for
// itself. A program that opens elsewhere needs its entry here changed, or the points worked out
// from it miss the window.
const Placement HALVIK{"HALVIK.EX2", "/APPS/VORNFRMS/HALVIK.EX2", 200, 64, 112, 64};
const Placement TREMOBG{"TREMOBG.EX2", "/APPS/VORNFRMS/TREMOBG.EX2", 128, 128, 256, 256};
const Placement VIEWER{"VORNDAT.EX2", "/APPS/VORNFRMS/VORNDAT.APP/VORNDAT.EX2", 48, 16, 512, 400};
// Read at client point (1, 1) of Halvik. It has to differ from BACKGROUND, or waiting for the
// window to come or go would prove nothing.
const uint32_t HALVIK_BACK = 0xC0C0C0;

// The launcher's buttons: 128 × 20, one a program of the applications
// folder in its listing order, the window in the desktop's top right corner.
const int LAUNCHER_CLIENT_WIDTH = 128;
const int BUTTON_HEIGHT = 20;

// Lists the folder itself instead of keeping a fixed table, so a button's row follows whatever
// programs the build put there.
std::vector<std::string> LauncherEntries() {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(std::string(VORN_TEST_ROOT) + "/APPS/VORNFRMS")) {
        std::string name = entry.path().filename().string();
        // Each suffix is four characters long, and a longer name can end in one of them at most,
        // so no entry is listed twice. Folders count as well as files: VORNDAT.APP is a folder
        // with the viewer's program inside.
        for (const char* suffix : {".ELF", ".EL2", ".EXE", ".EX2", ".APP"})
            if (name.size() > 4 && name.compare(name.size() - 4, 4, suffix) == 0) names.push_back(name);
    }
    // A directory iterator promises no order, and the position in this list becomes the button's
    // row.
    std::sort(names.begin(), names.end());
    return names;
}

struct Point {
    int x, y;
};

// Desktop position of the launcher's button for `entry`, at `column` of it.
Point LauncherButton(const std::string& entry, int column = LAUNCHER_CLIENT_WIDTH / 2) {
    std::vector<std::string> names = LauncherEntries();
    // Rows count from 0: the second entry gives index 1, and its middle lies at CLIENT_TOP + 20 +
    // 10. A name that is not in the list gets the index after the last, so the point falls one row
    // below the last button.
    int index = static_cast<int>(std::find(names.begin(), names.end(), entry) - names.begin());
    // The outer window, 128 wide plus a border on each side, touches the desktop's right edge.
    // With a border of 2 the client area starts 130 left of that edge.
    int clientLeft = DesktopOnX::WIDTH - (LAUNCHER_CLIENT_WIDTH + 2 * FRAME_BORDER) + FRAME_BORDER;
    return Point{clientLeft + column, CLIENT_TOP + index * BUTTON_HEIGHT + BUTTON_HEIGHT / 2};
}

// A client-area point of a window whose outer corner is at (x, y).
Point InClient(int x, int y, int cx, int cy) { return Point{x + FRAME_BORDER + cx, y + CLIENT_TOP + cy}; }

// Takes one picture of the client area and waits for a different one. Any difference counts, the
// window's first appearance too, so only a caller that has already seen the window learns that it
// is being redrawn.
bool Changes(DesktopOnX& desktop, const Placement& window) {
    Point corner = InClient(window.x, window.y, 0, 0);
    std::vector<uint32_t> first = desktop.capture(corner.x, corner.y, window.width, window.height);
    return WaitUntil([&] { return desktop.capture(corner.x, corner.y, window.width, window.height) != first; }, 10);
}

// Holds no state: each test builds its own desktop from the window manager it gets as parameter,
// and so runs once for every manager in the list below.
class ProgramsOnDesktop : public ::testing::TestWithParam<XServer::Manager> {};

// Here the programs are started by clicks alone and are not children of the test, so their process
// ids come from waitForProgram. The tests after this one start them directly, because they need
// exit codes or signals.
TEST_P(ProgramsOnDesktop, LauncherButtonsStartProgramsThatShowInsideTheDesktopOnly) {
    DesktopOnX desktop(GetParam());
    ASSERT_TRUE(desktop.ready()) << desktop.failure;
    ASSERT_TRUE(desktop.waitForProgram("LAUNCHER.EX2")) << "the desktop did not start the launcher";
    // Translucency: the button face at 0.8 over the desktop's background.
    Pointer<System::Vorn::Forms::Button> button(new System::Vorn::Forms::Button());
    // Paints the same button in the test's own process, so the expected face colour comes from the
    // library's drawing and not from a constant that a change of style would make wrong.
    button->set_Bounds(0, 0, LAUNCHER_CLIENT_WIDTH, BUTTON_HEIGHT);
    button->set_Text(System::String("HALVIK.EX2"));
    button->PaintTree();
    // Pixel (122, 10) of the button, the spot that `face` below names on the desktop. The mask
    // drops the alpha byte, which plays no part in the comparison.
    uint32_t own = button->get_Bitmap()->GetPixel(LAUNCHER_CLIENT_WIDTH - 6, BUTTON_HEIGHT / 2) & 0xFFFFFF;
    auto translucent = [&](uint32_t shown) {
        for (int shift : {16, 8, 0}) {
            // Worked for each channel: a face of 192 over a background of 64 gives 153.6 + 12.8 =
            // 166.4, so 164 to 169 pass. The margin of 3 leaves room for rounding. An opaque
            // button fails once a channel of its face is more than 15 away from the background.
            double expected = 0.8 * ((own >> shift) & 0xFF) + 0.2 * ((BACKGROUND >> shift) & 0xFF);
            if (std::fabs(static_cast<double>((shown >> shift) & 0xFF) - expected) > 3.0) return false;
        }
        return true;
    };
    Point face = LauncherButton("HALVIK.EX2", LAUNCHER_CLIENT_WIDTH - 6);
    uint32_t shown = 0;
    // The lambda stores each pixel it reads in `shown`, so a failure prints the last colour seen.
    EXPECT_TRUE(WaitUntil([&] { return translucent(shown = desktop.pixel(face.x, face.y)); }, 30))
        << std::hex << "the launcher's button face " << own << " at 0.8 over " << BACKGROUND << " shows as " << shown;

    // Each button starts its program; its window appears inside the desktop,
    // never as a host window of its own.
    desktop.click(LauncherButton("HALVIK.EX2").x, LauncherButton("HALVIK.EX2").y);
    pid_t halvik = 0;
    ASSERT_TRUE(desktop.waitForProgram(HALVIK.name, &halvik)) << "the Halvik button started nothing";
    Point halvikBack = InClient(HALVIK.x, HALVIK.y, 1, 1);
    EXPECT_TRUE(desktop.waitForPixel(halvikBack.x, halvikBack.y, HALVIK_BACK)) << "Halvik's window did not show";

    desktop.click(LauncherButton("TREMOBG.EX2").x, LauncherButton("TREMOBG.EX2").y);
    pid_t tremobg = 0;
    ASSERT_TRUE(desktop.waitForProgram(TREMOBG.name, &tremobg)) << "the tremobg button started nothing";
    EXPECT_TRUE(Changes(desktop, TREMOBG)) << "tremobg's boards do not move on the desktop";

    // The launcher lists the folder VORNDAT.APP, but the process that starts is the VORNDAT.EX2
    // inside it, so the button and the wait use different names.
    desktop.click(LauncherButton("VORNDAT.APP").x, LauncherButton("VORNDAT.APP").y);
    pid_t viewer = 0;
    ASSERT_TRUE(desktop.waitForProgram(VIEWER.name, &viewer)) << "the VORNDAT.APP button started nothing";
    // Lies at (532, 238), right of Halvik's and tremobg's windows, which end at 316 and 388, so
    // neither of them can be taken for the viewer.
    Point viewerRight = InClient(VIEWER.x, VIEWER.y, VIEWER.width - 30, 200);
    EXPECT_TRUE(WaitUntil([&] {
        // The pixels compared in these tests have a clear top byte, so 0xFFFFFFFF is no colour of
        // a picture and must not count as a window.
        uint32_t shown = desktop.pixel(viewerRight.x, viewerRight.y);
        return shown != BACKGROUND && shown != 0xFFFFFFFF;
    }, 30)) << "the viewer's window did not show";

    // A result of 0 means that the X server has no window belonging to that process.
    for (pid_t pid : {halvik, tremobg, viewer}) EXPECT_EQ(desktop.display->findByPid(pid), 0u) << pid;
}

TEST_P(ProgramsOnDesktop, AWindowMovesByItsTitleBarAndItsCloseButtonEndsItsProgramWithZero) {
    DesktopOnX desktop(GetParam());
    ASSERT_TRUE(desktop.ready()) << desktop.failure;
    ChildProgram halvik(std::string(VORN_TEST_ROOT) + HALVIK.path, {}, desktop.settings());
    Point back = InClient(HALVIK.x, HALVIK.y, 1, 1);
    ASSERT_TRUE(desktop.waitForPixel(back.x, back.y, HALVIK_BACK)) << "Halvik's window did not show";

    // Farther than the window is large (116 × 88 with its frame), so the new place does not
    // overlap the old one and the old point can turn into background.
    const int dx = 300, dy = 250;
    // Grabs the bar at half its height, 30 right of the corner: from (230, 76) to (530, 326).
    desktop.drag(HALVIK.x + 30, HALVIK.y + FRAME_BORDER + TITLE_BAR_HEIGHT / 2, HALVIK.x + 30 + dx,
                 HALVIK.y + FRAME_BORDER + TITLE_BAR_HEIGHT / 2 + dy);
    Point moved = InClient(HALVIK.x + dx, HALVIK.y + dy, 1, 1);
    EXPECT_TRUE(desktop.waitForPixel(moved.x, moved.y, HALVIK_BACK)) << "the window did not follow its title bar";
    EXPECT_TRUE(desktop.waitForPixel(back.x, back.y, BACKGROUND)) << "the window's old place was not cleared";

    // The outer rectangle after the move, 112 + 4 wide and 64 + 22 + 2 high. closeButton works
    // from outer rectangles, so the click follows the frame's own layout.
    Desktop::Rect outer{HALVIK.x + dx, HALVIK.y + dy, HALVIK.width + 2 * FRAME_BORDER,
                        HALVIK.height + CLIENT_TOP + FRAME_BORDER};
    Desktop::Rect close = Desktop::WindowFrame::closeButton(outer);
    desktop.click(close.x + close.width / 2, close.y + close.height / 2);
    EXPECT_EQ(halvik.waitForExit(30), 0) << "the close button did not end Halvik normally";
    EXPECT_TRUE(desktop.waitForPixel(moved.x, moved.y, BACKGROUND)) << "the closed window stayed";
}

TEST_P(ProgramsOnDesktop, AKilledProgramLosesItsWindowAndAStoppedOneHoldsUpNoOther) {
    DesktopOnX desktop(GetParam());
    ASSERT_TRUE(desktop.ready()) << desktop.failure;
    ChildProgram halvik(std::string(VORN_TEST_ROOT) + HALVIK.path, {}, desktop.settings());
    ChildProgram tremobg(std::string(VORN_TEST_ROOT) + TREMOBG.path, {}, desktop.settings());
    Point back = InClient(HALVIK.x, HALVIK.y, 1, 1);
    ASSERT_TRUE(desktop.waitForPixel(back.x, back.y, HALVIK_BACK)) << "Halvik's window did not show";
    ASSERT_TRUE(Changes(desktop, TREMOBG)) << "tremobg's boards do not move on the desktop";

    // A stopped program reads nothing: the pointer's events for it pile up,
    // and the desktop and the others go on.
    halvik.signal(SIGSTOP);
    // The offsets stay within 0 to 49 across and 0 to 39 down, inside Halvik's 112 × 64 client
    // area, so all hundred moves are aimed at the stopped program.
    for (int i = 0; i < 100; i++) desktop.moveTo(back.x + i % 50, back.y + (i * 7) % 40);
    EXPECT_TRUE(Changes(desktop, TREMOBG)) << "tremobg stopped moving while Halvik was stopped";
    // Read once without waiting, since the picture must have been there all along.
    EXPECT_EQ(desktop.pixel(back.x, back.y), HALVIK_BACK) << "a stopped program lost its picture";

    // Halvik gets no SIGCONT first, so it cannot close its window itself: the desktop has to
    // notice the loss and clear the place.
    halvik.killNow();
    EXPECT_TRUE(desktop.waitForPixel(back.x, back.y, BACKGROUND)) << "the killed program's window stayed";
    // Asked only after Halvik's window is seen gone. Its frame reaches down to row 152 and
    // tremobg's client area starts at row 150, so its removal could otherwise pass for movement.
    EXPECT_TRUE(Changes(desktop, TREMOBG));
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, ProgramsOnDesktop,
                         ::testing::Values(XServer::Bare, XServer::Twm, XServer::Openbox),
                         [](const ::testing::TestParamInfo<XServer::Manager>& info) {
                             // Googletest wants these names unique and made of letters, digits and
                             // underscores.
                             return std::string(info.param == XServer::Bare  ? "Bare"
                                                : info.param == XServer::Twm ? "Twm"
                                                                              : "Openbox");
                         });

// What the session folder holds besides nothing.
std::vector<std::string> Leftovers(const fs::path& session) {
    std::vector<std::string> left;
    // With an error code the iterator does not throw on a folder it cannot open but is at its end
    // at once, so a session folder that has been removed counts as empty.
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(session, error))
        left.push_back(entry.path().filename().string());
    return left;
}

std::set<std::string> SharedMemoryNames() {
    std::set<std::string> names;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/dev/shm", error))
        names.insert(entry.path().filename().string());
    return names;
}

// The first two let the desktop shut down in order, and its programs end with 0. Kill gives it no
// chance to, and the programs end with 1 by themselves.
enum class Ending { HostClose, Terminate, Kill };

class DesktopEnding : public ::testing::TestWithParam<Ending> {};

TEST_P(DesktopEnding, EndsEveryProgramInItAndLeavesNothingBehind) {
    // Taken before the desktop exists, or shared memory made by the desktop would count as having
    // been there before.
    std::set<std::string> sharedBefore = SharedMemoryNames();
    DesktopOnX desktop;
    ASSERT_TRUE(desktop.ready()) << desktop.failure;
    // One after the other, each seen before the next one covers it: the
    // desktop ends a program with a window as its close does.
    ChildProgram tremobg(std::string(VORN_TEST_ROOT) + TREMOBG.path, {}, desktop.settings());
    ASSERT_TRUE(Changes(desktop, TREMOBG)) << "tremobg's window did not show";
    ChildProgram viewer(std::string(VORN_TEST_ROOT) + VIEWER.path, {}, desktop.settings());
    Point viewerRight = InClient(VIEWER.x, VIEWER.y, VIEWER.width - 30, 200);
    ASSERT_TRUE(WaitUntil([&] {
        uint32_t shown = desktop.pixel(viewerRight.x, viewerRight.y);
        return shown != BACKGROUND && shown != 0xFFFFFFFF;
    }, 30)) << "the viewer's window did not show";
    // Halvik's place lies wholly inside the viewer's, so it shows only because its window opens
    // later and on top.
    ChildProgram halvik(std::string(VORN_TEST_ROOT) + HALVIK.path, {}, desktop.settings());
    Point back = InClient(HALVIK.x, HALVIK.y, 1, 1);
    ASSERT_TRUE(desktop.waitForPixel(back.x, back.y, HALVIK_BACK)) << "Halvik's window did not show";
    // The launcher must have been seen running, or the later wait for its process to be gone would
    // pass without it ever having started.
    ASSERT_TRUE(desktop.waitForProgram("LAUNCHER.EX2"));

    int expected = 0;
    switch (GetParam()) {
        case Ending::HostClose: desktop.display->requestClose(desktop.hostWindow()); break;
        case Ending::Terminate: desktop.desktop->signal(SIGTERM); break;
        case Ending::Kill:
            desktop.desktop->signal(SIGKILL);
            expected = 1;  // "the desktop has gone"
            break;
    }
    EXPECT_EQ(halvik.waitForExit(30), expected);
    EXPECT_EQ(tremobg.waitForExit(30), expected);
    EXPECT_EQ(viewer.waitForExit(30), expected);
    // A killed desktop can tidy nothing up, so its exit code, the launcher and the session folder
    // are checked only for the orderly endings. The folder comes last, when the programs that use
    // it have ended.
    if (GetParam() != Ending::Kill) {
        EXPECT_EQ(desktop.desktop->waitForExit(30), 0);
        EXPECT_TRUE(WaitUntil([&] { return desktop.programPid("LAUNCHER.EX2") == 0; }, 30)) << "the launcher stayed";
        EXPECT_EQ(Leftovers(desktop.session()), std::vector<std::string>()) << "the session folder is not empty";
    }
    std::set<std::string> sharedAfter = SharedMemoryNames();
    // Other processes of the machine may create shared memory meanwhile, so a new name counts only
    // if it contains "vorn".
    for (const std::string& name : sharedAfter)
        EXPECT_TRUE(sharedBefore.count(name) != 0 || name.find("vorn") == std::string::npos) << "/dev/shm/" << name;
}

INSTANTIATE_TEST_SUITE_P(Endings, DesktopEnding, ::testing::Values(Ending::HostClose, Ending::Terminate, Ending::Kill),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                             return std::string(info.param == Ending::HostClose   ? "HostWindowClosed"
                                                : info.param == Ending::Terminate ? "Terminated"
                                                                                  : "Killed");
                         });

TEST(EightPrograms, ShowTogetherAndTheDesktopStillAnswers) {
    DesktopOnX desktop;
    ASSERT_TRUE(desktop.ready()) << desktop.failure;
    ASSERT_TRUE(desktop.waitForProgram("LAUNCHER.EX2"));
    std::vector<std::unique_ptr<ChildProgram>> programs;
    auto start = [&](const Placement& program) {
        programs.push_back(std::make_unique<ChildProgram>(std::string(VORN_TEST_ROOT) + program.path,
                                                          std::vector<std::string>{}, desktop.settings()));
    };
    start(HALVIK);
    Point first = InClient(HALVIK.x, HALVIK.y, 1, 1);
    ASSERT_TRUE(desktop.waitForPixel(first.x, first.y, HALVIK_BACK)) << "Halvik's window did not show";
    // A second window asking for the same place opens one title bar lower
    // and to the right: its far corner lies beyond the first window.
    start(HALVIK);
    // The second window opens at (220, 84), so this point is (332, 168). The first window ends at
    // 316 across and 152 down and cannot supply the colour.
    Point beyond = InClient(HALVIK.x + TITLE_BAR_HEIGHT, HALVIK.y + TITLE_BAR_HEIGHT, HALVIK.width - 2, HALVIK.height - 2);
    EXPECT_TRUE(desktop.waitForPixel(beyond.x, beyond.y, HALVIK_BACK)) << "the second Halvik is not cascaded";
    // Five more make seven started here, and the launcher is the eighth.
    for (const Placement* program : {&VIEWER, &VIEWER, &TREMOBG, &TREMOBG, &HALVIK}) start(*program);
    int shown = 0;
    EXPECT_TRUE(WaitUntil([&] {
        // Counted afresh at each try, or the tries would add up.
        shown = 0;
        for (const VornHost::ProcessEntry& entry : VornHost::runningProcesses())
            shown += entry.name.size() > 4 && entry.name.compare(entry.name.size() - 4, 4, ".EX2") == 0 ? 1 : 0;
        return shown == 8;
    }, 30)) << shown << " programs run";
    // Still answering: the launcher follows its title bar.
    int barX = DesktopOnX::WIDTH - 60, barY = FRAME_BORDER + TITLE_BAR_HEIGHT / 2;
    // LauncherButton knows only the launcher's first place, so the checks after the drag add the
    // same −200 and +600 to this point.
    Point face = LauncherButton("HALVIK.EX2", LAUNCHER_CLIENT_WIDTH - 6);
    desktop.drag(barX, barY, barX - 200, barY + 600);
    EXPECT_TRUE(WaitUntil([&] { return desktop.pixel(face.x - 200, face.y + 600) != BACKGROUND; }, 30))
        << "the launcher did not move: the desktop stopped answering";
    EXPECT_TRUE(desktop.waitForPixel(face.x, face.y, BACKGROUND));
    for (auto& program : programs) EXPECT_TRUE(program->running());
}

}  // namespace
