#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "JpegDecoder.h"
#include "JpegStreams.h"
#include "JpegTransform.h"
#include "../support/SimdLevels.h"
#include "LiteralDecoder.h"

namespace {

// A decoder that has opened its own copy of the file (the decoder keeps
// only a pointer to the bytes).
struct Opened {
    Bytes file;
    std::unique_ptr<JpegDecoder> decoder = std::make_unique<JpegDecoder>();
    int result;
    explicit Opened(Bytes bytes) : file(std::move(bytes)) {
        decoder->reset();
        result = decoder->open(file.data(), uint32_t(file.size()));
    }
    JpegDecoder* operator->() { return decoder.get(); }
};

TEST(JpegIdct, DcOnlyBlocksGiveFlatSamples) {
    int32_t coef[64] = {}, out[64];
    coef[0] = 1024;
    JpegDecoder::idct(coef, out);
    for (int32_t v : out) EXPECT_EQ(v, 127);
    coef[0] = -1024;
    JpegDecoder::idct(coef, out);
    for (int32_t v : out) EXPECT_EQ(v, -128);  // the shifts round towards minus infinity
}

// Sparse, dense and overflowing blocks, against the transform done in full.
TEST(JpegIdct, MatchesTheFullTransform) {
    std::mt19937 random(1);
    for (int trial = 0; trial < 3000; trial++) {
        int32_t coef[64] = {}, out[64], expected[64];
        const int range = trial % 3 == 0 ? 2047 : trial % 3 == 1 ? 60000 : INT32_MAX;
        std::uniform_int_distribution<int32_t> value(-range, range);
        const int used = 1 + trial % 64;
        for (int i = 0; i < used; i++) coef[random() % 64] = value(random);
        JpegDecoder::idct(coef, out);
        literalIdct(coef, expected);
        for (int i = 0; i < 64; i++) ASSERT_EQ(out[i], expected[i]) << "trial " << trial << " sample " << i;
    }
}

// A block of only its first value takes a shortcut; every value it can
// have after dequantisation (wrapping products included) gives what the
// full transform gives.
TEST(JpegIdct, DcOnlyBlocksMatchTheFullTransform) {
    std::mt19937 random(3);
    std::uniform_int_distribution<int32_t> dc(-2048, 2047), quant(1, 65535);
    std::vector<int32_t> values;
    for (int32_t v = -(1 << 20); v <= (1 << 20); v++) values.push_back(v);
    for (int i = 0; i < 100000; i++) values.push_back(int32_t(uint32_t(dc(random)) * uint32_t(quant(random))));
    for (int32_t extreme : {INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 1}) values.push_back(extreme);
    for (int32_t v : values) {
        int32_t coef[64] = {}, out[64], expected[64];
        coef[0] = v;
        JpegDecoder::idct(coef, out);
        literalIdct(coef, expected);
        for (int i = 0; i < 64; i++) ASSERT_EQ(out[i], expected[i]) << "DC " << v << " sample " << i;
    }
}

// Every level's transform against the plain one, on blocks of each kind
// the transform treats its own way: dense ones of usual values, of values
// at the edge of 16 bits (their row pass leaves 16 bits), whose row pass
// gives results at that edge, with one value beyond, of any 32-bit value;
// ones with their first four rows only (as most blocks of photographs);
// sparse ones with one row or column.
TEST(JpegIdct, EveryLevelMatchesTheFullTransform) {
    enum Layout { DENSE, SCATTERED, FIRST_ROWS, ONE_ROW, ONE_COLUMN, FIRST_COLUMN, FIRST_VALUE };
    struct Kind {
        const char* name;
        Layout layout;
        int32_t low, high;
        int32_t beyond;  // one value put in place of another, unless 0 (FIRST_COLUMN: the values past it)
    };
    const Kind kinds[] = {
        {"usual dense", DENSE, -1024, 1023, 0},
        {"usual scattered", SCATTERED, -2047 * 16, 2047 * 16, 0},
        {"16-bit edge", DENSE, 32760, 32767, 0},
        {"16-bit edge, negative", DENSE, -32768, -32760, 0},
        {"16 bits", DENSE, -32768, 32767, 0},
        // 23170 ... 23172 in the first column give row results of
        // 32765 ... 32768; the 1 past it makes the block a dense one.
        {"row results at the edge of 16 bits", FIRST_COLUMN, 23160, 23180, 1},
        {"row results at the edge of 16 bits, negative", FIRST_COLUMN, -23180, -23160, -1},
        {"one value above 16 bits", DENSE, -1024, 1023, 32768},
        {"one value below 16 bits", DENSE, -1024, 1023, -32769},
        {"32 bits", DENSE, INT32_MIN, INT32_MAX, 0},
        {"32 bits scattered", SCATTERED, INT32_MIN, INT32_MAX, 0},
        {"first four rows", FIRST_ROWS, -2047, 2047, 0},
        {"first four rows, 16 bits", FIRST_ROWS, -32768, 32767, 0},
        {"one row", ONE_ROW, -2047, 2047, 0},
        {"one column", ONE_COLUMN, -2047, 2047, 0},
        {"first value", FIRST_VALUE, INT32_MIN, INT32_MAX, 0},
    };
    std::mt19937 random(7);
    for (const Kind& kind : kinds) {
        std::uniform_int_distribution<int32_t> value(kind.low, kind.high);
        for (int trial = 0; trial < 300; trial++) {
            int32_t coef[64] = {}, expected[64];
            const int line = trial % 8;
            for (int i = 0; i < 64; i++) {
                const bool used = kind.layout == DENSE || (kind.layout == SCATTERED && random() % 4 == 0) ||
                                  (kind.layout == FIRST_ROWS && i / 8 < 4) ||
                                  (kind.layout == ONE_ROW && i / 8 == line) ||
                                  (kind.layout == ONE_COLUMN && i % 8 == line) ||
                                  (kind.layout == FIRST_COLUMN && i % 8 == 0) || i == 0;
                if (used) coef[i] = value(random);
            }
            if (kind.layout == FIRST_COLUMN) {
                coef[1] = coef[9] = kind.beyond;
            } else if (kind.beyond != 0) {
                coef[random() % 64] = kind.beyond;
            }
            literalIdct(coef, expected);
            for (SimdLevel level : SimdLevelsHere()) {
                const ScopedSimdLevel at(jpeg_use_simd, jpeg_simd_level(), level);
                int32_t out[64];
                JpegDecoder::idct(coef, out);
                for (int i = 0; i < 64; i++)
                    ASSERT_EQ(out[i], expected[i]) << kind.name << ", trial " << trial << " at "
                                                   << simd_level_name(level) << ", sample " << i;
            }
        }
    }
}

// The vector forms divide by 58 as an integer multiplication and a shift
// (magnitudes 0 ... 2^31) or a multiplication in doubles, truncated (signed
// values). Either product is monotonic in n, so it gives n / 58 everywhere
// when it does at the first and last n of every quotient.
TEST(JpegIdct, DivisionBy58AsAMultiplicationIsExact) {
    struct Form {
        const char* name;
        int64_t (*quotient)(int64_t n);
        int64_t least;  // the form serves least ... 2^31 (2^31 - 1 when signed)
    };
    const Form forms[] = {
        {"integer", [](int64_t n) {
             return int64_t((uint64_t(n) * JpegTransform::QUOTIENT_58_MULTIPLIER) >> JpegTransform::QUOTIENT_58_SHIFT);
         }, 0},
        {"double", [](int64_t n) { return int64_t(double(n) * JpegTransform::QUOTIENT_58_RECIPROCAL); }, INT32_MIN},
    };
    for (const Form& form : forms) {
        const int64_t largest = form.least < 0 ? INT32_MAX : int64_t(1) << 31;
        for (int64_t q = form.least / 58; q <= largest / 58; q++) {
            // The n whose quotient towards zero is q.
            const int64_t first = std::max(q > 0 ? 58 * q : 58 * q - 57, form.least);
            const int64_t last = std::min(q < 0 ? 58 * q : 58 * q + 57, largest);
            ASSERT_EQ(form.quotient(first), q) << form.name << " at " << first;
            ASSERT_EQ(form.quotient(last), q) << form.name << " at " << last;
        }
    }
}

TEST(JpegUpsample, HalfSizeChromaRow) {
    int32_t block[64];
    const int32_t row[8] = {10, 21, -5, -8, 0, 255, -128, 7};
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) block[8 * y + x] = row[x];
    int32_t buffer[16 * 16] = {};
    JpegDecoder::upsample_block(block, buffer, 16, 0, 0, 16, 16);
    const int32_t expected[16] = {10, 15, 21, 8, -5, -6, -8, -4, 0, 127, 255, 63, -128, -60, 7, 7};
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) ASSERT_EQ(buffer[16 * y + x], expected[x]) << "row " << y << " column " << x;
}

