// mpeg1dec: raw planar frames and YUV4MPEG2 in presentation order, the same
// pictures the library hands out, and its messages for bad input.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "TestSupport.h"

namespace {

const std::string TOOL = std::string(VORN_TOOL_DIR) + "/mpeg1dec";

Bytes all_pictures(const DecodeResult& r) {
    Bytes all;
    for (const Picture& p : r.pictures) all.insert(all.end(), p.yuv.begin(), p.yuv.end());
    return all;
}

TEST(Mpeg1dec, RawFramesAreThePresentedPicturesCroppedToTheirSize) {
    // 200 x 120: the buffers are 208 wide, the frames are not.
    TemporaryFolder folder("vornpeg-tool");
    for (const char* name : {"odd_size.m1v", "two_sizes.m1v", "system.mpg"}) {
        std::string out = folder.string() + "/" + name + ".yuv";
        ASSERT_EQ(RunProgram(TOOL, {stream_path(name), out}).exitCode, 0) << name;
        EXPECT_EQ(read_file(out), all_pictures(decode_stream(read_file(stream_path(name))))) << name;
    }
}

TEST(Mpeg1dec, Y4mHasItsHeaderAndOneFrameMarkerPerPicture) {
    TemporaryFolder folder("vornpeg-tool");
    std::string out = folder.string() + "/ipb.y4m";
    ASSERT_EQ(RunProgram(TOOL, {"--y4m", stream_path("ipb.m1v"), out}).exitCode, 0);
    Bytes y4m = read_file(out);
    const std::string header = "YUV4MPEG2 W176 H144 F25000:1000 Ip A1:1 C420jpeg\n";
    ASSERT_GT(y4m.size(), header.size());
    EXPECT_EQ(std::string(y4m.begin(), y4m.begin() + static_cast<long>(header.size())), header);
    DecodeResult r = decode_stream(read_file(stream_path("ipb.m1v")));
    Bytes expected(header.begin(), header.end());
    for (const Picture& p : r.pictures) {
        const std::string marker = "FRAME\n";
        expected.insert(expected.end(), marker.begin(), marker.end());
        expected.insert(expected.end(), p.yuv.begin(), p.yuv.end());
    }
    EXPECT_EQ(y4m, expected);
    // One size per file: a stream that changes size is refused in this form.
    EXPECT_EQ(RunProgram(TOOL, {"--y4m", stream_path("two_sizes.m1v"), out}).exitCode, 1);
}

// The rate of the first sequence header, unofficial low rates too; a code
// with no rate gives 25 per second.
TEST(Mpeg1dec, Y4mHeaderNamesTheStreamsFrameRate) {
    TemporaryFolder folder("vornpeg-tool");
    const std::string in = folder.string() + "/rate.m1v";
    const std::string out = folder.string() + "/rate.y4m";
    struct Case {
        int code;
        const char* rate;
    };
    for (const Case& c : {Case{1, "F24000:1001"}, Case{9, "F15000:1000"}, Case{10, "F5000:1000"}, Case{12, "F12000:1000"},
                          Case{14, "F25000:1000"}}) {
        write_file(in, with_frame_rate_code(read_file(stream_path("ipb.m1v")), c.code));
        ASSERT_EQ(RunProgram(TOOL, {"--y4m", in, out}).exitCode, 0) << c.code;
        const Bytes y4m = read_file(out);
        const std::string header(y4m.begin(), std::find(y4m.begin(), y4m.end(), '\n'));
        EXPECT_EQ(header, std::string("YUV4MPEG2 W176 H144 ") + c.rate + " Ip A1:1 C420jpeg") << c.code;
    }
}

// Streams it cannot decode end with the reason and exit code 1.
TEST(Mpeg1dec, RefusedStreamsSayWhy) {
    TemporaryFolder folder("vornpeg-tool");
    const std::string mpeg2 = folder.string() + "/two.m2v";
    ASSERT_EQ(RunProgram("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-frames:v",
                                    "3", "-c:v", "mpeg2video", mpeg2})
                  .exitCode,
              0);
    const std::string empty = folder.string() + "/empty.m1v";
    Bytes sized = read_file(stream_path("ipb.m1v"));
    const size_t at = find_start_code(sized, 0xB3) + 4;
    sized[at] = sized[at + 1] = sized[at + 2] = 0;
    write_file(empty, sized);
    struct Case {
        std::string in;
        const char* reason;
    };
    for (const Case& c : {Case{mpeg2, ": MPEG-2 video is not supported\n"},
                          Case{empty, ": a sequence header gives the picture a width or height of 0\n"}}) {
        CommandResult run = RunCommand("'" + TOOL + "' '" + c.in + "' '" + folder.string() + "/out.yuv' 2>&1");
        EXPECT_EQ(run.exitCode, 1) << c.in;
        EXPECT_EQ(run.output, "mpeg1dec: " + c.in + c.reason);
    }
}

