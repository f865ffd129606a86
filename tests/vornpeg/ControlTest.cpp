// Entry points, display order, presentation times, dropping of late B
// pictures, headers, D pictures and damaged input.
#include <gtest/gtest.h>

#include <cstring>

#include "TestSupport.h"
#include "VlcTables.h"

namespace {

Bytes without_frame_rate(const Bytes& stream) { return with_frame_rate_code(stream, 0); }

TEST(Decode, EveryPictureIsPresentedAtItsFramePeriod) {
    Bytes stream = read_file(stream_path("ipb.m1v"));
    std::vector<int> types = picture_types(stream);
    DecodeResult r = decode_stream(stream);
    EXPECT_EQ(r.rc, MPEG_END_OF_STREAM);
    ASSERT_EQ(r.pictures.size(), types.size());
    // 25 pictures per second: the k-th presentation follows the decoding of
    // k + 1 pictures.
    for (size_t k = 0; k < r.pictures.size(); ++k) EXPECT_EQ(r.pictures[k].time_ms, 40 * (k + 1)) << k;
}

TEST(Decode, LateBPicturesAreDroppedUntilTheNextReference) {
    Bytes stream = read_file(stream_path("ipb.m1v"));
    std::vector<int> types = picture_types(stream);
    size_t references = 0;
    for (int t : types) references += t != PICTURE_B;
    ASSERT_GT(types.size(), references);
    // 1200 ms gone at every presentation: 30 frame periods are due, more
    // than the pictures of this run, so every B picture comes too late.
    DecodeResult late = decode_stream(stream, 1200);
    EXPECT_EQ(late.rc, MPEG_END_OF_STREAM);
    EXPECT_EQ(late.pictures.size(), references);
    // Dropped pictures still count: times keep their place in the stream.
    DecodeResult all = decode_stream(stream);
    for (const Picture& p : late.pictures) {
        bool found = false;
        for (const Picture& q : all.pictures) found = found || (q.time_ms == p.time_ms && q.yuv == p.yuv);
        EXPECT_TRUE(found) << p.time_ms;
    }
    // Without a frame rate nothing is timed and nothing is dropped.
    DecodeResult untimed = decode_stream(without_frame_rate(stream), 1200);
    EXPECT_EQ(untimed.pictures.size(), types.size());
    for (const Picture& p : untimed.pictures) EXPECT_EQ(p.time_ms, 0u);
}

TEST(Decode, OneIntraPictureAloneIsPresentedWhenTheRunEnds) {
    Bytes stream = read_file(stream_path("ipb.m1v"));
    size_t second = 0;
    for (size_t i = 0, seen = 0; i < stream.size() && !second; ++i)
        if (start_code_at(stream, i, 0x00) && ++seen == 2) second = i;
    ASSERT_GT(second, 0u);
    Bytes one(stream.begin(), stream.begin() + static_cast<long>(second));
    one.insert(one.end(), {0, 0, 1, 0xB7});
    DecodeResult r = decode_stream(one);
    EXPECT_EQ(r.rc, MPEG_END_OF_STREAM);
    ASSERT_EQ(r.pictures.size(), 1u);
    EXPECT_EQ(r.pictures[0].time_ms, 40u);
    EXPECT_EQ(r.pictures[0].yuv, decode_stream(stream).pictures[0].yuv);
}

// The leading B pictures of an open group at the start predict from a
// picture that is not there and are passed over; in a closed group they
// predict from the following reference alone and are shown.
TEST(Decode, LeadingBPicturesShowOnlyInAClosedGroup) {
    Bytes open = read_file(stream_path("open_gop.m1v"));
    std::vector<int> types = picture_types(open);
    ASSERT_GE(types.size(), 3u);
    ASSERT_EQ(types[1], PICTURE_B);
    ASSERT_EQ(types[2], PICTURE_B);
    Bytes closed = open;
    size_t group = 0;
    while (!start_code_at(closed, group, 0xB8)) ++group;
    closed[group + 7] |= 0x40;  // closed_gop, the 26th bit after the code
    for (const auto& [stream, shown] : {std::pair{open, types.size() - 2}, std::pair{closed, types.size()}}) {
        DecodeResult r = decode_stream(stream);
        EXPECT_EQ(r.rc, MPEG_END_OF_STREAM);
        EXPECT_EQ(r.pictures.size(), shown);
    }
}

int count_frames(void* user, const MpegFrame*) {
    ++*static_cast<int*>(user);
    return 0;
}

TEST(Decode, ResultsForMissingTablesCallbacksAndUnknownInput) {
    mpeg_free_tables();
    int frames = 0;
    MpegCallbacks callbacks{20, nullptr, count_frames, nullptr, nullptr};
    EXPECT_EQ(mpeg_decode(&frames, &callbacks), MPEG_NO_TABLES);
    ASSERT_EQ(mpeg_init_tables(), 0);
    EXPECT_EQ(mpeg_decode(&frames, nullptr), MPEG_NO_CALLBACKS);
    // A null read is the end of the input at once.
    EXPECT_EQ(mpeg_decode(&frames, &callbacks), MPEG_NOT_MPEG);
    EXPECT_EQ(frames, 0);

    Bytes zeros_first(3000, 0);
    Bytes header = read_file(stream_path("ipb.m1v"));
    zeros_first.insert(zeros_first.end(), header.begin(), header.end());
    Bytes garbage(10000);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    for (const Bytes& input : {Bytes{}, zeros_first, garbage}) EXPECT_EQ(decode_stream(input).rc, MPEG_NOT_MPEG);
}

int stop_after_two(void* user, const MpegFrame*) { return ++*static_cast<int*>(user) == 2 ? -7 : 0; }

TEST(Decode, StopValueOfTheFrameCallbackIsTheResult) {
    Bytes stream = read_file(stream_path("ipb.m1v"));
    struct Input {
        int frames = 0;
        MemoryInput in;
    };
    Input input;
    input.in.data = &stream;
    MpegCallbacks callbacks{20, nullptr, [](void* u, const MpegFrame* f) { return stop_after_two(&static_cast<Input*>(u)->frames, f); },
                            nullptr, [](void* u, uint8_t* dst, uint32_t len) { return memory_read(&static_cast<Input*>(u)->in, dst, len); }};
    EXPECT_EQ(mpeg_decode(&input, &callbacks), -7);
    EXPECT_EQ(input.frames, 2);
}

struct StopInput {
    MemoryInput in;
    int value = 0;    // the stop value
    int stop_at = 0;  // the call of on_picture that returns it
    int calls = 0;
    int frames_after_stop = 0;
};

// on_picture stops once, at its stop_at-th call, with any of the stop
// values; nothing is presented after it, the held reference picture neither.
TEST(Decode, AStopFromThePictureCallbackPresentsNothingMore) {
    Bytes stream = read_file(stream_path("two_sizes.m1v"));
    const int first_run = static_cast<int>(picture_types(stream).size()) / 2;
    // The first picture, within a run, at its last picture, and at the end of the first run.
    for (int stop_at : {1, 3, first_run, first_run + 1}) {
        for (int value = 1; value <= 127; ++value) {
            StopInput input;
            input.in.data = &stream;
            input.value = value;
            input.stop_at = stop_at;
            MpegCallbacks callbacks{
                20,
                [](void* u) {
                    auto* s = static_cast<StopInput*>(u);
                    return ++s->calls == s->stop_at ? s->value : 0;
                },
                [](void* u, const MpegFrame*) {
                    auto* s = static_cast<StopInput*>(u);
                    if (s->calls >= s->stop_at) ++s->frames_after_stop;
                    return 0;
                },
                nullptr,
                [](void* u, uint8_t* dst, uint32_t len) { return memory_read(&static_cast<StopInput*>(u)->in, dst, len); }};
            EXPECT_EQ(mpeg_decode(&input, &callbacks), value) << stop_at;
            EXPECT_EQ(input.calls, stop_at) << value;
            EXPECT_EQ(input.frames_after_stop, 0) << "stop " << value << " at call " << stop_at;
        }
    }
}

TEST(Decode, DamagedStreamsEndCleanly) {
    Bytes stream = read_file(stream_path("system.mpg"));
    Bytes elementary = read_file(stream_path("ipb.m1v"));
    std::vector<Bytes> damaged;
    for (size_t cut : {size_t{3000}, size_t{5001}, stream.size() / 2}) damaged.emplace_back(stream.begin(), stream.begin() + static_cast<long>(cut));
    for (size_t cut : {size_t{100}, size_t{2047}, elementary.size() / 3}) damaged.emplace_back(elementary.begin(), elementary.begin() + static_cast<long>(cut));
    for (Bytes b : {stream, elementary}) {
        for (size_t i = 200; i < b.size(); i += 97) b[i] ^= static_cast<uint8_t>(i);
        damaged.push_back(b);
    }
    for (const Bytes& b : damaged) {
        DecodeResult r = decode_stream(b);
        EXPECT_EQ(r.rc, MPEG_END_OF_STREAM) << b.size();
        for (const Picture& p : r.pictures) EXPECT_EQ(p.yuv.size(), static_cast<size_t>(p.width * p.height * 3 / 2));
    }
}

// ---- hand-made streams -----------------------------------------------------

void sequence_header(BitWriter& w, int width, int height, const uint8_t* intra_matrix) {
    w.start_code(0xB3);
    w.put(static_cast<uint32_t>(width), 12);
    w.put(static_cast<uint32_t>(height), 12);
    w.put(1, 4);       // square pels
    w.put(3, 4);       // 25 pictures per second
    w.put(0x3FFFF, 18);  // variable bit rate
    w.put(1, 1);
    w.put(20, 10);
    w.put(0, 1);
    w.put(intra_matrix ? 1 : 0, 1);
    if (intra_matrix)
        for (int i = 0; i < 64; ++i) w.put(intra_matrix[i], 8);
    w.put(0, 1);
}

void group_header(BitWriter& w) {
    w.start_code(0xB8);
    w.put(0, 1 + 5 + 6);
    w.put(1, 1);
    w.put(0, 6 + 6);
    w.put(1, 1);  // closed
    w.put(0, 1);
}

void picture_header(BitWriter& w, int number, int type) {
    w.start_code(0x00);
    w.put(static_cast<uint32_t>(number), 10);
    w.put(static_cast<uint32_t>(type), 3);
    w.put(0xFFFF, 16);
    w.put(0, 1);
}

TEST(Headers, SequenceHeaderWithoutMatricesRestoresTheDefaults) {
    uint8_t user[64];
    for (int i = 0; i < 64; ++i) user[i] = static_cast<uint8_t>(i + 1);
    BitWriter w;
    sequence_header(w, 32, 32, user);
    picture_header(w, 0, PICTURE_I);
    sequence_header(w, 32, 32, nullptr);
    picture_header(w, 1, PICTURE_I);
    Bytes data = w.bytes();
    MemoryInput in(&data);
    DecoderPtr d = reader_over(&in);
    // The scale stays from before: the weights of inverse quantisation
    // follow each new matrix all the same.
    const int scale = 3;
    set_quantiser_scale(d.get(), scale);
    ASSERT_EQ(next_picture_header(d.get()), 0);
    EXPECT_EQ(std::memcmp(d->intra_matrix, user, 64), 0);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(quant_weight(d->intra_quant[i]), scale * user[i]) << i;
        EXPECT_EQ(quant_natural(d->intra_quant[i]), zigzag[i]) << i;
    }
    EXPECT_EQ(d->rate_frames, 25u);
    EXPECT_EQ(d->rate_ms, 1000u);
    ASSERT_EQ(next_picture_header(d.get()), 0);
    EXPECT_EQ(std::memcmp(d->intra_matrix, default_intra_matrix, 64), 0);
    for (uint8_t v : d->non_intra_matrix) EXPECT_EQ(v, 16);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(quant_weight(d->intra_quant[i]), scale * default_intra_matrix[i]) << i;
        EXPECT_EQ(quant_weight(d->non_intra_quant[i]), scale * 16u) << i;
        EXPECT_EQ(quant_natural(d->non_intra_quant[i]), zigzag[i]) << i;
    }
    EXPECT_EQ(next_picture_header(d.get()), MPEG_END_OF_STREAM);
}