TEST(JpegUpsample, EveryRectangleSizeMatchesTheFullRule) {
    std::mt19937 random(2);
    std::uniform_int_distribution<int32_t> value(-65536, 65535);
    const int sizes[] = {8, 10, 11, 16, 21, 24, 32};
    for (int w : sizes) {
        for (int r : sizes) {
            int32_t block[64];
            for (int32_t& v : block) v = value(random);
            int32_t buffer[40 * 40] = {}, expected[40 * 40] = {};
            JpegDecoder::upsample_block(block, buffer, 40, 3, 5, w, r);
            literalUpsample(block, expected, 40, 3, 5, w, r);
            for (int i = 0; i < 40 * 40; i++) ASSERT_EQ(buffer[i], expected[i]) << w << " x " << r << " at " << i;
        }
    }
}

TEST(JpegColour, ConversionLimits) {
    struct Case {
        int32_t y, cb, cr;
        uint8_t r, g, b;
    };
    const Case cases[] = {
        {0, 0, 0, 128, 128, 128},     {127, 0, 0, 255, 255, 255},   {-200, 0, 0, 0, 0, 0},
        {-128, 0, 0, 0, 0, 0},        {0, 0, 127, 255, 38, 128},    {0, 127, 0, 128, 85, 255},
        {0, -128, -128, 0, 255, 0},   {65535, -65536, 65535, 255, 255, 0},
        {-100, 30, -20, 0, 32, 82},  // the divisions truncate towards zero
    };
    for (const Case& c : cases) {
        JpegDecoder decoder;
        decoder.width = decoder.height = 1;
        decoder.mcu_width = decoder.mcu_height = 8;
        const int each = JpegDecoder::COMPONENT_SAMPLES;
        for (int i = 0; i < 3; i++) decoder.component_buffer[i] = decoder.samples + each * i;
        decoder.samples[0] = c.y;
        decoder.samples[each] = c.cb;
        decoder.samples[2 * each] = c.cr;
        uint8_t out[3];
        decoder.convert_mcus(0, 1, 0, out);
        EXPECT_EQ(out[0], c.r) << c.y << " " << c.cb << " " << c.cr;
        EXPECT_EQ(out[1], c.g) << c.y << " " << c.cb << " " << c.cr;
        EXPECT_EQ(out[2], c.b) << c.y << " " << c.cb << " " << c.cr;
    }
}

