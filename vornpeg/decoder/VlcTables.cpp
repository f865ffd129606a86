// The code tables of MPEG-1 video (ISO/IEC 11172-2 Annex B) as code lists,
// and the lookup tables built from them.
#include "VlcTables.h"

#include <cstdlib>
#include <cstring>

#include "MpegDecoder.h"

// build_vlc_tables returns its tables without storing them here and does not fill pixel_limit
// either; both are left to the initialising code.
VlcTables* vlc_tables = nullptr;
uint8_t pixel_limit[1280];

// Maps a position in scan order to row * 8 + column in the block: position 3 gives 16, which is
// row 2, column 0.
const uint8_t zigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Entry i belongs to the coefficient at zigzag[i], not to block position i: entry 3, the value 19,
// applies to row 2, column 0.
const uint8_t default_intra_matrix[64] = {
    8,  16, 16, 19, 16, 19, 22, 22, 22, 22, 22, 22, 26, 24, 26, 27,
    27, 27, 26, 26, 26, 26, 27, 27, 27, 29, 29, 29, 34, 34, 34, 29,
    29, 29, 27, 27, 29, 29, 32, 32, 34, 34, 37, 38, 37, 35, 35, 34,
    35, 38, 38, 40, 40, 40, 48, 48, 46, 46, 56, 56, 58, 69, 69, 83};

