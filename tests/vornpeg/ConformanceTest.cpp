// Every presented picture of our test streams against the reference
// decoder's pictures of the same stream, by PSNR.
#include <gtest/gtest.h>

#include <cstdio>

#include "TestSupport.h"

namespace {

// Decodes whole test streams and compares the result in two ways: with ffmpeg's pictures by PSNR,
// and between the SIMD levels byte for byte. For the first, the stream is cut into sequences that
// ffmpeg decodes one by one, and their pictures are joined in order to line up with the single run
// of our decoder. Both tests run once for each stream listed at the end.
const double MIN_PSNR = 45.0;

// A width and height of 0 mean that no sequence header was found in the bytes.
struct Sequence {
    Bytes bytes;
    int width = 0;
    int height = 0;
};

// The length is tested first, so any i may be passed, also near the end of the bytes.
bool code_at(const Bytes& b, size_t i, uint8_t code) {
    return i + 4 <= b.size() && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == code;
}

// The sequences of a stream as the decoder runs them: a sequence ends after a
// sequence end code, or before a sequence header that needs other buffers.
std::vector<Sequence> split_sequences(const Bytes& stream) {
    std::vector<Sequence> parts;
    size_t begin = 0;
    // The size of the running sequence in macroblocks; -1 means that none is open, so the next
    // header starts one without a cut.
    int mb_w = -1, mb_h = -1;
    // Ends the current part before stop and starts the next one there. An empty part is not
    // stored, so a cut at the very start adds nothing.
    auto cut = [&](size_t stop) {
        if (stop > begin) parts.push_back({Bytes(stream.begin() + static_cast<long>(begin), stream.begin() + static_cast<long>(stop)), 0, 0});
        begin = stop;
    };
    // Seven bytes are the start code and the three that hold the size. An end code in the last
    // four bytes is therefore not met here, but the cut after the loop keeps it with its sequence.
    for (size_t i = 0; i + 7 <= stream.size(); ++i) {
        if (code_at(stream, i, 0xB7)) {
            // The four bytes of the end code stay in the part that they close.
            cut(i + 4);
            mb_w = mb_h = -1;
        } else if (code_at(stream, i, 0xB3)) {
            // Width and height are 12 bits each, packed in three bytes: 16 01 20 in hex gives
            // 0x160 = 352 and 0x120 = 288.
            int w = (stream[i + 4] << 4) | (stream[i + 5] >> 4);
            int h = ((stream[i + 5] & 0xF) << 8) | stream[i + 6];
            // Sizes are compared in whole macroblocks: 352 and 350 both round up to 22, so such a
            // change makes no cut, while 368 gives 23 and does.
            if (mb_w >= 0 && ((w + 15) / 16 != mb_w || (h + 15) / 16 != mb_h)) cut(i);
            mb_w = (w + 15) / 16;
            mb_h = (h + 15) / 16;
        }
    }
    cut(stream.size());
    // The first header in a part gives its size. Later ones do not count.
    for (Sequence& s : parts) {
        const Bytes& b = s.bytes;
        for (size_t i = 0; i + 7 <= b.size(); ++i) {
            if (code_at(b, i, 0xB3)) {
                s.width = (b[i + 4] << 4) | (b[i + 5] >> 4);
                s.height = ((b[i + 5] & 0xF) << 8) | b[i + 6];
                break;
            }
        }
    }
    // A trailing piece without pictures (a lone end code) is no sequence.
    while (!parts.empty() && parts.back().width == 0) parts.pop_back();
    return parts;
}

// One full luminance plane and two chrominance planes of half size, rounded up: 33 x 17 takes 561
// + 2 * 17 * 9 = 867 bytes.
size_t frame_bytes(int w, int h) {
    return static_cast<size_t>(w) * h + 2 * static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2);
}

// The reference decoder's pictures of one sequence, in presentation order.
std::vector<Bytes> reference_pictures(const Sequence& s, const std::string& name, int index) {
    TemporaryFolder folder("vornpeg-test");
    std::string in = folder.string() + "/" + name + "." + std::to_string(index) + ".in";
    std::string out = folder.string() + "/" + name + "." + std::to_string(index) + ".yuv";
    write_file(in, s.bytes);
    // With passthrough, ffmpeg neither repeats nor drops pictures to hold a frame rate, so their
    // number can be compared. The raw output carries no sizes, which is why it is cut up below by
    // the size from the header.
    bool ok = 0 == RunProgram("ffmpeg", {"-v", "error", "-y", "-i", in, "-map", "0:v:0", "-fps_mode", "passthrough", "-f",
                                         "rawvideo", "-pix_fmt", "yuv420p", out})
                       .exitCode;
    EXPECT_TRUE(ok) << "ffmpeg could not decode " << in << "; is ffmpeg installed (see .ci/packages.txt)?";
    Bytes all = read_file(out);
    size_t size = frame_bytes(s.width, s.height);
    std::vector<Bytes> pictures;
    // A size of 0 would never move off forward, hence the first test. An incomplete picture at the
    // end is left out.
    for (size_t off = 0; size > 0 && off + size <= all.size(); off += size)
        pictures.emplace_back(all.begin() + static_cast<long>(off), all.begin() + static_cast<long>(off + size));
    return pictures;
}