// Every level converts as the plain path does: samples of the sizes real
// pictures give, of the whole range the transform gives, and groups of
// eight where only some leave 16 bits; nothing is written beyond the row.
TEST(JpegColour, EveryLevelConvertsAsThePlainPath) {
    std::mt19937 random(5);
    std::uniform_int_distribution<int32_t> usual(-300, 300), whole(-65536, 65536);
    for (int trial = 0; trial < 200; trial++) {
        JpegDecoder source;
        const int each = JpegDecoder::COMPONENT_SAMPLES;
        for (int i = 0; i < 3 * each; i++)
            source.samples[i] = trial % 3 == 0 ? whole(random) : trial % 3 == 1 ? usual(random)
                                : random() % 16 == 0                ? whole(random)
                                                                    : usual(random);
        std::vector<uint8_t> plain;
        for (SimdLevel level : SimdLevelsHere()) {
            const ScopedSimdLevel at(jpeg_use_simd, jpeg_simd_level(), level);
            auto decoder = std::make_unique<JpegDecoder>();
            decoder->width = 40 + trial % 24;  // whole groups of eight and a rest
            decoder->height = 8;
            decoder->mcu_width = decoder->mcu_height = 8;
            std::copy(source.samples, source.samples + 3 * each, decoder->samples);
            for (int i = 0; i < 3; i++) decoder->component_buffer[i] = decoder->samples + each * i;
            std::vector<uint8_t> out(size_t(decoder->width) * 8 * 3 + 16, 0xAA);
            decoder->convert_mcus(0, (decoder->width + 7) / 8, 0, out.data());
            for (size_t i = out.size() - 16; i < out.size(); i++) ASSERT_EQ(out[i], 0xAA) << "written beyond, byte " << i;
            if (level == SimdLevel::None)
                plain = out;
            else
                ASSERT_TRUE(out == plain) << "trial " << trial << " at " << simd_level_name(level);
        }
    }
}

