// Block input, end-of-data padding, stream detection, the system-stream
// packet parser and the bit reader.
#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

void expect_end_codes_from(const MpegDecoder* d, int from) {
    for (int i = from; i < MPEG_BLOCK_SIZE; i += 4) {
        ASSERT_EQ(d->buffer[i], 0x00) << i;
        ASSERT_EQ(d->buffer[i + 1], 0x00) << i;
        ASSERT_EQ(d->buffer[i + 2], 0x01) << i;
        ASSERT_EQ(d->buffer[i + 3], 0xB7) << i;
    }
}

TEST(Refill, ShortInputIsPaddedWithZerosThenSequenceEndCodes) {
    for (size_t size : {size_t{101}, size_t{100}}) {
        Bytes data;
        data.insert(data.end(), size, 0xAA);
        MemoryInput in(&data);
        DecoderPtr d = reader_over(&in);
        EXPECT_EQ(in.read_sizes, std::vector<uint32_t>{static_cast<uint32_t>(size)});
        EXPECT_EQ(d->next, 0);
        EXPECT_EQ(d->buffer[size - 1], 0xAA);
        size_t aligned = (size + 3) / 4 * 4;
        for (size_t i = size; i < aligned; ++i) EXPECT_EQ(d->buffer[i], 0) << i;
        expect_end_codes_from(d.get(), static_cast<int>(aligned));
    }
}

TEST(Refill, WholeBlockThenAnEmptyReadGivesABlockOfEndCodes) {
    Bytes data(2048, 0xAA);
    MemoryInput in(&data);
    DecoderPtr d = reader_over(&in);
    EXPECT_EQ(d->buffer[2047], 0xAA);
    d->next = MPEG_BLOCK_SIZE;
    refill(d.get());
    EXPECT_EQ(in.read_sizes, (std::vector<uint32_t>{2048, 0}));
    EXPECT_EQ(d->next, 0);
    expect_end_codes_from(d.get(), 0);
}

Bytes with_code_at(size_t offset, uint8_t code, size_t size = 2048) {
    Bytes b(size, 0);
    b[offset + 2] = 1;
    b[offset + 3] = code;
    return b;
}

TEST(StreamType, FirstKnownStartCodeOfTheFirstBlockDecides) {
    struct Case {
        Bytes data;
        int rc;
        int system;
    };
    Bytes sequence_then_pack = with_code_at(10, 0xB3);
    sequence_then_pack[102] = 1;
    sequence_then_pack[103] = 0xBA;
    Bytes late = with_code_at(3000, 0xB3, 4000);
    for (const Case& c : {Case{with_code_at(10, 0xB3), 0, 0}, Case{with_code_at(0, 0xBA), 0, 1},
                          Case{with_code_at(500, 0xE0), 0, 1}, Case{sequence_then_pack, 0, 0}, Case{late, -5, 0},
                          Case{Bytes{}, -5, 0}}) {
        MemoryInput in(&c.data);
        DecoderPtr d = reader_over(&in);
        EXPECT_EQ(detect_stream_type(d.get()), c.rc);
        EXPECT_EQ(d->system_stream, c.system);
        EXPECT_EQ(d->next, 0);
    }
}

// ---- system streams --------------------------------------------------------

// Writes packs of exactly 2048 bytes and remembers the video payload.
struct SystemStreamBuilder {
    Bytes out;
    Bytes video;
    void pack_header() {
        const uint8_t header[12] = {0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0, 1};
        out.insert(out.end(), header, header + 12);
    }
    void packet(uint8_t id, const Bytes& header, const Bytes& payload) {
        size_t length = header.size() + payload.size();
        const uint8_t start[6] = {0, 0, 1, id, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
        out.insert(out.end(), start, start + 6);
        out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), payload.begin(), payload.end());
        if (id == 0xE0) video.insert(video.end(), payload.begin(), payload.end());
    }
    Bytes payload(size_t n, uint8_t seed) {
        Bytes p(n);
        for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(seed + i * 7);
        return p;
    }
    // A pack of 2048 bytes whose video packet fills it.
    void first_pack() {
        pack_header();
        packet(0xE0, {0x0F}, payload(2048 - 12 - 7, 0x10));
    }
    void end_code() { out.insert(out.end(), {0, 0, 1, 0xB9}); }
};

// The bytes of the video packets and nothing else reach the bit reader,
// then the end of the stream.
void expect_only_video(const SystemStreamBuilder& s) {
    MemoryInput in(&s.out);
    DecoderPtr d = reader_over(&in);
    ASSERT_EQ(detect_stream_type(d.get()), 0);
    ASSERT_EQ(d->system_stream, 1);
    Bytes seen;
    for (size_t i = 0; i < s.video.size(); ++i) seen.push_back(static_cast<uint8_t>(get_bits(d.get(), 8)));
    EXPECT_EQ(seen, s.video);
    EXPECT_EQ(next_start_code(d.get()), 0x1B7u);
}

