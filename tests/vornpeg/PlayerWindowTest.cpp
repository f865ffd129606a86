// VORNPEG in a real `vorn screen` window on an X server: the sample video
// plays through, and the window, the shot and the reference decoder's last
// presented picture agree.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>


#include "../support/ChildProgram.h"
#include "FrameOutput.h"
#include "TestSupport.h"

namespace {

const std::string VORN = std::string(VORN_TOOL_DIR) + "/vorn";
const int W = 640, H = 480;

// A picture file as 8-bit RGB, through ImageMagick.
Bytes rgb_of(const std::string& picture) {
    // The raw file has no header, just three bytes per pixel in row order, so callers can index it
    // directly. A failed conversion yields an empty result, which cannot pass for a full picture.
    std::string raw = picture + ".rgb";
    if (RunProgram("convert", {picture, "-depth", "8", "rgb:" + raw}).exitCode != 0) return {};
    return read_file(raw);
}

TEST(PlayerWindow, SampleVideoPlaysInTheScreenWindow) {
    TemporaryFolder folder("vornpeg-window");
    std::string session = folder.string() + "/window-session";
    mkdir(session.c_str(), 0700);
    // Both variables must be set before the first child starts, since the window, the player and
    // the shot find the same session and screen size through the environment they inherit.
    setenv("VORN_SESSION", session.c_str(), 1);
    setenv("VORN_SCREEN", "640x480x16", 1);

    // Ended with the test, whichever way it ends.
    ChildProgram screen(VORN, {"screen"});
    ASSERT_TRUE(screen.started());
    std::string window;
    WaitUntil([&] {
        CommandResult search = RunProgram("xdotool", {"search", "--onlyvisible", "--name", "^vorn screen$"}, 30);
        // The search may print several ids, one per line; the first is kept. A failed search
        // leaves the string empty, so polling goes on.
        window = search.exitCode == 0 ? search.output.substr(0, search.output.find('\n')) : "";
        return !window.empty();
    });
    ASSERT_FALSE(window.empty()) << "no window named \"vorn screen\"";

    ASSERT_EQ(RunProgram(VORN, {"run", "/APPS/VORNPEG.EX2", "/APPS/SAMPLE.MPG"}).exitCode, 0);
    std::string shot = folder.string() + "/shot.png";
    ASSERT_EQ(RunProgram(VORN, {"shot", shot}).exitCode, 0);
    Bytes shot_rgb = rgb_of(shot);
    // 640 * 480 * 3 = 921600 bytes. This also stops the test on an empty conversion, before the
    // pixel loop below indexes the shot.
    ASSERT_EQ(shot_rgb.size(), static_cast<size_t>(W * H * 3));

    // The window catches up with the frame buffer on its own time.
    std::string capture = folder.string() + "/window.png";
    Bytes window_rgb;
    WaitUntil([&] {
        // If a capture fails, the previous one stays in place and the comparison simply runs
        // again.
        if (RunProgram("import", {"-window", window, "png:" + capture}).exitCode == 0) window_rgb = rgb_of(capture);
        return window_rgb == shot_rgb;
    }, 30);
    EXPECT_EQ(window_rgb, shot_rgb) << "the window never showed the frame buffer; last capture in " << capture;
    screen.signal(SIGTERM);
    EXPECT_EQ(screen.waitForExit(), 0);

    // The last presented picture is the reference decoder's last.
    std::string ref = folder.string() + "/sample.yuv";
    ASSERT_EQ(RunProgram("ffmpeg", {"-v", "error", "-y", "-i", std::string(VORN_TEST_ROOT) + "/APPS/SAMPLE.MPG", "-map",
                                    "0:v:0", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p", ref})
                  .exitCode,
              0);
    Bytes all = read_file(ref);
    const int w = 320, h = 240;
    // One yuv420p picture is a full luminance plane and two quarter-size chrominance planes: 76800
    // + 2 * 19200 = 115200 bytes. The last picture starts that far before the end.
    const size_t frame = w * h * 3 / 2;
    ASSERT_GE(all.size(), frame);
    const uint8_t* last = all.data() + all.size() - frame;
    uint8_t clamp[CLAMP_TABLE_SIZE];
    build_clamp_table(clamp);
    const int x0 = (W - w) / 2, y0 = (H - h) / 2;
    int far = 0;
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            // Cb starts at w * h = 76800 and Cr at w * h * 5 / 4 = 96000. Halving i and j gives
            // each 2 x 2 pixel group one chrominance sample.
            uint16_t want = rgb565_pixel(last[i * w + j], last[w * h + (i / 2) * (w / 2) + j / 2],
                                         last[w * h * 5 / 4 + (i / 2) * (w / 2) + j / 2], clamp);
            const uint8_t* got = &shot_rgb[(static_cast<size_t>(y0 + i) * W + x0 + j) * 3];
            // The shot's 8-bit channels are cut back to 5, 6 and 5 bits before comparing. A pixel
            // counts once, however many channels differ by more than one step.
            far += std::abs((want >> 11) - (got[0] >> 3)) > 1 || std::abs(((want >> 5) & 63) - (got[1] >> 2)) > 1 ||
                   std::abs((want & 31) - (got[2] >> 3)) > 1;
        }
    EXPECT_LT(far, w * h / 100) << "the shot does not show the video's last picture";
    const uint8_t* corner = &shot_rgb[0];
    EXPECT_EQ(corner[0] | corner[1] | corner[2], 0) << "outside the centred picture the screen stays black";
}

}  // namespace