// The number of sequences is what split_sequences must find, so a wrong cut shows before any
// picture is compared.
struct StreamCase {
    const char* file;
    size_t sequences;
};

class Conformance : public testing::TestWithParam<StreamCase> {};

TEST_P(Conformance, PresentedPicturesMatchTheReferenceDecoder) {
    const StreamCase& c = GetParam();
    Bytes stream = read_file(stream_path(c.file));
    ASSERT_FALSE(stream.empty()) << "missing test stream " << c.file << "; make it with tests/vornpeg/make_streams.sh";
    DecodeResult ours = decode_stream(stream);
    EXPECT_EQ(ours.rc, MPEG_END_OF_STREAM);

    std::vector<Sequence> sequences = split_sequences(stream);
    ASSERT_EQ(sequences.size(), c.sequences);
    // Kept in step with sizes: entry k of both belongs to presented picture k, counted across all
    // sequences.
    std::vector<Bytes> expected;
    std::vector<std::pair<int, int>> sizes;
    for (size_t i = 0; i < sequences.size(); ++i) {
        std::vector<Bytes> ref = reference_pictures(sequences[i], c.file, static_cast<int>(i));
        // A sequence for which ffmpeg gave no picture stops the test here.
        ASSERT_GE(ref.size(), 1u);
        for (size_t k = 0; k < ref.size(); ++k) {
            expected.push_back(ref[k]);
            sizes.emplace_back(sequences[i].width, sequences[i].height);
        }
    }
    ASSERT_EQ(ours.pictures.size(), expected.size());
    double worst = 99;
    for (size_t k = 0; k < expected.size(); ++k) {
        const Picture& p = ours.pictures[k];
        // The sizes must agree before psnr compares the planes. This ends the test, while a low
        // PSNR below only marks it failed, so that the remaining pictures are still measured.
        ASSERT_EQ(p.width, sizes[k].first) << "picture " << k;
        ASSERT_EQ(p.height, sizes[k].second) << "picture " << k;
        double db = psnr(p.yuv, expected[k]);
        EXPECT_GE(db, MIN_PSNR) << "picture " << k << " of " << c.file;
        worst = std::min(worst, db);
    }
    std::printf("%s: %zu pictures, lowest PSNR %.2f dB\n", c.file, expected.size(), worst);
}

// Every SIMD level presents the plain path's pictures, byte for byte.
TEST_P(Conformance, EveryLevelPresentsThePortablePathsPictures) {
    const StreamCase& c = GetParam();
    const Bytes stream = read_file(stream_path(c.file));
    ASSERT_FALSE(stream.empty()) << "missing test stream " << c.file;
    DecodeResult portable;
    for (SimdLevel level : SimdLevelsHere()) {
        const UsingSimd using_level(level);
        DecodeResult ours = decode_stream(stream);
        // The result of this level is what the others are held against, so SimdLevelsHere() has to
        // list it first.
        if (level == SimdLevel::None) {
            portable = std::move(ours);
            continue;
        }
        EXPECT_EQ(ours.rc, portable.rc) << simd_level_name(level);
        ASSERT_EQ(ours.pictures.size(), portable.pictures.size()) << simd_level_name(level);
        for (size_t k = 0; k < ours.pictures.size(); ++k)
            ASSERT_TRUE(ours.pictures[k].yuv == portable.pictures[k].yuv)
                << "picture " << k << " of " << c.file << " differs at " << simd_level_name(level);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, Conformance,
                         testing::Values(StreamCase{"ipb.m1v", 1}, StreamCase{"odd_size.m1v", 1},
                                         StreamCase{"p_coarse.m1v", 1}, StreamCase{"fine.m1v", 1},
                                         StreamCase{"matrices.m1v", 1}, StreamCase{"fast_motion.m1v", 1},
                                         StreamCase{"system.mpg", 1}, StreamCase{"two_sizes.m1v", 2},
                                         StreamCase{"size_change.m1v", 2}, StreamCase{"padding_motion.m1v", 1},
                                         StreamCase{"small_packets.mpg", 1}, StreamCase{"vcd.mpg", 1},
                                         StreamCase{"end_code_then_more.mpg", 1},
                                         StreamCase{"single.m1v", 1}, StreamCase{"open_gop.m1v", 1},
                                         StreamCase{"large.m1v", 1}),
                         [](const testing::TestParamInfo<StreamCase>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so ipb.m1v becomes ipb_m1v. Names must also be unique, so
                             // two files may not differ in punctuation alone.
                             std::string name = info.param.file;
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