// DC size code and bits of a DC difference.
void put_dc(BitWriter& w, int diff, bool luminance) {
    static const char* const LUMA[9] = {"100", "00", "01", "101", "110", "1110", "11110", "111110", "1111110"};
    static const char* const CHROMA[9] = {"00", "01", "10", "110", "1110", "11110", "111110", "1111110", "11111110"};
    int size = 0;
    while ((1 << size) <= std::abs(diff)) ++size;
    w.put_bits(luminance ? LUMA[size] : CHROMA[size]);
    if (size > 0) w.put(static_cast<uint32_t>(diff > 0 ? diff : diff + (1 << size) - 1), size);
}

// Pixel value of block b of macroblock (mx, my) of D picture n.
int d_value(int n, int mx, int my, int b) { return (n * 50 + mx * 37 + my * 23 + b * 11) % 200 + 20; }

// D pictures: each block only its DC value; every block is flat.
Bytes d_picture_stream(int pictures, int mbw, int mbh) {
    BitWriter w;
    sequence_header(w, mbw * 16, mbh * 16, nullptr);
    group_header(w);
    for (int n = 0; n < pictures; ++n) {
        picture_header(w, n, PICTURE_D);
        for (int my = 0; my < mbh; ++my) {
            w.start_code(static_cast<uint32_t>(my + 1));
            w.put(8, 5);
            w.put(0, 1);
            int pred[3] = {0, 0, 0};  // levels around 128
            for (int mx = 0; mx < mbw; ++mx) {
                w.put_bits("1");  // increment 1
                w.put_bits("1");  // D macroblock
                for (int b = 0; b < 6; ++b) {
                    int k = b < 4 ? 0 : b - 3;
                    int level = d_value(n, mx, my, b) - 128;
                    put_dc(w, level - pred[k], b < 4);
                    pred[k] = level;
                }
                w.put_bits("1");  // end of macroblock
            }
        }
    }
    w.start_code(0xB7);
    return w.bytes();
}

