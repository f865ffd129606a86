// The player's colour conversion and placement, and VORNPEG itself run in a
// session of the test's own against its shared frame buffer.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <fstream>

#include "../support/SmallDisk.h"
#include "../support/UnwrittenPipe.h"
#include "FrameOutput.h"
#include "TestSupport.h"

namespace {

struct Clamp {
    uint8_t table[CLAMP_TABLE_SIZE];
    Clamp() { build_clamp_table(table); }
};

TEST(PlayerColour, KnownSamplesGiveTheirRgb565Pixels) {
    Clamp clamp;
    struct Case {
        int y, cb, cr;
        uint16_t pixel;
    };
    for (const Case& c : {Case{210, 16, 146, 0xEF41}, Case{81, 90, 240, 0xE861}, Case{16, 128, 128, 0x1082},
                          Case{128, 128, 128, 0x8410}, Case{255, 255, 255, 0xFBDF}, Case{0, 0, 0, 0x0420}})
        EXPECT_EQ(rgb565_pixel(c.y, c.cb, c.cr, clamp.table), c.pixel) << c.y << " " << c.cb << " " << c.cr;
}

// A frame of one colour per plane, w x h, in buffers of whole macroblocks.
struct SolidFrame {
    Bytes y, cb, cr;
    MpegFrame frame{};
    SolidFrame(int w, int h, uint8_t luma, uint8_t blue, uint8_t red) {
        int mbw = (w + 15) / 16, mbh = (h + 15) / 16;
        y.assign(static_cast<size_t>(mbw) * 16 * mbh * 16, luma);
        cb.assign(static_cast<size_t>(mbw) * 8 * mbh * 8, blue);
        cr.assign(cb.size(), red);
        frame = MpegFrame{w, h, y.data(), cb.data(), cr.data(), mbw * 16, mbw * 8, 0};
    }
};

struct Screen16 {
    std::vector<uint16_t> pixels;
    ScreenView view;
    Screen16(int w, int h, int bpp = 16) : pixels(static_cast<size_t>(w) * h, 0xDEAD), view{pixels.data(), bpp, w, h} {}
    uint16_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * view.width + x]; }
};

TEST(PlayerPlacement, SmallerPictureIsCentred) {
    Clamp clamp;
    Screen16 screen(640, 480);
    SolidFrame f(352, 240, 128, 128, 128);
    draw_frame(screen.view, f.frame, clamp.table);
    EXPECT_EQ(screen.at(143, 120), 0xDEAD);
    EXPECT_EQ(screen.at(144, 119), 0xDEAD);
    EXPECT_EQ(screen.at(144, 120), 0x8410);
    EXPECT_EQ(screen.at(144 + 351, 120 + 239), 0x8410);
    EXPECT_EQ(screen.at(144 + 352, 120 + 239), 0xDEAD);
    EXPECT_EQ(screen.at(144 + 351, 120 + 240), 0xDEAD);
}

TEST(PlayerPlacement, LargerPictureFillsTheScreenWithItsTopLeft) {
    Clamp clamp;
    Screen16 screen(64, 48);
    SolidFrame f(100, 70, 128, 128, 128);
    f.y[0] = 16;  // the picture's top-left pixel lands at (0, 0)
    draw_frame(screen.view, f.frame, clamp.table);
    EXPECT_EQ(screen.at(0, 0), rgb565_pixel(16, 128, 128, clamp.table));
    EXPECT_EQ(screen.at(63, 47), 0x8410);
}

TEST(PlayerPlacement, ChromaIsSharedByTwoByTwoPixels) {
    Clamp clamp;
    Screen16 screen(4, 4);
    SolidFrame f(4, 4, 128, 128, 128);
    f.cb[1] = 16;  // chroma column 1 covers pixel columns 2 and 3
    draw_frame(screen.view, f.frame, clamp.table);
    EXPECT_EQ(screen.at(1, 1), 0x8410);
    EXPECT_EQ(screen.at(2, 1), rgb565_pixel(128, 16, 128, clamp.table));
    EXPECT_EQ(screen.at(3, 0), rgb565_pixel(128, 16, 128, clamp.table));
    EXPECT_EQ(screen.at(3, 2), 0x8410);
}

