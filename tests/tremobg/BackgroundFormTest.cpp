// The background's window, driven headless: its geometry, and that each
// loop turn shows the next frame exactly as the renderer makes it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../support/ChildProcess.h"
#include "BackgroundForm.h"
#include "Boards.h"
#include "Headless.h"

namespace {

using System::Pointer;
namespace Headless = System::Vorn::Forms::Headless;

void ResetScenes() {
    sceneIndex = 1;
    sceneCountdown = 301;
    firstFrame = true;
}

// Frame `count` of a fresh start, rendered without the window.
std::vector<uint32_t> ExpectedFrame(int count) {
    ResetScenes();
    clearBoards();
    setupScene(1);
    std::vector<uint32_t> pixels(CANVAS_SIZE * CANVAS_SIZE);
    for (int i = 0; i < count; i++) stepFrame(reinterpret_cast<uint8_t*>(pixels.data()));
    return pixels;
}

std::vector<uint32_t> Shown(Pointer<System::Vorn::Forms::Control> control) {
    Pointer<System::Drawing::Bitmap> shot = Headless::Capture(control);
    const unsigned int* pixels = shot->get_Pixels();
    return std::vector<uint32_t>(pixels, pixels + shot->get_Width() * shot->get_Height());
}

TEST(BackgroundForm, OpensA256SquareWindowWithSceneOne) {
    ResetScenes();
    Pointer<BackgroundForm> form = BackgroundForm::Open();
    EXPECT_TRUE(form->get_Visible());
    EXPECT_EQ(form->get_Location(), System::Drawing::Point(128, 128));
    EXPECT_EQ(form->get_ClientSize(), System::Drawing::Size(256, 256));
    EXPECT_EQ(form->canvas->get_Bounds(), System::Drawing::Rectangle(0, 0, 256, 256));
    ASSERT_EQ(form->get_Controls()->count, 1);
    EXPECT_TRUE(form->get_Controls()->get_Item(0) == form->canvas);
    EXPECT_EQ(boardCount, 25);
    EXPECT_EQ(speedY, 512) << "scene 1 is set up before the first frame";
    EXPECT_TRUE(form->canvas->ToString() == System::String("System.Vorn.Forms.Control"));
    form->Dispose();
}

// Frames painted since the start, read from the scene timing (scene 1).
int FramesPainted() { return firstFrame ? 0 : 302 - sceneCountdown; }

// A frame is a paint of the canvas: the loop's refresh makes one, and the
// window's first repaint after Show makes one more.
TEST(BackgroundForm, EveryLoopTurnShowsTheLatestFrame) {
    ResetScenes();
    Pointer<BackgroundForm> form = BackgroundForm::Open();
    std::vector<int> painted;
    std::vector<std::vector<uint32_t>> canvasShots;
    std::vector<std::vector<uint32_t>> windowShots;
    for (int turn = 0; turn < 4; turn++) {
        form->RunFrame();
        painted.push_back(FramesPainted());
        canvasShots.push_back(Shown(form->canvas));
        windowShots.push_back(Shown(form));
    }
    Headless::CloseWindow(form);
    EXPECT_FALSE(form->get_Visible()) << "a closed window must end the loop";
    form->Dispose();

    ASSERT_GE(painted[0], 1);
    for (size_t turn = 1; turn < painted.size(); turn++)
        EXPECT_EQ(painted[turn], painted[turn - 1] + 1) << "turn " << turn << " did not paint exactly one frame";
    for (size_t turn = 0; turn < painted.size(); turn++) {
        std::vector<uint32_t> expected = ExpectedFrame(painted[turn]);
        EXPECT_TRUE(canvasShots[turn] == expected) << "turn " << turn << ": the canvas differs from frame " << painted[turn];
        EXPECT_TRUE(windowShots[turn] == expected) << "turn " << turn << ": the window does not show the canvas as it is";
    }
    EXPECT_FALSE(canvasShots[0] == canvasShots[1]) << "the boards did not move";
}

TEST(BackgroundForm, ACanvasWithoutBackBufferIsANullReference) {
    ChildResult result = RunInChild([] {
        Pointer<BoardCanvas> canvas(new BoardCanvas());
        canvas->set_Size(0, 0);
        canvas->OnPaint();
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, "ERROR: [Pointer] null reference exception\n");
}

}  // namespace