// Every level against the rule written out, on every combination of
// samples at the edges that matter: sums just either side of 0 (where
// truncation and flooring part), of -128 * 4096 (the lower limit), of the
// 16 bits the SSE2 multiply-add needs, and the transform's extremes.
TEST(JpegColour, EveryLevelAtTheEdgesOfTheArithmetic) {
    const int32_t lumas[] = {-65536, -129, -128, -127, -1, 0, 1, 126, 127, 128, 65536};
    const int32_t chromas[] = {-65536, -32769, -32768, -32767, -300, -2, -1, 0, 1, 2, 300, 32767, 32768, 65536};
    struct Sample {
        int32_t y, cb, cr;
    };
    std::vector<Sample> all;
    for (int32_t y : lumas)
        for (int32_t cb : chromas)
            for (int32_t cr : chromas) all.push_back({y, cb, cr});
    // Samples whose sum for one of the channels is exactly 1, -1, -4095,
    // -4096, -4097, -128 * 4096 + (-1, 0, 1) or +-2^20 + (-1, 0, 1).
    const Sample exact[] = {
        {-128, -300, 0},  {-82, -300, 209},  {-71, -295, 222},  {-26, -297, 286},  {-1, -300, 0},
        {45, -300, 209},  {56, -295, 222},   {57, -295, 222},   {101, -297, 286},  {102, -297, 286},
        {382, -288, -264}, {398, -297, -208}, {402, -299, 259},  {509, -288, -264}, {525, -297, -208},
        {526, -297, -208}, {529, -299, 259},  {530, -299, 259},  {-256, -300, 0},   {-210, -300, 209},
        {254, -288, -264}, {-199, -295, 222}, {270, -297, -208}, {-154, -297, 286}, {274, -299, 259},
        {313, -295, 222},  {782, -297, -208}, {256, -300, 0},    {302, -300, 209},  {766, -288, -264}};
    all.insert(all.end(), std::begin(exact), std::end(exact));
    const auto rule = [](const Sample& s, int64_t a, int64_t b) {
        const int64_t v = (4096 * int64_t(s.y) + a * s.cb + b * s.cr) / 4096 + 128;
        return uint8_t(std::clamp<int64_t>(v, 0, 255));
    };
    // A block row of 64 pixels, eight rows a call.
    const size_t perCall = 64 * 8;
    for (SimdLevel level : SimdLevelsHere()) {
        const ScopedSimdLevel at(jpeg_use_simd, jpeg_simd_level(), level);
        for (size_t first = 0; first < all.size(); first += perCall) {
            auto decoder = std::make_unique<JpegDecoder>();
            decoder->width = 64;
            decoder->height = 8;
            decoder->mcu_width = decoder->mcu_height = 8;
            const int each = JpegDecoder::COMPONENT_SAMPLES;
            for (int i = 0; i < 3; i++) decoder->component_buffer[i] = decoder->samples + each * i;
            for (size_t k = 0; k < perCall; k++) {
                const Sample s = all[(first + k) % all.size()];
                const size_t place = (k / 64) * JpegDecoder::GROUP_WIDTH + k % 64;
                decoder->samples[place] = s.y;
                decoder->samples[each + place] = s.cb;
                decoder->samples[2 * each + place] = s.cr;
            }
            std::vector<uint8_t> out(perCall * 3);
            decoder->convert_mcus(0, 8, 0, out.data());
            for (size_t k = 0; k < perCall; k++) {
                const Sample s = all[(first + k) % all.size()];
                const uint8_t expected[3] = {rule(s, 0, 5742), rule(s, -1409, -2924), rule(s, 7257, -4)};
                for (int c = 0; c < 3; c++)
                    ASSERT_EQ(out[3 * k + c], expected[c]) << simd_level_name(level) << " channel " << c << " of "
                                                           << s.y << " " << s.cb << " " << s.cr;
            }
        }
    }
}