TEST(PlayerPlacement, OtherDepthsDrawNothing) {
    Clamp clamp;
    SolidFrame f(8, 8, 128, 128, 128);
    for (int bpp : {8, 24, 32}) {
        Screen16 screen(8, 8, bpp);
        draw_frame(screen.view, f.frame, clamp.table);
        EXPECT_EQ(screen.at(0, 0), 0xDEAD) << bpp;
    }
}

// ---- the program -----------------------------------------------------------

const std::string PLAYER = std::string(VORN_TEST_ROOT) + "/APPS/VORNPEG.EX2";

// A private session and disk for the player: the screen is the session's
// file "screen", one page of header, then the pixels.
struct PlayerSession {
    TemporaryFolder folder{"vornpeg-player"};
    std::string session = folder.string() + "/session";
    std::string root = folder.string() + "/root";
    PlayerSession() {
        mkdir(session.c_str(), 0700);
        mkdir(root.c_str(), 0700);
        write_file(root + "/" VORN_ROOT_MARKER, {});
        setenv("VORN_SESSION", session.c_str(), 1);
        setenv("VORN_ROOT", root.c_str(), 1);
        setenv("VORN_SCREEN", "640x480x16", 1);
    }
    int play(const std::vector<std::string>& arguments, std::string* output) {
        CommandResult run = RunProgram(PLAYER, arguments);
        *output = run.output;
        return run.exitCode;
    }
    std::vector<uint16_t> screen() {
        Bytes file = read_file(session + "/screen");
        std::vector<uint16_t> pixels(640 * 480);
        if (file.size() >= 4096 + pixels.size() * 2) std::memcpy(pixels.data(), file.data() + 4096, pixels.size() * 2);
        return pixels;
    }
};

PlayerSession& player_session() {
    static PlayerSession s;
    return s;
}

TEST(Player, FailuresPrintTheirMessageAndReturnMinusOne) {
    PlayerSession& s = player_session();
    write_file(s.root + "/EMPTY.MPG", {});
    struct Case {
        std::vector<std::string> arguments;
        const char* output;
    };
    for (const Case& c : {Case{{}, "usage: VORNPEG.EX2 [filename.mpg]\n"},
                          Case{{"/NONE.MPG"}, "loading /NONE.MPG...\nfile read error\n"},
                          Case{{"/EMPTY.MPG"}, "loading /EMPTY.MPG...\nfile read error\n"}}) {
        std::string output;
        EXPECT_EQ(s.play(c.arguments, &output), 255);
        EXPECT_EQ(output, c.output);
    }
}

TEST(Player, ANamedPipeIsAFileReadErrorAtOnce) {
    PlayerSession& s = player_session();
    UnwrittenPipe pipe(s.root + "/PIPE.MPG");
    ASSERT_TRUE(pipe.Made());
    std::string output;
    int rc = 0;
    EXPECT_TRUE(pipe.ReturnsByItself([&] { rc = s.play({"/PIPE.MPG"}, &output); }));
    EXPECT_EQ(rc, 255);
    EXPECT_EQ(output, "loading /PIPE.MPG...\nfile read error\n");
}

TEST(Player, DamagedFileEndsQuietlyWithZero) {
    PlayerSession& s = player_session();
    Bytes garbage(5000);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 37 + 11);
    write_file(s.root + "/GARBAGE.MPG", garbage);
    std::string output;
    EXPECT_EQ(s.play({"/GARBAGE.MPG"}, &output), 0);
    EXPECT_EQ(output, "loading /GARBAGE.MPG...\n");
}

// An MPEG-2 file is refused with its reason, as a file that cannot be read.
TEST(Player, MpegTwoIsRefused) {
    PlayerSession& s = player_session();
    ASSERT_EQ(RunProgram("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-frames:v",
                                    "3", "-c:v", "mpeg2video", "-f", "mpeg2video", s.root + "/TWO.MPG"})
                  .exitCode,
              0);
    std::string output;
    EXPECT_EQ(s.play({"/TWO.MPG"}, &output), 255);
    EXPECT_EQ(output, "loading /TWO.MPG...\nMPEG-2 video is not supported\n");
}

double ChildrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The player holds each picture until its time while asleep: a clip of
// 1.2 s takes at least its playing time and little processor time in it
// (a busy wait takes all of it).
TEST(Player, WaitingForPicturesCostsNoProcessorTime) {
    PlayerSession& s = player_session();
    write_file(s.root + "/TIMED.MPG", read_file(stream_path("ipb.m1v")));
    const double cpu_before = ChildrenCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::string output;
    ASSERT_EQ(s.play({"/TIMED.MPG"}, &output), 0) << output;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = ChildrenCpuSeconds() - cpu_before;
    // 30 pictures at 25 per second, the first shown at once.
    EXPECT_GE(wall, 1.16);
    EXPECT_LT(cpu, 0.3 * wall) << "cpu " << cpu << " s in " << wall << " s";
}

// A short clip with no frame rate in any sequence header: every picture is
// due at once.
void writeClipDueAtOnce(const std::string& path) {
    Bytes stream = read_file(stream_path("ipb.m1v"));
    for (size_t i = 0; i + 8 <= stream.size(); ++i)
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && stream[i + 3] == 0xB3) stream[i + 7] &= 0xF0;
    write_file(path, stream);
}

// A session folder too full for the screen: the player cannot get one and
// plays through without drawing, as on a screen of another depth.
TEST(Player, FullSessionFolderEndsQuietlyWithZero) {
    SmallDisk disk(128 * 1024);  // less than the picture drawn on a 640x480x16 screen
    if (!disk.usable()) GTEST_SKIP() << disk.whyNot;
    PlayerSession& s = player_session();
    writeClipDueAtOnce(s.root + "/CLIP.MPG");
    setenv("VORN_SESSION", disk.path.c_str(), 1);
    std::string output;
    int code = s.play({"/CLIP.MPG"}, &output);
    setenv("VORN_SESSION", s.session.c_str(), 1);
    EXPECT_EQ(code, 0) << "-1: the player crashed";
    EXPECT_EQ(output, "loading /CLIP.MPG...\n");
}

// The last presented picture stays on the screen, centred, and matches the
// reference decoder's picture converted by the same formula.
TEST(Player, LastPresentedPictureStaysOnTheScreen) {
    PlayerSession& s = player_session();
    writeClipDueAtOnce(s.root + "/CLIP.MPG");
    std::string output;
    ASSERT_EQ(s.play({"/CLIP.MPG"}, &output), 0) << output;

    std::string ref = s.folder.string() + "/clip.yuv";
    ASSERT_EQ(RunProgram("ffmpeg", {"-v", "error", "-y", "-i", s.root + "/CLIP.MPG", "-fps_mode", "passthrough", "-f",
                                    "rawvideo", "-pix_fmt", "yuv420p", ref})
                  .exitCode,
              0);
    Bytes all = read_file(ref);
    const int w = 176, h = 144;
    const size_t frame = w * h * 3 / 2;
    ASSERT_GE(all.size(), frame);
    const uint8_t* last = all.data() + all.size() - frame;

    Clamp clamp;
    std::vector<uint16_t> pixels = s.screen();
    const int x0 = (640 - w) / 2, y0 = (480 - h) / 2;
    EXPECT_EQ(pixels[static_cast<size_t>(y0 - 1) * 640 + x0], 0);
    int far = 0;
    for (int i = 0; i < h; ++i) {
        for (int j = 0; j < w; ++j) {
            uint16_t want = rgb565_pixel(last[i * w + j], last[w * h + (i / 2) * (w / 2) + j / 2],
                                         last[w * h * 5 / 4 + (i / 2) * (w / 2) + j / 2], clamp.table);
            uint16_t got = pixels[static_cast<size_t>(y0 + i) * 640 + x0 + j];
            int dr = abs((want >> 11) - (got >> 11)), dg = abs(((want >> 5) & 63) - ((got >> 5) & 63)),
                db = abs((want & 31) - (got & 31));
            far += dr > 1 || dg > 1 || db > 1;
        }
    }
    EXPECT_LT(far, w * h / 100) << "pixels off by more than one step in some channel";
}

}  // namespace