namespace {

// The code is kept as text because its leading zeros count: "011" and "0011" have the same numeric
// value and differ only in length.
struct Code {
    const char* bits;  // the code as '0' and '1', without a sign bit
    int value;
};

// Table B.1, increments 1 ... 33 (escape and stuffing are handled apart).
const Code ADDRESS_INCREMENT[] = {
    {"1", 1},            {"011", 2},          {"010", 3},          {"0011", 4},
    {"0010", 5},         {"00011", 6},        {"00010", 7},        {"0000111", 8},
    {"0000110", 9},      {"00001011", 10},    {"00001010", 11},    {"00001001", 12},
    {"00001000", 13},    {"00000111", 14},    {"00000110", 15},    {"0000010111", 16},
    {"0000010110", 17},  {"0000010101", 18},  {"0000010100", 19},  {"0000010011", 20},
    {"0000010010", 21},  {"00000100011", 22}, {"00000100010", 23}, {"00000100001", 24},
    {"00000100000", 25}, {"00000011111", 26}, {"00000011110", 27}, {"00000011101", 28},
    {"00000011100", 29}, {"00000011011", 30}, {"00000011010", 31}, {"00000011001", 32},
    {"00000011000", 33}};

// Table B.2b, macroblock types of P pictures, as flags.
const Code MB_TYPE_P[] = {
    {"1", MB_FORWARD | MB_PATTERN},
    {"01", MB_PATTERN},
    {"001", MB_FORWARD},
    {"00011", MB_INTRA},
    {"00010", MB_QUANT | MB_FORWARD | MB_PATTERN},
    {"00001", MB_QUANT | MB_PATTERN},
    {"000001", MB_QUANT | MB_INTRA}};

// Table B.2c, macroblock types of B pictures.
const Code MB_TYPE_B[] = {
    {"10", MB_FORWARD | MB_BACKWARD},
    {"11", MB_FORWARD | MB_BACKWARD | MB_PATTERN},
    {"010", MB_BACKWARD},
    {"011", MB_BACKWARD | MB_PATTERN},
    {"0010", MB_FORWARD},
    {"0011", MB_FORWARD | MB_PATTERN},
    {"00011", MB_INTRA},
    {"00010", MB_QUANT | MB_FORWARD | MB_BACKWARD | MB_PATTERN},
    {"000011", MB_QUANT | MB_FORWARD | MB_PATTERN},
    {"000010", MB_QUANT | MB_BACKWARD | MB_PATTERN},
    {"000001", MB_QUANT | MB_INTRA}};

// Table B.3, coded block patterns.
const Code CODED_BLOCK_PATTERN[] = {
    {"111", 60},       {"1101", 4},       {"1100", 8},       {"1011", 16},
    {"1010", 32},      {"10011", 12},     {"10010", 48},     {"10001", 20},
    {"10000", 40},     {"01111", 28},     {"01110", 44},     {"01101", 52},
    {"01100", 56},     {"01011", 1},      {"01010", 61},     {"01001", 2},
    {"01000", 62},     {"001111", 24},    {"001110", 36},    {"001101", 3},
    {"001100", 63},    {"0010111", 5},    {"0010110", 9},    {"0010101", 17},
    {"0010100", 33},   {"0010011", 6},    {"0010010", 10},   {"0010001", 18},
    {"0010000", 34},   {"00011111", 7},   {"00011110", 11},  {"00011101", 19},
    {"00011100", 35},  {"00011011", 13},  {"00011010", 49},  {"00011001", 21},
    {"00011000", 41},  {"00010111", 14},  {"00010110", 50},  {"00010101", 22},
    {"00010100", 42},  {"00010011", 15},  {"00010010", 51},  {"00010001", 23},
    {"00010000", 43},  {"00001111", 25},  {"00001110", 37},  {"00001101", 26},
    {"00001100", 38},  {"00001011", 29},  {"00001010", 45},  {"00001001", 53},
    {"00001000", 57},  {"00000111", 30},  {"00000110", 46},  {"00000101", 54},
    {"00000100", 58},  {"000000111", 31}, {"000000110", 47}, {"000000101", 55},
    {"000000100", 59}, {"000000011", 27}, {"000000010", 39}};

// Table B.4, motion codes 1 ... 16 by magnitude, without the sign bit.
const Code MOTION_CODE[] = {
    {"01", 1},          {"001", 2},         {"0001", 3},        {"000011", 4},
    {"0000101", 5},     {"0000100", 6},     {"0000011", 7},     {"000001011", 8},
    {"000001010", 9},   {"000001001", 10},  {"0000010001", 11}, {"0000010000", 12},
    {"0000001111", 13}, {"0000001110", 14}, {"0000001101", 15}, {"0000001100", 16}};

// Tables B.5a and B.5b, DC sizes.
const Code DC_SIZE_LUMINANCE[] = {{"100", 0},    {"00", 1},      {"01", 2},
                                  {"101", 3},    {"110", 4},     {"1110", 5},
                                  {"11110", 6},  {"111110", 7},  {"1111110", 8}};
const Code DC_SIZE_CHROMINANCE[] = {{"00", 0},      {"01", 1},       {"10", 2},
                                    {"110", 3},     {"1110", 4},     {"11110", 5},
                                    {"111110", 6},  {"1111110", 7},  {"11111110", 8}};

// A level of 0 marks the two entries that are not run and level pairs, so the builders test level
// before they treat an entry as a coefficient.
struct CoefficientCode {
    const char* bits;  // without the sign bit
    int run;
    int level;
};

// Table B.5c, dct_coeff_next, shortest codes first; end of block is run 0
// level 0, escape run 1 level 0.
const CoefficientCode COEFFICIENTS[] = {
    {"10", 0, 0},                {"11", 0, 1},                {"011", 1, 1},
    {"0100", 0, 2},              {"0101", 2, 1},              {"00101", 0, 3},
    {"00111", 3, 1},             {"00110", 4, 1},             {"000110", 1, 2},
    {"000111", 5, 1},            {"000101", 6, 1},            {"000100", 7, 1},
    {"000001", 1, 0},            {"0000110", 0, 4},           {"0000100", 2, 2},
    {"0000111", 8, 1},           {"0000101", 9, 1},           {"00100110", 0, 5},
    {"00100001", 0, 6},          {"00100101", 1, 3},          {"00100100", 3, 2},
    {"00100111", 10, 1},         {"00100011", 11, 1},         {"00100010", 12, 1},
    {"00100000", 13, 1},         {"0000001010", 0, 7},        {"0000001100", 1, 4},
    {"0000001011", 2, 3},        {"0000001111", 4, 2},        {"0000001001", 5, 2},
    {"0000001110", 14, 1},       {"0000001101", 15, 1},       {"0000001000", 16, 1},
    {"000000011101", 0, 8},      {"000000011000", 0, 9},      {"000000010011", 0, 10},
    {"000000010000", 0, 11},     {"000000011011", 1, 5},      {"000000010100", 2, 4},
    {"000000011100", 3, 3},      {"000000010010", 4, 3},      {"000000011110", 6, 2},
    {"000000010101", 7, 2},      {"000000010001", 8, 2},      {"000000011111", 17, 1},
    {"000000011010", 18, 1},     {"000000011001", 19, 1},     {"000000010111", 20, 1},
    {"000000010110", 21, 1},     {"0000000011010", 0, 12},    {"0000000011001", 0, 13},
    {"0000000011000", 0, 14},    {"0000000010111", 0, 15},    {"0000000010110", 1, 6},
    {"0000000010101", 1, 7},     {"0000000010100", 2, 5},     {"0000000010011", 3, 4},
    {"0000000010010", 5, 3},     {"0000000010001", 9, 2},     {"0000000010000", 10, 2},
    {"0000000011111", 22, 1},    {"0000000011110", 23, 1},    {"0000000011101", 24, 1},
    {"0000000011100", 25, 1},    {"0000000011011", 26, 1},    {"00000000011111", 0, 16},
    {"00000000011110", 0, 17},   {"00000000011101", 0, 18},   {"00000000011100", 0, 19},
    {"00000000011011", 0, 20},   {"00000000011010", 0, 21},   {"00000000011001", 0, 22},
    {"00000000011000", 0, 23},   {"00000000010111", 0, 24},   {"00000000010110", 0, 25},
    {"00000000010101", 0, 26},   {"00000000010100", 0, 27},   {"00000000010011", 0, 28},
    {"00000000010010", 0, 29},   {"00000000010001", 0, 30},   {"00000000010000", 0, 31},
    {"000000000011000", 0, 32},  {"000000000010111", 0, 33},  {"000000000010110", 0, 34},
    {"000000000010101", 0, 35},  {"000000000010100", 0, 36},  {"000000000010011", 0, 37},
    {"000000000010010", 0, 38},  {"000000000010001", 0, 39},  {"000000000010000", 0, 40},
    {"000000000011111", 1, 8},   {"000000000011110", 1, 9},   {"000000000011101", 1, 10},
    {"000000000011100", 1, 11},  {"000000000011011", 1, 12},  {"000000000011010", 1, 13},
    {"000000000011001", 1, 14},  {"0000000000010011", 1, 15}, {"0000000000010010", 1, 16},
    {"0000000000010001", 1, 17}, {"0000000000010000", 1, 18}, {"0000000000010100", 6, 3},
    {"0000000000011010", 11, 2}, {"0000000000011001", 12, 2}, {"0000000000011000", 13, 2},
    {"0000000000010111", 14, 2}, {"0000000000010110", 15, 2}, {"0000000000010101", 16, 2},
    {"0000000000011111", 27, 1}, {"0000000000011110", 28, 1}, {"0000000000011101", 29, 1},
    {"0000000000011100", 30, 1}, {"0000000000011011", 31, 1}};
// 111 run and level pairs plus end of block and escape. This catches a lost or doubled entry, but
// not a mistyped code.
static_assert(sizeof(COEFFICIENTS) / sizeof(COEFFICIENTS[0]) == 113);

// Tied to the header: coeff_next and coeff_first have 1 << 7 entries, and coeff_entry splits its
// 16 peeked bits into 7 and 9. A change here must be matched there and in the 9 used for the link
// shift below.
const int FIRST_LEVEL_BITS = 7;

// Reads the digits as a binary number, most significant first, so "0000101" gives 5. Leading zeros
// vanish from the result, so callers pair it with code_length.
uint32_t code_value(const char* bits) {
    uint32_t v = 0;
    for (const char* p = bits; *p; ++p) v = (v << 1) | static_cast<uint32_t>(*p - '0');
    return v;
}

int code_length(const char* bits) { return static_cast<int>(std::strlen(bits)); }

// Writes entry into every index of a table of index_bits that begins with the code.
template <typename T>
void fill_code(T* table, int index_bits, const char* bits, uint32_t entry) {
    // The code must not be longer than index_bits, or the shift count goes negative. With 11 index
    // bits, "011" has spread 8 and fills entries 768 to 1023, so whatever bits follow the code,
    // the lookup finds it. No code in a list is the beginning of another, so these ranges do not
    // overlap.
    int length = code_length(bits);
    int spread = index_bits - length;
    uint32_t first = code_value(bits) << spread;
    for (uint32_t i = 0; i < (1u << spread); ++i) table[first + i] = static_cast<T>(entry);
}

// Packs each entry as value above length. The length has to fit in the low value_shift bits, and
// the whole entry in T, since fill_code narrows it without a check.
template <typename T, size_t N>
void fill_codes(T* table, int index_bits, const Code (&codes)[N], int value_shift) {
    for (const Code& code : codes)
        fill_code(table, index_bits, code.bits,
                  (static_cast<uint32_t>(code.value) << value_shift) |
                      static_cast<uint32_t>(code_length(code.bits)));
}

// Packs level from bit 10, run from bit 4 and length less one in the low 4 bits, so that 16-bit
// codes still fit. "0101" (run 2, level 1) gives 1024 + 32 + 3 = 1059. Levels must stay below 64
// because coeff_second holds 16-bit entries; the largest here is 40. No listed code gives 0, which
// stays free to mean invalid.
uint32_t coefficient_leaf(const CoefficientCode& code) {
    return (static_cast<uint32_t>(code.level) << 10) | (static_cast<uint32_t>(code.run) << 4) |
           static_cast<uint32_t>(code_length(code.bits) - 1);
}

// Works in three passes: short codes go straight into coeff_next while the longest remainder under
// each 7-bit prefix is measured, then each such prefix gets a block of coeff_second, then the long
// codes are written into those blocks. The blocks cannot be placed before all remainders are
// known.
void build_coefficient_tables(VlcTables* t) {
    // Bits needed beyond the first 7, by prefix; 0 means that no long code begins with that
    // prefix.
    int extra_bits[1 << FIRST_LEVEL_BITS] = {};
    for (const CoefficientCode& code : COEFFICIENTS) {
        int length = code_length(code.bits);
        if (length <= FIRST_LEVEL_BITS) {
            fill_code(t->coeff_next, FIRST_LEVEL_BITS, code.bits, coefficient_leaf(code));
        } else {
            uint32_t prefix = code_value(code.bits) >> (length - FIRST_LEVEL_BITS);
            if (length - FIRST_LEVEL_BITS > extra_bits[prefix])
                extra_bits[prefix] = length - FIRST_LEVEL_BITS;
        }
    }
    int starts[1 << FIRST_LEVEL_BITS] = {};
    int start = 0;
    // Blocks are laid end to end in prefix order. Prefix 0 needs 9 more bits and takes 512
    // entries, prefix 1 needs 3 and takes 8, and prefixes 16 to 19 need 1 each and take 2 apiece:
    // 528 in all, the exact size of coeff_second. A longer code under some prefix would need a
    // larger array.
    for (int prefix = 0; prefix < (1 << FIRST_LEVEL_BITS); ++prefix) {
        if (extra_bits[prefix] == 0) continue;
        starts[prefix] = start;
        // The link holds the block's start from bit 4 and, in the low 4 bits, how far coeff_entry
        // shifts the remaining 9 peeked bits. For prefix 1 that is start 512 and shift 6, which
        // leaves 3 bits as the index within the block.
        t->coeff_next[prefix] = COEFF_LINK | (static_cast<uint32_t>(start) << 4) |
                                static_cast<uint32_t>(9 - extra_bits[prefix]);
        start += 1 << extra_bits[prefix];
    }
    for (const CoefficientCode& code : COEFFICIENTS) {
        int length = code_length(code.bits);
        if (length <= FIRST_LEVEL_BITS) continue;
        uint32_t value = code_value(code.bits);
        uint32_t prefix = value >> (length - FIRST_LEVEL_BITS);
        int c = extra_bits[prefix];
        int rest_bits = length - FIRST_LEVEL_BITS;
        uint32_t rest = value & ((1u << rest_bits) - 1);
        // A remainder shorter than the block's index is spread as in fill_code. "000000011101" has
        // prefix 0 and a 5-bit remainder of 29; the block uses 9 bits, so it fills entries 464 to
        // 479.
        uint32_t first = static_cast<uint32_t>(starts[prefix]) + (rest << (c - rest_bits));
        for (uint32_t i = 0; i < (1u << (c - rest_bits)); ++i)
            t->coeff_second[first + i] = static_cast<uint16_t>(coefficient_leaf(code));
    }
    // Copied only once the links are in place, so both first-level tables share coeff_second. The
    // loop then replaces entries 64 to 127, where coeff_next has end of block (64 to 95) and the
    // code "11" (96 to 127).
    std::memcpy(t->coeff_first, t->coeff_next, sizeof(t->coeff_first));
    // "1s" is run 0, level 1 for the first coefficient of a non-intra block.
    for (int i = 64; i < 128; ++i) t->coeff_first[i] = (1u << 10) | 0;
}

// One entry of the one-step table for a code and its sign.
uint32_t fast_entry(int bits, int run, int level, int negative) {
    // Here the length includes the sign bit, unlike in coefficient_leaf. "011" followed by sign 1
    // is 4 bits, run 1, level 1, giving 0x80010204. Levels must stay below 256 to keep out of the
    // flag bits.
    return static_cast<uint32_t>(bits) | (static_cast<uint32_t>(run + 1) << 8) |
           (static_cast<uint32_t>(level) << 16) | (static_cast<uint32_t>(negative) << 31);
}

// Fills the entries of a COEFF_FAST_BITS table that begin with value's
// top `bits` bits.
void fill_fast(uint32_t* table, uint32_t value, int bits, uint32_t entry) {
    // Like fill_code, but takes the code as a number, because the caller has already appended a
    // sign bit to it. bits must not exceed COEFF_FAST_BITS.
    const int spread = COEFF_FAST_BITS - bits;
    for (uint32_t i = 0; i < (1u << spread); ++i) table[(value << spread) + i] = entry;
}

void build_fast_coefficient_tables(VlcTables* t) {
    // Every entry starts out marked for the two-level tables; the loop below overwrites those it
    // can resolve in one step, so escape, long codes and invalid patterns keep the mark.
    for (uint32_t& f : t->coeff_fast_next) f = COEFF_FAST_LONG;
    for (const CoefficientCode& code : COEFFICIENTS) {
        const int length = code_length(code.bits);
        const uint32_t value = code_value(code.bits);
        if (code.level == 0) {
            // End of block has no sign bit, so its own 2 bits are the length to drop.
            if (code.run == 0) fill_fast(t->coeff_fast_next, value, length, COEFF_FAST_END | 2);
            continue;  // escape takes the two-level tables
        }
        // The sign must fit in the index too, so 10 bits is the longest code taken. Such a code
        // fills one entry per sign: "0000001010" with sign 1 is entry 21.
        if (length + 1 > COEFF_FAST_BITS) continue;
        for (int negative = 0; negative < 2; ++negative)
            fill_fast(t->coeff_fast_next, (value << 1) | static_cast<uint32_t>(negative), length + 1,
                      fast_entry(length + 1, code.run, code.level, negative));
    }
    std::memcpy(t->coeff_fast_first, t->coeff_fast_next, sizeof(t->coeff_fast_first));
    // The first coefficient's "1s" takes 2 bits with its sign: entries 1024 to 1535 are +1 and
    // 1536 to 2047 are -1. This overwrites end of block and the 3-bit form of the same
    // coefficient, so no entry of coeff_fast_first carries COEFF_FAST_END.
    for (int negative = 0; negative < 2; ++negative)
        fill_fast(t->coeff_fast_first, 2u | static_cast<uint32_t>(negative), 2, fast_entry(2, 0, 1, negative));
}

}  // namespace