TEST(Mpeg1dec, BenchCountsPicturesAndBadInputFails) {
    CommandResult bench = RunProgram(TOOL, {"--bench", stream_path("ipb.m1v")});
    ASSERT_EQ(bench.exitCode, 0);
    EXPECT_EQ(bench.output.rfind("30 pictures in ", 0), 0u);
    TemporaryFolder folder("vornpeg-tool");
    std::string garbage = folder.string() + "/garbage.bin";
    write_file(garbage, Bytes(3000, 0x55));
    EXPECT_EQ(RunProgram(TOOL, {garbage, folder.string() + "/garbage.yuv"}).exitCode, 1);
    EXPECT_EQ(RunProgram(TOOL, {folder.string() + "/missing.m1v", folder.string() + "/missing.yuv"}).exitCode, 1);
    EXPECT_EQ(RunProgram(TOOL, {"only-one-argument"}).exitCode, 2);
}

// VORN_SIMD forces each level the processor runs, all giving the plain
// path's frames; a value that names no level is refused before any work.
TEST(Mpeg1dec, VornSimdChoosesTheLevelAndRefusesAnUnknownOne) {
    TemporaryFolder folder("vornpeg-tool");
    const std::string out = folder.string() + "/ipb.yuv";
    Bytes portable;
    {
        const UsingSimd plain(SimdLevel::None);
        portable = all_pictures(decode_stream(read_file(stream_path("ipb.m1v"))));
    }
    for (SimdLevel level : SimdLevelsHere()) {
        const std::string setting = std::string("VORN_SIMD=") + simd_level_name(level);
        ChildProgram bench(TOOL, {"--bench", stream_path("ipb.m1v")}, {setting});
        const std::string said = bench.readAll(60);
        ASSERT_EQ(bench.waitForExit(60), 0) << setting;
        EXPECT_NE(said.find(std::string("(") + simd_level_name(level) + ")"), std::string::npos) << said;
        ChildProgram decode(TOOL, {stream_path("ipb.m1v"), out}, {setting});
        ASSERT_EQ(decode.waitForExit(60), 0) << setting;
        EXPECT_EQ(read_file(out), portable) << setting;
    }
    for (const char* wrong : {"VORN_SIMD=fast", "VORN_SIMD=AVX2", "VORN_SIMD=sse"}) {
        std::remove(out.c_str());
        ChildProgram refused(TOOL, {stream_path("ipb.m1v"), out}, {wrong});
        EXPECT_EQ(refused.waitForExit(60), 2) << wrong;
        EXPECT_FALSE(std::filesystem::exists(out)) << wrong;
    }
}

TEST(Mpeg1dec, AFailedRunLeavesAnExistingOutputAsItWas) {
    TemporaryFolder kept("vornpeg-kept");
    const std::string folder = kept.string();
    std::string out = folder + "/OUT.yuv";
    std::string junk = folder + "/junk.m1v";
    write_file(junk, Bytes(3000, 0x55));
    const Bytes previous = {'k', 'e', 'e', 'p'};
    const std::vector<std::vector<std::string>> failures = {
        {TOOL, junk, out},
        {TOOL, folder + "/missing.m1v", out},
        // Fails after writing pictures: the size changes half way.
        {TOOL, "--y4m", stream_path("two_sizes.m1v"), out},
    };
    for (const std::vector<std::string>& arguments : failures) {
        write_file(out, previous);
        EXPECT_EQ(RunProgram(arguments[0], {arguments.begin() + 1, arguments.end()}).exitCode, 1) << arguments[1];
        EXPECT_EQ(read_file(out), previous) << arguments[1];
    }
    ASSERT_EQ(RunProgram(TOOL, {stream_path("ipb.m1v"), out}).exitCode, 0);
    EXPECT_EQ(read_file(out), all_pictures(decode_stream(read_file(stream_path("ipb.m1v")))));
    // Nothing is left beside it, and a device is written, not replaced.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"OUT.yuv", "junk.m1v"}));
    ASSERT_EQ(RunProgram(TOOL, {stream_path("ipb.m1v"), "/dev/null"}).exitCode, 0);
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

}  // namespace