TEST(JpegColour, EdgeMcusWriteOnlyInsideThePicture) {
    JpegDecoder decoder;
    decoder.width = 100;
    decoder.height = 75;
    decoder.mcu_width = decoder.mcu_height = 16;
    for (int i = 0; i < 3; i++) decoder.component_buffer[i] = decoder.samples + JpegDecoder::COMPONENT_SAMPLES * i;
    std::vector<uint8_t> out(100 * 75 * 3 + 64, 0xAA);
    // The last group: MCUs 4 ... 6 of the last row, columns 64 ... 99 and
    // rows 64 ... 74 of the picture (the last MCU's 4 columns).
    decoder.convert_mcus(4, 3, 4, out.data());
    for (size_t i = 0; i < out.size(); i++) {
        const size_t pixel = i / 3, x = pixel % 100, y = pixel / 100;
        const bool inside = i < 100 * 75 * 3 && x >= 64 && y >= 64;
        ASSERT_EQ(out[i], inside ? 128 : 0xAA) << "byte " << i;
    }
}

TEST(JpegHeaders, ApplicationSegmentIsPassedOverInOneStep) {
    // The payload looks like a frame header; it must not be read as one.
    const Bytes app = segment(0xE0, {0xFF, 0xC0, 0, 11, 8, 0, 99, 0, 99, 1, 1, 0x11, 0, 0});
    ASSERT_EQ(app.size(), 18u);  // length field 16
    const Bytes file =
        marker(0xD8) + app + flatQuant(0, 1) + oneCodeTables(0) + frame(0xC0, 24, 16, {{1, 0x11, 0}}) + scan({{1, 0x00}});
    Opened decoder(file);
    ASSERT_EQ(decoder.result, 0);
    EXPECT_EQ(decoder->width, 24);
    EXPECT_EQ(decoder->height, 16);
    EXPECT_EQ(decoder->pos, file.size());
}

TEST(JpegHeaders, FourHuffmanTablesInOneSegment) {
    // The standard luminance and chrominance DC tables, and two small AC tables.
    const Bytes tables = segment(
        0xC4, huffmanTable(0x00, {0, 1, 5, 1, 1, 1, 1, 1, 1}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}) +
                  huffmanTable(0x01, {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}) +
                  huffmanTable(0x10, {0, 2, 1}, {0x00, 0x01, 0xF0}) + huffmanTable(0x12, {1, 0, 2}, {0x11, 0x22, 0x33}));
    const Bytes file = marker(0xD8) + tables + flatQuant(0, 1) + frame(0xC0, 8, 8, {{1, 0x11, 0}}) + scan({{1, 0x00}});
    Opened d(file);
    ASSERT_EQ(d.result, 0);

    const uint16_t luminance[12] = {0b00, 0b010, 0b011, 0b100, 0b101, 0b110, 0b1110, 0b11110, 0b111110, 0b1111110,
                                    0b11111110, 0b111111110};
    const uint16_t chrominance[12] = {0b00,       0b01,        0b10,         0b110,         0b1110,          0b11110,
                                      0b111110, 0b1111110, 0b11111110, 0b111111110, 0b1111111110, 0b11111111110};
    ASSERT_EQ(d->dc_tables[0].count, 12);
    ASSERT_EQ(d->dc_tables[1].count, 12);
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(d->dc_tables[0].codes[i], luminance[i]) << i;
        EXPECT_EQ(d->dc_tables[1].codes[i], chrominance[i]) << i;
        EXPECT_EQ(d->dc_tables[0].values[i], i);
    }
    EXPECT_EQ(d->dc_tables[0].lengths[11], 9);
    ASSERT_EQ(d->ac_tables[0].count, 3);
    EXPECT_EQ(d->ac_tables[0].codes[2], 0b100);
    EXPECT_EQ(d->ac_tables[0].values[2], 0xF0);
    ASSERT_EQ(d->ac_tables[2].count, 3);
    EXPECT_EQ(d->ac_tables[2].codes[0], 0b0);
    EXPECT_EQ(d->ac_tables[2].codes[1], 0b100);
    EXPECT_EQ(d->ac_tables[2].codes[2], 0b101);
    EXPECT_EQ(d->ac_tables[2].lengths[2], 3);
    EXPECT_EQ(d->ac_tables[1].count, 0);
}