// The caller owns the result, which comes from calloc and so must be released with free, not
// delete.
VlcTables* build_vlc_tables() {
    // Zeroed memory matters: bit patterns that no code covers are never written, and their 0
    // entry, with length 0, is what marks them invalid.
    auto* t = static_cast<VlcTables*>(std::calloc(1, sizeof(VlcTables)));
    if (!t) return nullptr;
    // The flags share a byte with a 3-bit length, so they must fit in 5 bits.
    fill_codes(t->mb_type_p, 6, MB_TYPE_P, 3);
    fill_codes(t->mb_type_b, 6, MB_TYPE_B, 3);
    // Entries 0 to 23 stay 0, among them escape (00000001000, entry 8) and stuffing (00000001111,
    // entry 15), so a reader has to check for those two itself.
    fill_codes(t->mb_address_increment, 11, ADDRESS_INCREMENT, 8);
    fill_codes(t->coded_block_pattern, 9, CODED_BLOCK_PATTERN, 8);
    // The index is wider than the longest code, 7 bits here and 8 for chrominance, so even the
    // longest fills 4 entries: "1111110" takes 504 to 507.
    fill_codes(t->dc_size_luminance, 9, DC_SIZE_LUMINANCE, 4);
    fill_codes(t->dc_size_chrominance, 10, DC_SIZE_CHROMINANCE, 4);
    // Motion codes are indexed by the 9 bits after their leading 0 and store
    // their length less one.
    for (const Code& code : MOTION_CODE)
        fill_code(t->motion_code, 9, code.bits + 1,
                  (static_cast<uint32_t>(code.value) << 8) |
                      static_cast<uint32_t>(code_length(code.bits) - 1));
    build_coefficient_tables(t);
    // Does not read the two-level tables, but its COEFF_FAST_LONG entries send the reader to them,
    // so both sets have to be built from the same list.
    build_fast_coefficient_tables(t);
    return t;
}
