// Lookup tables of the variable-length codes, indexed by peeked bits, and the
// saturation table of block output. Built once, read-only while decoding.
#pragma once

#include <cstdint>

// 11 bits: the codes of 10 bits and their sign, common in detailed
// pictures, take one step too.
const int COEFF_FAST_BITS = 11;

struct VlcTables {
    uint8_t mb_type_p[64];               // flags << 3 | length
    uint8_t mb_type_b[64];               // flags << 3 | length
    uint16_t mb_address_increment[2048]; // increment << 8 | length
    uint16_t motion_code[512];           // magnitude << 8 | (length - 1)
    uint16_t coded_block_pattern[512];   // pattern << 8 | length
    uint8_t dc_size_luminance[512];      // size << 4 | length
    uint8_t dc_size_chrominance[1024];   // size << 4 | length
    uint32_t coeff_next[128];            // leaf, or link with bit 31 set
    uint32_t coeff_first[128];
    uint16_t coeff_second[528];
    // Codes whose sign bit ends within the first COEFF_FAST_BITS bits, by
    // those bits, in one step: byte 0 the bits to drop with the sign, byte 1
    // the run plus one (the scan positions to advance), byte 2 the level,
    // bit 31 negative (a sign as it stands). Bit 30 marks the end of block
    // (byte 0 its length), bit 29 the others (longer codes, escape, invalid
    // codes), which take the two-level tables: one test of both flags
    // leaves the common codes.
    uint32_t coeff_fast_next[1 << COEFF_FAST_BITS];
    uint32_t coeff_fast_first[1 << COEFF_FAST_BITS];
};

const uint32_t COEFF_FAST_END = 1u << 30;
const uint32_t COEFF_FAST_LONG = 1u << 29;
const uint32_t COEFF_FAST_NOT_PLAIN = COEFF_FAST_END | COEFF_FAST_LONG;
inline int fast_length(uint32_t f) { return static_cast<int>(f & 0xFF); }
inline int fast_advance(uint32_t f) { return static_cast<int>((f >> 8) & 0xFF); }
inline int fast_level(uint32_t f) { return static_cast<int>((f >> 16) & 0xFF); }
inline bool fast_negative(uint32_t f) { return (f >> 31) != 0; }
// 0, or -1 for a negative level: bit 31 spread by an arithmetic shift.
inline int32_t fast_sign(uint32_t f) { return static_cast<int32_t>(f) >> 31; }

// Coefficient leaf fields.
inline int coeff_length_minus_one(uint32_t e) { return static_cast<int>(e & 0xF); }
inline int coeff_run(uint32_t e) { return static_cast<int>((e >> 4) & 63); }
inline int coeff_level(uint32_t e) { return static_cast<int>(e >> 10); }
const uint32_t COEFF_LINK = 0x80000000u;

// The coefficient entry for 16 peeked bits, following a link; 0 is invalid.
inline uint32_t coeff_entry(const VlcTables* t, const uint32_t* first_level, uint32_t v) {
    uint32_t e = first_level[v >> 9];
    if (e & COEFF_LINK) {
        uint32_t start = (e & 0x7FFFFFFFu) >> 4;
        e = t->coeff_second[start + ((v & 0x1FF) >> (e & 0xF))];
    }
    return e;
}

// Null until mpeg_init_tables has built them.
extern VlcTables* vlc_tables;

extern const uint8_t zigzag[64];
extern const uint8_t default_intra_matrix[64];  // in scan order

// v limited to 0 ... 255, for v in -512 ... 767 (index v + 512).
extern uint8_t pixel_limit[1280];

// Builds the tables from the code lists; null when out of memory.
VlcTables* build_vlc_tables();