TEST(JpegHeaders, QuantisationTablesInScanOrder) {
    Bytes eightBit = {0x01}, sixteenBit = {0x12};
    for (int k = 0; k < 64; k++) {
        eightBit.push_back(uint8_t(k + 1));
        sixteenBit = sixteenBit + Bytes{uint8_t(200 - k), 0x77};  // high byte first
    }
    const Bytes dqt = segment(0xDB, eightBit);
    ASSERT_EQ(dqt.size(), 69u);  // length field 67
    const Bytes file =
        marker(0xD8) + dqt + segment(0xDB, sixteenBit) + oneCodeTables(0) + frame(0xC0, 8, 8, {{1, 0x11, 1}}) +
        scan({{1, 0x00}});
    Opened d(file);
    ASSERT_EQ(d.result, 0);
    for (int k = 0; k < 64; k++) {
        EXPECT_EQ(d->quant[1][k], k + 1);
        EXPECT_EQ(d->quant[2][k], (200 - k) << 8 | 0x77);
    }
}

TEST(JpegHeaders, EndOfImageBeforeAnyScan) {
    Opened d(marker(0xD8) + frame(0xC0, 9, 5, {{1, 0x11, 0}}) + marker(0xD9));
    EXPECT_EQ(d.result, 0);
    int32_t w = 0, h = 0;
    d->getSize(&w, &h);
    EXPECT_EQ(w, 9);
    EXPECT_EQ(h, 5);
    std::vector<uint8_t> pixels(9 * 5 * 3);
    d->decode(pixels.data());
    for (uint8_t v : pixels) EXPECT_EQ(v, 255);  // no scan data: mid-level luminance, no chrominance

    // Without a frame the picture has no pixels, and decoding writes none.
    Opened empty(marker(0xD8) + marker(0xD9));
    EXPECT_EQ(empty.result, 0);
    empty->getSize(&w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    uint8_t guard = 7;
    empty->decode(&guard);
    EXPECT_EQ(guard, 7);
}

TEST(JpegHeaders, RestartIntervalIsRead) {
    Opened d(marker(0xD8) + flatQuant(0, 1) + oneCodeTables(0) + segment(0xDD, {0x01, 0x02}) +
             frame(0xC0, 8, 8, {{1, 0x11, 0}}) + scan({{1, 0x00}}));
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d->restart_interval, 0x102);
}

TEST(JpegEntropy, StuffedZeroReachesTheDecoderAsFF) {
    // Bits: 0 (DC size 16), then 16 bits 1111111 11111111 1, then 0 (end of block).
    Opened d(greyPicture(16, {0x7F, 0xFF, 0x00, 0x80}));
    ASSERT_EQ(d.result, 0);
    d->scan_quant[0] = 0;
    int32_t coef[64];
    for (int32_t& v : coef) v = 7;
    d->decode_block(0, coef);
    EXPECT_EQ(coef[0], 65535);
    for (int i = 1; i < 64; i++) EXPECT_EQ(coef[i], 0) << i;  // the lone end-of-block code
}

TEST(JpegEntropy, RunsSizesAndZeroRunLength) {
    // AC table: 0 -> end of block, 10 -> 0xF0 (sixteen zeros), 11 -> 0x12 (run 1, size 2).
    const Bytes tables = segment(0xC4, huffmanTable(0x00, {1}, {0x00}) + huffmanTable(0x10, {1, 2}, {0x00, 0xF0, 0x12}));
    // Bits: DC 0 | F0 10 | 12 11 then 2 bits 10 (value 2) | 12 11 then 01 (value -2) | EOB 0.
    // 0 10 11 10 11 01 0 -> 0101 1101 1010 (pad with ones) -> 5D AF
    const Bytes file = marker(0xD8) + flatQuant(0, 3) + frame(0xC0, 8, 8, {{1, 0x11, 0}}) + tables +
                       scan({{1, 0x00}}) + Bytes{0x5D, 0xAF} + marker(0xD9);
    Opened d(file);
    ASSERT_EQ(d.result, 0);
    d->scan_quant[0] = 0;
    int32_t coef[64];
    d->decode_block(0, coef);
    const int zigzag18 = 26, zigzag20 = 40;  // natural positions of scan positions 18 and 20
    for (int i = 0; i < 64; i++) {
        const int expected = i == zigzag18 ? 6 : i == zigzag20 ? -6 : 0;
        EXPECT_EQ(coef[i], expected) << i;
    }
}

TEST(JpegEntropy, InvalidDcCodeLeavesTheBlockAsItWas) {
    // The DC table's only code is 0; the data starts with 1s.
    Opened d(greyPicture(4, {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00}));
    ASSERT_EQ(d.result, 0);
    d->scan_quant[0] = 0;
    int32_t coef[64];
    for (int i = 0; i < 64; i++) coef[i] = i;
    d->decode_block(0, coef);
    for (int i = 0; i < 64; i++) EXPECT_EQ(coef[i], i);
}