TEST(SystemStream, OnlyVideoPayloadReachesTheBitReader) {
    SystemStreamBuilder s;
    s.first_pack();
    // A pack with a system header, padding, PTS+DTS video, and an audio
    // packet longer than a block that straddles the next pack boundary.
    s.pack_header();
    s.packet(0xBB, {}, s.payload(12, 0));
    s.packet(0xE0, {0xFF, 0xFF, 0x40, 0x20, 0x31, 0, 1, 0, 1, 0x11, 0, 1, 0, 1}, s.payload(900, 0x55));
    s.packet(0xC0, {0x0F}, s.payload(2500, 0x99));
    s.packet(0xE0, {0x21, 0, 1, 0, 1}, s.payload(300, 0x33));
    s.packet(0xBE, {}, s.payload(700, 0));
    s.packet(0xE0, {0x0F}, s.payload(1000, 0x77));
    s.end_code();
    expect_only_video(s);
}

// Packs of any size, parsed from the first byte; bytes between packs that
// are no start code, a start code that belongs to no system stream, and the
// end code of a stream that another follows are all passed over.
TEST(SystemStream, PacketsAreFoundWhereverTheyStart) {
    SystemStreamBuilder small;
    for (int i = 0; i < 12; ++i) {
        small.pack_header();
        small.packet(0xE0, {0x0F}, small.payload(300, static_cast<uint8_t>(i)));
        small.packet(0xC0, {0x0F}, small.payload(180, 0x99));
    }
    small.end_code();

    SystemStreamBuilder gaps;
    for (int i = 0; i < 6; ++i) {
        gaps.pack_header();
        gaps.packet(0xE0, {0x0F}, gaps.payload(1500, static_cast<uint8_t>(i)));
        gaps.out.insert(gaps.out.end(), 300 + i, 0);  // sector padding
        gaps.out.insert(gaps.out.end(), {0x12, 0x34, 0x00, 0x00, 0x01, 0xB3, 0x55});
    }
    gaps.end_code();

    SystemStreamBuilder joined;
    for (int part = 0; part < 2; ++part) {
        joined.pack_header();
        joined.packet(0xBB, {}, joined.payload(12, 0));
        joined.packet(0xE0, {0x0F}, joined.payload(2100, static_cast<uint8_t>(part)));
        joined.end_code();
    }

    for (const SystemStreamBuilder* s : {&small, &gaps, &joined}) expect_only_video(*s);
}

TEST(SystemStream, TimeStampsEndingAtTheBlockEndLeavePayloadInTheNextBlock) {
    SystemStreamBuilder s;
    s.first_pack();
    s.pack_header();
    // 12 + 6 + 10 header bytes + padding so that the time stamps end at 4096.
    size_t pad = 4096 - (s.out.size() + 6) - (6 + 10);
    s.packet(0xBE, {}, s.payload(pad, 0));
    s.packet(0xE0, {0x31, 0, 1, 0, 1, 0x11, 0, 1, 0, 1}, s.payload(200, 0x42));
    ASSERT_EQ(s.out.size(), 4096u + 200u);
    expect_only_video(s);
}

TEST(SystemStream, StreamCutWithoutItsEndCodeStillEnds) {
    SystemStreamBuilder s;
    s.first_pack();
    s.pack_header();
    s.packet(0xC0, {0x0F}, s.payload(600, 0x99));
    s.out.erase(s.out.end() - 100, s.out.end());  // cut inside the audio packet
    expect_only_video(s);
}

// ---- bit reader ------------------------------------------------------------

TEST(BitReader, PeekGetSkipAlignAndStartCodes) {
    Bytes data = {0xA5, 0x0F, 0xF0, 0x12, 0x34, 0x00, 0x00, 0x01, 0xB8, 0x77, 0x00, 0x00, 0x01, 0x00};
    MemoryInput in(&data);
    DecoderPtr d = reader_over(&in);
    MpegDecoder* r = d.get();
    EXPECT_EQ(peek_bits(r, 4), 0xAu);
    EXPECT_EQ(get_bits(r, 3), 0x5u);
    EXPECT_EQ(get_bit(r), 0u);
    EXPECT_EQ(peek_bits(r, 12), 0x50Fu);
    skip_bits(r, 4);
    EXPECT_EQ(get_bits(r, 20), 0x0FF01u);
    align_bits(r);
    EXPECT_EQ(get_bits(r, 8), 0x34u);
    EXPECT_EQ(next_start_code(r), 0x1B8u);
    EXPECT_EQ(next_start_code(r), 0x1B8u);  // left in place until dropped
    drop_start_code(r);
    EXPECT_EQ(get_bits(r, 8), 0x77u);
    EXPECT_EQ(next_start_code(r), 0x100u);
    drop_start_code(r);
    EXPECT_EQ(next_start_code(r), 0x1B7u);  // the padding after the input
}

}  // namespace
