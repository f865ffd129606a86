// Variable-length codes, motion vectors, coefficients and their inverse
// quantisation, on hand-written bits.
#include <gtest/gtest.h>

#include <cstring>

#include "TestSupport.h"
#include "VlcTables.h"

namespace {

// A decoder whose bit reader stands on the given bits (then end codes).
struct BitsDecoder {
    Bytes data;
    MemoryInput in;
    DecoderPtr d;
    explicit BitsDecoder(const char* bits) {
        BitWriter w;
        w.put_bits(bits);
        data = w.bytes();
        in.data = &data;
        d = reader_over(&in);
        std::memcpy(d->intra_matrix, default_intra_matrix, 64);
        std::memset(d->non_intra_matrix, 16, 64);
        build_quant_tables(d.get());
        set_quantiser_scale(d.get(), 1);
    }
    // Bits consumed so far.
    int consumed() const { return d->next * 8 - d->bit_count; }
};

TEST(AddressIncrement, CodesEscapesAndStuffing) {
    struct Case {
        const char* bits;
        int increment;
        int length;
    };
    for (const Case& c : {Case{"1", 1, 1}, Case{"0000 0100 000", 25, 11}, Case{"0000 0011 000", 33, 11},
                          Case{"0000 0001 000 1", 34, 12}, Case{"0000 0001 000 0000 0001 000 011", 68, 25},
                          Case{"0000 0001 111 0000 0001 111 010", 3, 25}}) {
        BitsDecoder b(c.bits);
        ASSERT_TRUE(decode_address_increment(b.d.get())) << c.bits;
        EXPECT_EQ(b.d->mb_increment, c.increment) << c.bits;
        EXPECT_EQ(b.consumed(), c.length) << c.bits;
    }
    BitsDecoder invalid("0000 0000 0011");
    EXPECT_FALSE(decode_address_increment(invalid.d.get()));
}

TEST(MotionVector, CodesResidualsAndWrap) {
    struct Case {
        int f_code, full_pel, predictor;
        const char* bits;  // horizontal, then a vertical code 0
        int expected;
    };
    for (const Case& c : {
             Case{1, 0, 15, "001 0  1", -15},            // +2 from 15 wraps to -15
             Case{1, 0, -16, "01 1  1", 15},             // -1 from -16 wraps to 15
             Case{1, 0, 0, "0000 0011 00 1  1", -16},    // code -16
             Case{1, 0, 3, "0000 0100 01 0  1", 14},     // code +11
             Case{2, 0, 0, "001 0 1  1", 4},             // code 2, residual 1: (2-1)*2 + 1 + 1
             Case{3, 0, 10, "01 1 11  1", 6},            // code -1, residual 3: 10 - 4
             Case{1, 1, 6, "01 0  1", 8},                // full pel: 3 + 1, stored doubled
         }) {
        BitsDecoder b(c.bits);
        MotionDirection dir{c.full_pel, c.f_code, {}, c.predictor, 0};
        ASSERT_TRUE(decode_motion_vector(b.d.get(), dir)) << c.bits;
        EXPECT_EQ(dir.mv_x, c.expected) << c.bits;
        EXPECT_EQ(dir.mv_y, 0) << c.bits;
    }
    BitsDecoder invalid("0000 0000 01 1");
    MotionDirection dir{0, 1, {}, 0, 0};
    EXPECT_FALSE(decode_motion_vector(invalid.d.get(), dir));
}

TEST(MacroblockType, IntraCodesOfAnIPictureAndItsInvalidCode) {
    struct Case {
        const char* bits;
        bool ok;
        int flags;
    };
    for (const Case& c : {Case{"1 100 10 100 10 100 10 100 10 00 10 00 10", true, MB_INTRA},
                          Case{"01 00101 100 10 100 10 100 10 100 10 00 10 00 10", true, MB_INTRA | MB_QUANT},
                          Case{"00", false, 0}}) {
        BitsDecoder b(c.bits);
        b.d->picture_type = PICTURE_I;
        EXPECT_EQ(decode_macroblock(b.d.get()), c.ok) << c.bits;
        if (c.ok) {
            EXPECT_EQ(b.d->mb_flags, c.flags) << c.bits;
        }
    }
}

// A macroblock abandoned at an invalid code in its second block leaves no
// coefficient of its first behind for the next macroblock.
TEST(MacroblockType, AFailedBlockLeavesEveryBlockClear) {
    BitsDecoder b("1  01 11 10  100 0000 0000 0000 0000");
    b.d->picture_type = PICTURE_I;
    EXPECT_FALSE(decode_macroblock(b.d.get()));
    for (const auto& block : b.d->blocks)
        for (int16_t v : block) ASSERT_EQ(v, 0);
}

// Coefficients of block 0 after decode_block on the bits.
struct BlockCase {
    const char* bits;
    int flags;
    int scale;
    std::vector<std::pair<int, int>> coefficients;  // (natural index, value)
    int weight = 0;  // every matrix entry, when not 0 (else the default matrices)
};

void expect_block(const BlockCase& c) {
    BitsDecoder b(c.bits);
    b.d->picture_type = c.flags & MB_INTRA ? PICTURE_I : PICTURE_P;
    b.d->mb_flags = c.flags;
    if (c.weight) {
        std::memset(b.d->intra_matrix, c.weight, 64);
        std::memset(b.d->non_intra_matrix, c.weight, 64);
        build_quant_tables(b.d.get());
    }
    set_quantiser_scale(b.d.get(), c.scale);
    std::memset(b.d->blocks[0], 0, sizeof(b.d->blocks[0]));
    ASSERT_TRUE(decode_block(b.d.get(), 0)) << c.bits;
    int32_t expected[64] = {};
    for (auto [index, value] : c.coefficients) expected[index] = value;
    for (int i = 0; i < 64; ++i) EXPECT_EQ(b.d->blocks[0][i], expected[i]) << c.bits << " at " << i;
    int written = 0;
    for (const char* p = c.bits; *p; ++p) written += *p == '0' || *p == '1';
    EXPECT_EQ(b.consumed(), written) << c.bits;
}

TEST(Coefficients, FirstCodeEndOfBlockEscapesAndSaturation) {
    const int NON_INTRA = MB_FORWARD;
    // Non-intra magnitudes are (2 x level + 1) x scale x 16 / 16, then made odd;
    // intra AC magnitudes level x scale x matrix / 8, made odd.
    for (const BlockCase& c : {
             BlockCase{"1 0  10", NON_INTRA, 1, {{0, 3}}},             // "1s" first: run 0, level +1
             BlockCase{"1 1  10", NON_INTRA, 2, {{0, -5}}},            // 6 made odd
             BlockCase{"011 0  10", NON_INTRA, 1, {{1, 3}}},           // run 1 level 1 at scan 1
             BlockCase{"100 10", MB_INTRA, 1, {}},                     // DC size 0, then end of block
             BlockCase{"01 11  10", MB_INTRA, 1, {{0, 24}}},           // DC size 2, +3: 3 x 8
             BlockCase{"01 00  10", MB_INTRA, 1, {{0, -24}}},          // DC size 2, -3
             BlockCase{"000001 000000 00000000 11001000  10", NON_INTRA, 1, {{0, 401}}},   // level 200
             BlockCase{"000001 000000 10000000 00111000  10", NON_INTRA, 1, {{0, -401}}},  // level -200
             BlockCase{"000001 000011 11111111  10", NON_INTRA, 1, {{16, -3}}},            // run 3, level -1
             BlockCase{"100 000001 000000 00000000 11111111  10", MB_INTRA, 31, {{1, 2047}}},
             BlockCase{"100 000001 000000 10000000 00000001  10", MB_INTRA, 31, {{1, -2048}}},
             // Weights of 1: level 1 gives 1 / 8 (intra) or 3 / 16, both 0,
             // which stays 0; the larger level after it is made odd.
             BlockCase{"100 11 0  000001 000000 01100100  10", MB_INTRA, 1, {{8, 11}}, 1},
             BlockCase{"1 0  000001 000000 01100100  10", NON_INTRA, 1, {{1, 11}}, 1},
         })
        expect_block(c);
}

TEST(Coefficients, RunPastTheBlockFails) {
    BitsDecoder b("000001 111111 00000001  000001 000001 00000001  10");
    b.d->mb_flags = MB_FORWARD;
    b.d->picture_type = PICTURE_P;
    EXPECT_FALSE(decode_block(b.d.get(), 0));
}

TEST(Coefficients, EveryCodeOfTheTableDecodesToItsRunAndLevel) {
    // The table is a complete prefix code: 4095/4096 of all 16-bit inputs
    // decode (only 0000 0000 0000 xxxx is invalid).
    const VlcTables* t = vlc_tables;
    ASSERT_NE(t, nullptr);
    int valid = 0;
    for (uint32_t v = 0; v < 65536; ++v) valid += coeff_entry(t, t->coeff_next, v) != 0;
    EXPECT_EQ(valid, 65536 - 16);
    // Spot checks across both levels.
    struct Case {
        uint32_t bits16;
        int run, level, length;
    };
    for (const Case& c : {Case{0xC000, 0, 1, 2}, Case{0x2600, 0, 5, 8}, Case{0x0280, 0, 7, 10},
                          Case{0x01D0, 0, 8, 12}, Case{0x00D0, 0, 12, 13}, Case{0x007C, 0, 16, 14},
                          Case{0x0030, 0, 32, 15}, Case{0x001F, 27, 1, 16}, Case{0x0013, 1, 15, 16}}) {
        uint32_t e = coeff_entry(t, t->coeff_next, c.bits16);
        EXPECT_EQ(coeff_run(e), c.run) << std::hex << c.bits16;
        EXPECT_EQ(coeff_level(e), c.level) << std::hex << c.bits16;
        EXPECT_EQ(coeff_length_minus_one(e) + 1, c.length) << std::hex << c.bits16;
    }
}

}  // namespace