TEST(JpegEntropy, RestartMarkerBetweenMcuRows) {
    // Two 8 x 8 grey MCUs, restart after each: both DC differences are 3,
    // so without the restart the second block's DC would be 6.
    // Block: 0 (size 2) 11 (value 3) 0 (end of block) -> 0110 1111 = 6F, then FF D0.
    const Bytes file = marker(0xD8) + flatQuant(0, 100) + segment(0xDD, {0, 1}) + frame(0xC0, 8, 16, {{1, 0x11, 0}}) +
                       oneCodeTables(2) + scan({{1, 0x00}}) + Bytes{0x6F, 0xFF, 0xD0, 0x6F, 0xFF, 0xD1} +
                       marker(0xD9);
    Opened d(file);
    ASSERT_EQ(d.result, 0);
    std::vector<uint8_t> pixels(8 * 16 * 3);
    d->decode(pixels.data());
    // DC 300: 2896 * 300 >> 11 = 424, 2896 * 424 >> 15 = 37, so 165 (DC 600 would give 202).
    for (size_t i = 0; i < pixels.size(); i++) EXPECT_EQ(pixels[i], 165) << i;
}

// Files that open must refuse, each a small change to a good one, and the
// reason it gives.
TEST(JpegRefusal, HeadersOutsideTheModel) {
    const Bytes start = marker(0xD8) + flatQuant(0, 1) + oneCodeTables(0);
    const Bytes goodFrame = frame(0xC0, 16, 16, {{1, 0x22, 0}, {2, 0x11, 0}, {3, 0x11, 0}});
    const Bytes goodScan = scan({{1, 0x00}, {2, 0x00}, {3, 0x00}});
    const Bytes tail = Bytes(16, 0) + marker(0xD9);
    Bytes twelveBit = frame(0xC1, 16, 16, {{1, 0x11, 0}});
    twelveBit[4] = 12;
    const Bytes adobeYcck = segment(0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 2});
    const Bytes fourComponents = frame(0xC0, 16, 16, {{1, 0x11, 0}, {2, 0x11, 0}, {3, 0x11, 0}, {4, 0x11, 0}});
    struct Case {
        const char* what;
        Bytes file;
        const char* reason;
    };
    const Case cases[] = {
        {"four components", start + fourComponents + goodScan + tail, "CMYK pictures are not supported"},
        {"four components, Adobe transform 2", start + adobeYcck + fourComponents + goodScan + tail,
         "YCCK pictures are not supported"},
        {"no components", start + frame(0xC0, 16, 16, {}) + goodScan + tail, "a frame of 1 to 3 components is needed"},
        {"sampling factor 0", start + frame(0xC0, 16, 16, {{1, 0x02, 0}}) + scan({{1, 0}}) + tail,
         "a sampling factor is outside 1 ... 4"},
        {"sampling factor 5", start + frame(0xC0, 16, 16, {{1, 0x51, 0}}) + scan({{1, 0}}) + tail,
         "a sampling factor is outside 1 ... 4"},
        {"quantisation table 8", start + frame(0xC0, 16, 16, {{1, 0x11, 8}}) + scan({{1, 0}}) + tail,
         "a quantisation table number is above 7"},
        {"width 0", start + frame(0xC0, 0, 16, {{1, 0x11, 0}}) + scan({{1, 0}}) + tail,
         "a picture without width or height is not supported"},
        {"height 0", start + frame(0xC0, 16, 0, {{1, 0x11, 0}}) + scan({{1, 0}}) + tail,
         "a picture without width or height is not supported"},
        {"too many pixels", start + frame(0xC0, 65535, 65535, {{1, 0x11, 0}}) + scan({{1, 0}}) + tail,
         "too large: 65535 x 65535 pixels, at most 268435456"},
        {"Huffman class 2", start + segment(0xC4, huffmanTable(0x20, {1}, {0})) + goodFrame + goodScan + tail,
         "a Huffman table of a class above 1 or a number above 2"},
        {"Huffman number 3", start + segment(0xC4, huffmanTable(0x13, {1}, {0})) + goodFrame + goodScan + tail,
         "a Huffman table of a class above 1 or a number above 2"},
        {"Huffman 257 codes",
         start + segment(0xC4, huffmanTable(0x00, {0, 0, 0, 0, 0, 0, 0, 0, 1, 255, 1}, Bytes(257, 1))) + goodFrame +
             goodScan + tail,
         "a Huffman table has more than 256 codes"},
        {"Huffman codes that do not fit",
         start + segment(0xC4, huffmanTable(0x00, {3}, {1, 2, 3})) + goodFrame + goodScan + tail,
         "a Huffman table has more codes than its lengths allow"},
        {"scan before a frame", start + goodScan + tail, "a scan comes before the frame header"},
        {"12-bit samples", start + twelveBit + scan({{1, 0}}) + tail, "12-bit samples are not supported"},
        {"arithmetic frame", start + frame(0xC9, 16, 16, {{1, 0x11, 0}}) + scan({{1, 0}}) + tail,
         "arithmetic coding is not supported"},
        {"arithmetic progressive frame", start + frame(0xCA, 16, 16, {{1, 0x11, 0}}) + scan({{1, 0}}) + tail,
         "arithmetic coding is not supported"},
        {"lossless frame", start + frame(0xC3, 16, 16, {{1, 0x11, 0}}) + scan({{1, 0}}) + tail,
         "lossless JPEG is not supported"},
        {"lossless frame after a baseline one", start + goodFrame + frame(0xC3, 16, 16, {{1, 0x11, 0}}) + goodScan + tail,
         "lossless JPEG is not supported"},
        {"hierarchical frame", start + frame(0xC5, 16, 16, {{1, 0x11, 0}}) + scan({{1, 0}}) + tail,
         "hierarchical JPEG is not supported"},
        {"hierarchical progression header", start + segment(0xDE, {8, 0, 16, 0, 16, 1, 1, 0x11, 0}) + tail,
         "hierarchical JPEG is not supported"},
        {"second frame", start + goodFrame + goodFrame + goodScan + tail, "a second frame is not supported"},
        {"scan of no components", start + goodFrame + scan({}) + tail, "a scan of 1 to 3 components is needed"},
        {"scan of four components", start + goodFrame + scan({{1, 0}, {2, 0}, {3, 0}, {1, 0}}) + tail,
         "a scan of 1 to 3 components is needed"},
        {"selector naming no component", start + goodFrame + scan({{1, 0}, {2, 0}, {9, 0}}) + tail,
         "a scan names a component the frame lacks"},
        {"DC table 3", start + goodFrame + scan({{1, 0x30}, {2, 0}, {3, 0}}) + tail,
         "a scan names a Huffman table above 2"},
        {"AC table 3", start + goodFrame + scan({{1, 0x03}, {2, 0}, {3, 0}}) + tail,
         "a scan names a Huffman table above 2"},
        {"progressive AC band of two components",
         start + frame(0xC2, 16, 16, {{1, 0x11, 0}, {2, 0x11, 0}}) +
             segment(0xDA, {2, 1, 0, 2, 0, 1, 63, 0}) + tail,
         "the first scan's header is damaged"},
        {"DC table never defined", start + goodFrame + scan({{1, 0x00}, {2, 0x10}, {3, 0x00}}) + tail,
         "a scan uses a DC Huffman table that is not defined"},
        {"AC table never defined", start + goodFrame + scan({{1, 0x00}, {2, 0x01}, {3, 0x00}}) + tail,
         "a scan uses an AC Huffman table that is not defined"},
        {"quantisation table never defined",
         start + frame(0xC0, 16, 16, {{1, 0x22, 0}, {2, 0x11, 3}, {3, 0x11, 0}}) + goodScan + tail,
         "a component uses a quantisation table that is not defined"},
        {"data ending in the headers", start + goodFrame, "the data ends before the first scan"},
        {"nothing", {}, "the data ends before the first scan"},
        {"start of image only", marker(0xD8), "the data ends before the first scan"},
    };
    for (const Case& c : cases) {
        Opened d(c.file);
        EXPECT_EQ(d.result, -1) << c.what;
        EXPECT_STREQ(d->failure(), c.reason) << c.what;
        // Decoding a refused file does nothing at all.
        uint8_t guard[4] = {1, 2, 3, 4};
        d->decode(guard);
        EXPECT_EQ(guard[0], 1) << c.what;
    }
    Opened good(start + goodFrame + goodScan + tail);
    EXPECT_EQ(good.result, 0) << "the good file the cases start from";
    EXPECT_STREQ(good->failure(), "");
}

}  // namespace
