// Every windowed program honours the headless run: VORN_GUI_RUN_MS of the
// virtual clock, the window saved to VORN_GUI_SHOT, exit code 0; the same
// when it is headless because there is no display. Programs that run their
// own loop (tremobg) as well as those that hand their window to the
// library's loop.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/ChildProgram.h"
#include "../support/Command.h"
#include "../support/TemporaryFolder.h"
#include "Headless.h"

namespace {

namespace fs = std::filesystem;
using System::Pointer;
using System::Drawing::Bitmap;

struct WindowedProgram {
    const char* path;  // under the build's root
    int width, height;  // of the saved window; -1: any
    bool movesWithTheClock;  // whether a later picture differs from the first
};

const WindowedProgram PROGRAMS[] = {
    {"/APPS/VORNFRMS/VORNDAT.APP/VORNDAT.EX2", 512, 400, false},
    {"/APPS/VORNFRMS/LAUNCHER.EX2", 128, -1, false},
    {"/APPS/VORNFRMS/TREMOBG.EX2", 256, 256, true},
    {"/APPS/VORNFRMS/HALVIK.EX2", -1, -1, true},
};

bool SamePixels(Bitmap& a, Bitmap& b) {
    return a.get_Width() == b.get_Width() && a.get_Height() == b.get_Height() &&
           std::memcmp(a.get_Pixels(), b.get_Pixels(), static_cast<size_t>(a.get_Width()) * a.get_Height() * 4) == 0;
}

class HeadlessRun : public testing::Test {
protected:
    // Runs the program with these settings and a picture path; the picture,
    // or empty when it did not end with 0 or saved nothing.
    Pointer<Bitmap> Run(const WindowedProgram& program, const char* runMs, std::vector<std::string> settings) {
        std::string shot = (folder / ("shot" + std::to_string(runs++) + ".png")).string();
        settings.push_back("VORN_GUI_RUN_MS=" + std::string(runMs));
        settings.push_back("VORN_GUI_SHOT=" + shot);
        settings.push_back("VORN_SESSION=" + (folder / ("session" + std::to_string(runs))).string());
        ChildProgram child(std::string(VORN_TEST_ROOT) + program.path, {}, settings);
        EXPECT_TRUE(child.started());
        int code = child.waitForExit(120);
        EXPECT_EQ(code, 0) << program.path << " did not end with 0 (-1: still running or killed)";
        Pointer<Bitmap> picture = System::Vorn::Forms::Headless::LoadImageFile(shot.c_str());
        EXPECT_TRUE(picture) << program.path << " saved no picture";
        return code == 0 ? picture : Pointer<Bitmap>();
    }

    TemporaryFolder temporary{"headless-run"};
    fs::path folder = temporary.path();
    int runs = 0;
};

TEST_F(HeadlessRun, EveryWindowedProgramRunsItsTimeSavesItsWindowAndEnds) {
    const std::vector<std::string> headless = {"VORN_GUI=headless"};
    // Nothing asks for headless; there is just no display to open a window on.
    const std::vector<std::string> noDisplay = {"VORN_GUI=", "DISPLAY=", "WAYLAND_DISPLAY="};
    for (const WindowedProgram& program : PROGRAMS) {
        SCOPED_TRACE(program.path);
        Pointer<Bitmap> second = Run(program, "1000", headless);
        if (!second) continue;
        int width = second->get_Width(), height = second->get_Height();
        EXPECT_TRUE(width > 0 && (program.width < 0 || width == program.width)) << "width " << width;
        EXPECT_TRUE(height > 0 && (program.height < 0 || height == program.height)) << "height " << height;

        Pointer<Bitmap> withoutDisplay = Run(program, "1000", noDisplay);
        EXPECT_TRUE(withoutDisplay && SamePixels(*withoutDisplay, *second)) << "another picture without a display";

        Pointer<Bitmap> first = Run(program, "0", headless);
        EXPECT_TRUE(first && !SamePixels(*first, *second) == program.movesWithTheClock)
            << (program.movesWithTheClock ? "the same picture at 0 ms and at 1000 ms"
                                          : "another picture at 1000 ms than at 0 ms");
    }
}

// A setting that cannot be followed ends the run at once with its reason,
// and a picture that cannot be written is a failed run, not a silent one.
TEST_F(HeadlessRun, BadSettingsAndUnwritablePicturesEndWithOne) {
    struct Case {
        std::string settings;
        std::string said;
    };
    const std::string missing = (folder / "no-such-folder" / "shot.png").string();
    const Case cases[] = {
        {"VORN_GUI_RUN_MS=abc", "VORN_GUI_RUN_MS=abc: give the run's length in milliseconds"},
        {"VORN_GUI_RUN_MS=-5", "VORN_GUI_RUN_MS=-5: give"},
        {"VORN_GUI_RUN_MS=10x", "VORN_GUI_RUN_MS=10x: give"},
        {"VORN_GUI_RUN_MS=99999999999", "VORN_GUI_RUN_MS=99999999999: give"},
        {"VORN_GUI_RUN_MS=10 VORN_GUI_SHOT=" + missing, "cannot write into " + missing.substr(0, missing.rfind('/'))},
        {"VORN_GUI_RUN_MS=10 VORN_GUI_SHOT=" + folder.string() + "/", "give the file to write the picture to"},
        // A folder that looks writable whose files cannot be made.
        {"VORN_GUI_RUN_MS=10 VORN_GUI_SHOT=/proc/shot.png", "/proc"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.settings);
        CommandResult run = RunCommand("env VORN_GUI=headless VORN_SESSION=" + (folder / "session").string() + " " +
                                       each.settings + " " + VORN_TEST_ROOT + "/APPS/VORNFRMS/HALVIK.EX2 2>&1");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.output.find(each.said), std::string::npos) << run.output;
    }
}

}  // namespace