namespace {

// The one-step table gives what the two-level tables give, for every 17
// bits that it covers, and covers every code whose sign bit ends within its
// index bits.
TEST(Coefficients, OneStepTableAgreesWithTheTwoLevelTables) {
    const VlcTables* t = vlc_tables;
    ASSERT_NE(t, nullptr);
    struct Pair {
        const uint32_t* fast;
        const uint32_t* first_level;
    };
    for (const Pair& p : {Pair{t->coeff_fast_next, t->coeff_next}, Pair{t->coeff_fast_first, t->coeff_first}}) {
        int covered = 0;
        for (uint32_t v = 0; v < (1u << 17); ++v) {
            const uint32_t f = p.fast[v >> (17 - COEFF_FAST_BITS)];
            const uint32_t e = coeff_entry(t, p.first_level, v >> 1);
            const int length = coeff_length_minus_one(e) + 1;
            if (f & COEFF_FAST_LONG) {
                EXPECT_TRUE(e == 0 || length + 1 > COEFF_FAST_BITS || (e >> 10) == 0) << std::hex << v;
                continue;
            }
            ++covered;
            if (f & COEFF_FAST_END) {
                ASSERT_EQ(e >> 4, 0u) << std::hex << v;
                ASSERT_EQ(fast_length(f), length);
                continue;
            }
            ASSERT_EQ(fast_advance(f), coeff_run(e) + 1) << std::hex << v;
            ASSERT_EQ(fast_level(f), coeff_level(e)) << std::hex << v;
            ASSERT_EQ(fast_length(f), length + 1) << std::hex << v;
            ASSERT_EQ(fast_negative(f), ((v >> (16 - length)) & 1) != 0) << std::hex << v;
        }
        EXPECT_GT(covered, (1 << 17) * 9 / 10);
    }
}

}  // namespace
