// Streams joined with cat, frame-rate changes and unusual rates, streams the
// decoder refuses, and damaged slices: what is timed, shown and concealed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "TestSupport.h"

namespace {

const Bytes& ipb() {
    static const Bytes stream = read_file(stream_path("ipb.m1v"));
    return stream;
}

// A player on time drops no B picture, whatever runs came before; a count
// started again at each run would find every later B picture late.
TEST(JoinedStreams, APlayerOnTimeDropsNothing) {
    struct Case {
        const char* name;
        Bytes stream;
    };
    const Case cases[] = {
        {"end code between", joined({ipb(), SEQUENCE_END_CODE, ipb()})},
        {"five end codes", joined({ipb(), SEQUENCE_END_CODE, ipb(), SEQUENCE_END_CODE, ipb(), SEQUENCE_END_CODE, ipb(),
                                   SEQUENCE_END_CODE, ipb(), SEQUENCE_END_CODE})},
        {"one run", joined({ipb(), ipb()})},
        {"size change with end code", read_file(stream_path("two_sizes.m1v"))},
        {"size change", read_file(stream_path("size_change.m1v"))},
    };
    for (const Case& c : cases) {
        const DecodeResult all = decode_stream(c.stream);
        const DecodeResult on_time = decode_on_time(c.stream);
        EXPECT_EQ(on_time.rc, MPEG_END_OF_STREAM) << c.name;
        EXPECT_EQ(on_time.pictures.size(), all.pictures.size()) << c.name;
        EXPECT_EQ(all.pictures.size(), picture_types(c.stream).size()) << c.name;
        for (size_t k = 1; k < all.pictures.size(); ++k)
            EXPECT_GE(all.pictures[k].time_ms, all.pictures[k - 1].time_ms) << c.name << " " << k;
    }
}

// Each sequence plays at its own rate from where the one before ended.
TEST(JoinedStreams, EachSequenceIsTimedAtItsOwnRate) {
    struct Case {
        int first_code;
        uint32_t first_per_second;
        int second_code;
        uint32_t second_per_second;
    };
    // The k-th presentation of a sequence follows the decoding of k + 1 of its pictures.
    auto time_at = [](size_t pictures, uint32_t per_second) { return static_cast<uint32_t>(pictures * 1000 / per_second); };
    const size_t n = picture_types(ipb()).size();
    for (const Case& c : {Case{6, 50, 3, 25}, Case{3, 25, 6, 50}, Case{5, 30, 11, 10}}) {
        const Bytes stream = joined({with_frame_rate_code(ipb(), c.first_code), SEQUENCE_END_CODE,
                                     with_frame_rate_code(ipb(), c.second_code)});
        const DecodeResult r = decode_stream(stream);
        ASSERT_EQ(r.pictures.size(), 2 * n) << c.first_code;
        const uint32_t first_ms = time_at(n, c.first_per_second);
        for (size_t k = 0; k < n; ++k) {
            EXPECT_EQ(r.pictures[k].time_ms, time_at(k + 1, c.first_per_second)) << k;
            EXPECT_EQ(r.pictures[n + k].time_ms, first_ms + time_at(k + 1, c.second_per_second)) << k;
        }
        EXPECT_EQ(decode_on_time(stream).pictures.size(), 2 * n) << c.first_code;
    }
}

// Codes 9 to 13 are the low rates encoders write with their unofficial
// table; 14 and 15 name none, and such pictures are not timed.
TEST(FrameRate, UnofficialCodesHaveTheirRates) {
    struct Case {
        int code;
        uint32_t per_second;
    };
    for (const Case& c : {Case{9, 15}, Case{10, 5}, Case{11, 10}, Case{12, 12}, Case{13, 15}, Case{14, 0}, Case{15, 0}}) {
        const DecodeResult r = decode_stream(with_frame_rate_code(ipb(), c.code));
        ASSERT_EQ(r.pictures.size(), picture_types(ipb()).size()) << c.code;
        for (size_t k = 0; k < r.pictures.size(); ++k)
            EXPECT_EQ(r.pictures[k].time_ms, c.per_second ? (k + 1) * 1000 / c.per_second : 0) << c.code << " " << k;
    }
}

// ipb() with an extension of this identifier right after its sequence header.
Bytes with_extension(int identifier) {
    Bytes stream = ipb();
    const size_t group = find_start_code(stream, 0xB8);
    const Bytes extension = {0, 0, 1, 0xB5, static_cast<uint8_t>(identifier << 4 | 4), 0x0A, 0x11, 0x22, 0x33, 0x44};
    stream.insert(stream.begin() + static_cast<long>(group), extension.begin(), extension.end());
    return stream;
}

// A sequence extension makes the stream MPEG-2, which is refused before a
// picture is shown; other extension data is passed over.
TEST(RefusedStreams, MpegTwoAndSizeZero) {
    struct Case {
        const char* name;
        Bytes stream;
        int rc;
        size_t pictures;
    };
    auto sized = [](uint32_t width, uint32_t height) {
        Bytes stream = ipb();
        const size_t at = find_start_code(stream, 0xB3) + 4;
        stream[at] = static_cast<uint8_t>(width >> 4);
        stream[at + 1] = static_cast<uint8_t>((width & 15) << 4 | height >> 8);
        stream[at + 2] = static_cast<uint8_t>(height);
        return stream;
    };
    const size_t all = picture_types(ipb()).size();
    const Case cases[] = {
        {"sequence extension", with_extension(1), MPEG_NOT_MPEG1, 0},
        {"MPEG-2 after MPEG-1", joined({ipb(), SEQUENCE_END_CODE, with_extension(1)}), MPEG_NOT_MPEG1, all},
        {"display extension", with_extension(2), MPEG_END_OF_STREAM, all},
        {"0x0", sized(0, 0), MPEG_BAD_SIZE, 0},
        {"176x0", sized(176, 0), MPEG_BAD_SIZE, 0},
        {"0x144", sized(0, 144), MPEG_BAD_SIZE, 0},
        {"176x144", sized(176, 144), MPEG_END_OF_STREAM, all},
    };
    for (const Case& c : cases) {
        const DecodeResult r = decode_stream(c.stream);
        EXPECT_EQ(r.rc, c.rc) << c.name;
        EXPECT_EQ(r.pictures.size(), c.pictures) << c.name;
    }
}

// How a slice is lost: its first macroblock address increment made
// invalid, or its start code zeroed, so that the slice before runs on into it.
enum class SliceDamage { INCREMENT, START_CODE };

// The stream with the slice of this row, in the picture of this number in
// decode order, damaged.
Bytes with_broken_slice(int picture, int row, SliceDamage damage) {
    Bytes stream = ipb();
    const size_t start = find_start_code(stream, 0x00, picture);
    size_t slice = start;
    while (!start_code_at(stream, slice, static_cast<uint8_t>(row))) ++slice;
    if (damage == SliceDamage::START_CODE) {
        std::fill(stream.begin() + static_cast<long>(slice), stream.begin() + static_cast<long>(slice) + 4, 0);
        return stream;
    }
    // 5 bits of quantiser scale, no extra information, then 11 zero bits.
    stream[slice + 4] &= 0xF8;
    stream[slice + 5] = 0;
    stream[slice + 6] &= 0x7F;
    return stream;
}

// Rows of 16 luminance lines of a 176 x 144 picture that differ.
std::vector<int> changed_rows(const Picture& a, const Picture& b) {
    std::vector<int> rows;
    for (int row = 0; row < 9; ++row) {
        const auto from = a.yuv.begin() + row * 16 * 176;
        if (!std::equal(from, from + 16 * 176, b.yuv.begin() + row * 16 * 176)) rows.push_back(row);
    }
    return rows;
}

// One damaged slice header costs its own slice; the slices before and after
// it in the picture are decoded as in the clean stream.
TEST(DamagedSlices, ABrokenSliceHeaderLosesOnlyItsSlice) {
    const DecodeResult clean = decode_stream(ipb());
    for (SliceDamage damage : {SliceDamage::INCREMENT, SliceDamage::START_CODE}) {
        for (int row : {1, 4, 9}) {
            const DecodeResult r = decode_stream(with_broken_slice(0, row, damage));
            ASSERT_EQ(r.pictures.size(), clean.pictures.size());
            EXPECT_EQ(changed_rows(r.pictures[0], clean.pictures[0]), std::vector<int>{row - 1})
                << row << " " << static_cast<int>(damage);
        }
    }
}

// A lost slice of a P picture is filled from the picture before it, still or
// moved as a neighbour is, whichever fits its edges, instead of keeping what
// its buffer held: within 45 dB of the clean picture, as ffmpeg's concealment
// gets here.
TEST(DamagedSlices, LostMacroblocksAreConcealedFromThePreviousReference) {
    const std::vector<int> types = picture_types(ipb());
    ASSERT_EQ(types[1], PICTURE_P);
    const DecodeResult clean = decode_stream(ipb());
    for (SliceDamage damage : {SliceDamage::INCREMENT, SliceDamage::START_CODE}) {
        for (int row : {1, 5, 9}) {
            // The first P picture comes after the two B pictures before it.
            const DecodeResult r = decode_stream(with_broken_slice(1, row, damage));
            ASSERT_EQ(r.pictures.size(), clean.pictures.size());
            EXPECT_EQ(changed_rows(r.pictures[3], clean.pictures[3]), std::vector<int>{row - 1}) << row;
            EXPECT_GT(psnr(r.pictures[3].yuv, clean.pictures[3].yuv), 45.0) << row << " " << static_cast<int>(damage);
        }
    }
}

}  // namespace