TEST(DPictures, BlocksShowTheirDcValuesAndMatchTheReferenceDecoder) {
    const int mbw = 3, mbh = 2, count = 3;
    Bytes stream = d_picture_stream(count, mbw, mbh);
    DecodeResult r = decode_stream(stream);
    EXPECT_EQ(r.rc, MPEG_END_OF_STREAM);
    ASSERT_EQ(r.pictures.size(), static_cast<size_t>(count));
    const int w = mbw * 16, h = mbh * 16;
    for (int n = 0; n < count; ++n) {
        const Bytes& yuv = r.pictures[static_cast<size_t>(n)].yuv;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int b = ((y % 16) / 8) * 2 + (x % 16) / 8;
                ASSERT_EQ(yuv[static_cast<size_t>(y * w + x)], d_value(n, x / 16, y / 16, b)) << n << " " << x << "," << y;
            }
        for (int y = 0; y < h / 2; ++y)
            for (int x = 0; x < w / 2; ++x) {
                size_t c = static_cast<size_t>(w * h + y * (w / 2) + x);
                ASSERT_EQ(yuv[c], d_value(n, x / 8, y / 8, 4));
                ASSERT_EQ(yuv[c + static_cast<size_t>(w * h / 4)], d_value(n, x / 8, y / 8, 5));
            }
    }
    // The reference decoder (libmpeg2's mpeg2dec) writes each picture as a
    // PGM: luminance rows, then each Cb row beside its Cr row.
    TemporaryFolder folder("vornpeg-test");
    std::string in = folder.string() + "/d_pictures.m1v";
    write_file(in, stream);
    CommandResult decoded = RunProgram("mpeg2dec", {"-o", "pgmpipe", in});
    ASSERT_EQ(decoded.exitCode, 0)
        << "mpeg2dec could not decode the D pictures; is mpeg2dec installed (see .ci/packages.txt)?";
    Bytes pgm(decoded.output.begin(), decoded.output.end());
    std::string header = "P5\n" + std::to_string(w) + " " + std::to_string(h * 3 / 2) + "\n255\n";
    size_t picture = header.size() + static_cast<size_t>(w * h * 3 / 2);
    ASSERT_GE(pgm.size(), picture * count);
    for (int n = 0; n < count; ++n) {
        const uint8_t* ref = pgm.data() + picture * static_cast<size_t>(n) + header.size();
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(ref - header.size()), header.size()), header);
        Bytes as_planes(ref, ref + w * h);
        for (int plane = 0; plane < 2; ++plane)
            for (int y = 0; y < h / 2; ++y) {
                const uint8_t* row = ref + w * h + y * w + plane * (w / 2);
                as_planes.insert(as_planes.end(), row, row + w / 2);
            }
        EXPECT_EQ(as_planes, r.pictures[static_cast<size_t>(n)].yuv) << "picture " << n;
    }
}

}  // namespace
