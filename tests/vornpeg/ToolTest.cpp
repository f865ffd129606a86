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
    for (const char* name : {"odd_size.m1v", "two_sizes.m1v", "system.mpg"}) {
        std::string out = temp_dir() + "/" + name + ".yuv";
        ASSERT_EQ(run_program({TOOL, stream_path(name), out}), 0) << name;
        EXPECT_EQ(read_file(out), all_pictures(decode_stream(read_file(stream_path(name))))) << name;
    }
}

TEST(Mpeg1dec, Y4mHasItsHeaderAndOneFrameMarkerPerPicture) {
    std::string out = temp_dir() + "/ipb.y4m";
    ASSERT_EQ(run_program({TOOL, "--y4m", stream_path("ipb.m1v"), out}), 0);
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
    EXPECT_EQ(run_program({TOOL, "--y4m", stream_path("two_sizes.m1v"), out}), 1);
}

TEST(Mpeg1dec, BenchCountsPicturesAndBadInputFails) {
    std::string out = temp_dir() + "/bench.txt";
    ASSERT_EQ(run_program({TOOL, "--bench", stream_path("ipb.m1v")}, out), 0);
    Bytes text = read_file(out);
    EXPECT_EQ(std::string(text.begin(), text.end()).rfind("30 pictures in ", 0), 0u);
    std::string garbage = temp_dir() + "/garbage.bin";
    write_file(garbage, Bytes(3000, 0x55));
    EXPECT_EQ(run_program({TOOL, garbage, temp_dir() + "/garbage.yuv"}), 1);
    EXPECT_EQ(run_program({TOOL, temp_dir() + "/missing.m1v", temp_dir() + "/missing.yuv"}), 1);
    EXPECT_EQ(run_program({TOOL, "only-one-argument"}), 2);
}

TEST(Mpeg1dec, AFailedRunLeavesAnExistingOutputAsItWas) {
    std::string folder = temp_dir() + "/kept";
    mkdir(folder.c_str(), 0700);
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
        EXPECT_EQ(run_program(arguments), 1) << arguments[1];
        EXPECT_EQ(read_file(out), previous) << arguments[1];
    }
    ASSERT_EQ(run_program({TOOL, stream_path("ipb.m1v"), out}), 0);
    EXPECT_EQ(read_file(out), all_pictures(decode_stream(read_file(stream_path("ipb.m1v")))));
    // Nothing is left beside it, and a device is written, not replaced.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"OUT.yuv", "junk.m1v"}));
    ASSERT_EQ(run_program({TOOL, stream_path("ipb.m1v"), "/dev/null"}), 0);
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

}  // namespace
