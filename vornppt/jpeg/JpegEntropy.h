// The entropy stage: one bit reader over the entropy-coded data of both
// paths, the Huffman decoding, and the block decoders of every kind of
// scan. Inline, so that each path's loops (JpegSequential.cpp,
// JpegScanByScan.cpp) keep the reader's state in registers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "JpegBitReader.h"
#include "JpegHuffman.h"
#include "JpegVector.h"
#include "JpegZigzag.h"

// ---- Huffman decoding ----------------------------------------------------

// The code at the top of 16 bits: its length (0 for a code that is not in
// the table) and value.
struct CodeMatch {
    int length;
    int value;
};

inline __attribute__((always_inline)) CodeMatch matchCode(uint32_t peek, const HuffmanTable& table,
                                                          const HuffmanLookup& lookup) {
    const uint16_t entry = lookup.fast[peek >> (16 - HuffmanLookup::FAST_BITS)];
    if (entry != 0) return {entry >> 8, entry & 0xFF};
    for (int length = HuffmanLookup::FAST_BITS + 1; length <= 16; length++) {
        const int32_t code = int32_t(peek >> (16 - length));
        if (code <= lookup.maxcode[length])
            return {length, table.values[lookup.valptr[length] + code - lookup.mincode[length]]};
    }
    return {0, 0};
}

// The value of the next code, or -1 for a code that is not in the table
// (16 bits are then used up, as when matching them one by one).
inline int decodeCode(BitReader& bits, const HuffmanTable& table, const HuffmanLookup& lookup) {
    if (bits.count < 16) bits.fill();
    const CodeMatch match = matchCode(uint32_t(bits.buffer >> (bits.count - 16)) & 0xFFFF, table, lookup);
    if (match.length == 0) {
        bits.count -= 16;
        return -1;
    }
    bits.count -= match.length;
    return match.value;
}

inline uint32_t peekValueBits(const BitReader& bits) {
    return uint32_t(bits.buffer >> (bits.count - HuffmanLookup::VALUE_BITS)) & ((1u << HuffmanLookup::VALUE_BITS) - 1);
}

// The value of a non-zero entry of HuffmanLookup::fast_value, the code's
// bits and the value's taken.
inline __attribute__((always_inline)) int32_t takeValue(BitReader& bits, int32_t entry) {
    bits.count -= entry & 0xFF;
    if ((entry & HuffmanLookup::CODE_ONLY) == 0) return entry >> 16;
    const int s = entry >> 16;
    const uint32_t raw = bits.bits(s);
    return raw < (1u << (s - 1)) ? int32_t(raw) - (1 << s) + 1 : int32_t(raw);
}

// The run of a non-zero entry of HuffmanLookup::fast_value.
inline int entryRun(int32_t entry) { return (entry >> 8) & 0x7F; }

// A code and its extended bits together, once the bits are there, out of
// line: it is rare, and the look-up loops keep their registers.
struct LongValue {
    int32_t value;
    int32_t count;  // the bit count afterwards
    int32_t extra;
};

template <bool DC>
__attribute__((noinline)) inline LongValue decodeLongValue(uint64_t buffer, int32_t count, const HuffmanTable& table,
                                                           const HuffmanLookup& lookup) {
    const CodeMatch match = matchCode(uint32_t(buffer >> (count - 16)) & 0xFFFF, table, lookup);
    if (match.length == 0) return {-1, count - 16, 0};
    const int s = DC ? match.value : match.value & 15;
    if (s == 0 || s > 16) return {match.value, count - match.length, 0};
    // At least 32 bits were there: the code's and these.
    count -= match.length + s;
    const uint32_t raw = uint32_t(buffer >> count) & ((1u << s) - 1);
    return {match.value, count,
            raw < (1u << (s - 1)) ? static_cast<int32_t>(raw) - (1 << s) + 1 : static_cast<int32_t>(raw)};
}

// The value of the next code, or -1 for a code that is not in the table.
// For a value with a size part (all of a DC value, the low four bits of an
// AC value), `extra` gets the extended bits that follow the code; a DC size
// above 16 takes no bits and is left to the caller. One fill serves the
// code and, mostly, its bits.
template <bool DC>
inline __attribute__((always_inline)) int decodeValue(BitReader& bits, const HuffmanTable& table,
                                                      const HuffmanLookup& lookup, int32_t* extra) {
    if (bits.count < 32) bits.fill();
    const LongValue result = decodeLongValue<DC>(bits.buffer, bits.count, table, lookup);
    bits.count = result.count;
    *extra = result.extra;
    return result.value;
}

// ---- sequential blocks, MCU by MCU ---------------------------------------

// A block stored column by column (column * 8 + row), as the MCU step
// keeps its coefficients: the transform's row pass then takes one column
// of all eight rows as one vector. Per coded position k: where it goes,
// and its row's bits for the row masks: the row's bit, and past the first
// column the same bit above it (<< 8) for the mask of those rows.
struct ColumnOrder {
    uint8_t position[64];
    uint16_t rowBits[64];
    constexpr ColumnOrder() : position(), rowBits() {
        for (int k = 0; k < 64; k++) {
            const int row = JPEG_ZIGZAG[k] >> 3, column = JPEG_ZIGZAG[k] & 7;
            position[k] = uint8_t(8 * column + row);
            rowBits[k] = uint16_t((1u << row) | (column != 0 ? 1u << (row + 8) : 0));
        }
    }
};
inline constexpr ColumnOrder COLUMN_ORDER;

// One block of a sequential scan, dequantised, into `coef`. With
// COLUMN_ORDER, `coef` is stored column by column and the row masks
// (`rows`: its rows that may hold non-zero values, `acRows`: those that
// may hold them past the first column) come from the block before: only
// those rows need clearing; otherwise it is in natural order and cleared
// whole. A block whose DC code is invalid leaves `coef` and the masks as
// they were.
template <bool IN_COLUMN_ORDER>
inline __attribute__((always_inline)) void decodeSequentialBlock(BitReader& bits,
                                                                 const BlockTables& tables, int32_t* dcPred,
                                                                 int32_t* coef, uint8_t* rowMask,
                                                                 uint8_t* acRowMask) {
    const int32_t* q = tables.quant;
    int32_t d;
    const HuffmanLookup& dcLookup = *tables.dcLookup;
    // The one look-up takes at most VALUE_BITS bits; decodeValue fills
    // for itself.
    if (bits.count < HuffmanLookup::VALUE_BITS) bits.fill();
    const int32_t dcEntry = dcLookup.fast_value[peekValueBits(bits)];
    if (dcEntry != 0) {
        d = takeValue(bits, dcEntry);
    } else {
        const int s = decodeValue<true>(bits, *tables.dc, dcLookup, &d);
        // A DC size beyond what the bit reader can give counts as an invalid code.
        if (s < 0 || s > 16) {
            bits.invalidCode = true;
            return;
        }
    }
    if (IN_COLUMN_ORDER) {
        // Without values past the first column only that column (the
        // first eight) can hold any.
        // (Vector stores: a call of memset costs more here.)
        if (*acRowMask != 0)
            for (int i = 0; i < 64; i += 8) store(coef + i, Lanes{});
        else if (*rowMask != 0)
            store(coef, Lanes{});
    } else {
        std::memset(coef, 0, 64 * sizeof(int32_t));
    }
    *dcPred = s32(u32(*dcPred) + u32(d));
    coef[0] = s32(u32(*dcPred) * u32(q[0]));
    unsigned rows = coef[0] != 0 ? 1u : 0u, acRows = 0;

    const HuffmanTable& ac = *tables.ac;
    const HuffmanLookup& acLookup = *tables.acLookup;
    for (int k = 1; k <= 63;) {
        int32_t v;
        if (bits.count < HuffmanLookup::VALUE_BITS) bits.fill();
        const int32_t entry = acLookup.fast_value[peekValueBits(bits)];
        if (entry != 0) {
            v = takeValue(bits, entry);
            k += entryRun(entry);
        } else {
            const int rs = decodeValue<false>(bits, ac, acLookup, &v);
            if (rs <= 0) {
                // Invalid, or end of block: the rest stays 0.
                bits.invalidCode = bits.invalidCode || rs < 0;
                break;
            }
            k += rs >> 4;
        }
        if (k > 63) break;
        const int32_t value = s32(u32(v) * u32(q[k]));
        if (IN_COLUMN_ORDER) {
            // A mask bit for a value that is 0 after all only costs a
            // shortcut of the transform.
            coef[COLUMN_ORDER.position[k]] = value;
            rows |= COLUMN_ORDER.rowBits[k];
        } else {
            const int at = JPEG_ZIGZAG[k];
            coef[at] = value;
            if (value != 0) {
                rows |= 1u << (at >> 3);
                if ((at & 7) != 0) acRows |= 1u << (at >> 3);
            }
        }
        k++;
    }
    if (IN_COLUMN_ORDER) acRows = rows >> 8;
    *rowMask = static_cast<uint8_t>(rows);
    *acRowMask = static_cast<uint8_t>(acRows);
}

// ---- blocks of coefficient planes, scan by scan --------------------------

// The block decoders of each kind of scan, on one block's 64 quantised
// coefficients in natural order.
struct ScanContext {
    BitReader* bits;
    const HuffmanTable* dcTable;
    const HuffmanLookup* dcLookup;
    const HuffmanTable* acTable;
    const HuffmanLookup* acLookup;
    int32_t* dcPred;
    int32_t* endOfBandRun;
    int start, end, low;
};

// An invalid code here counts as 0 (a zero DC difference, an end of band).
inline int scanValue(BitReader* bits, const HuffmanTable& table, const HuffmanLookup& lookup) {
    const int value = decodeCode(*bits, table, lookup);
    if (value >= 0) return value;
    bits->invalidCode = true;
    return 0;
}

// v * 2^shift in the wrap-around arithmetic of the planes.
inline int16_t scaled(int32_t v, int shift) { return int16_t(uint32_t(v) << shift); }

inline void sequentialPlaneBlock(const ScanContext& s, int16_t* block) {
    std::memset(block, 0, 64 * sizeof(int16_t));
    const int size = scanValue(s.bits, *s.dcTable, *s.dcLookup);
    *s.dcPred = int32_t(uint32_t(*s.dcPred) + uint32_t(s.bits->extended(std::min(size, 16))));
    block[0] = int16_t(*s.dcPred);
    for (int k = 1; k <= 63; k++) {
        const int rs = scanValue(s.bits, *s.acTable, *s.acLookup);
        const int run = rs >> 4, bitCount = rs & 15;
        if (bitCount == 0) {
            if (run != 15) break;
            k += 15;
            continue;
        }
        k += run;
        if (k > 63) break;
        block[JPEG_ZIGZAG[k]] = int16_t(s.bits->extended(bitCount));
    }
}

inline void dcFirstBlock(const ScanContext& s, int16_t* block) {
    const int size = scanValue(s.bits, *s.dcTable, *s.dcLookup);
    *s.dcPred = int32_t(uint32_t(*s.dcPred) + uint32_t(s.bits->extended(std::min(size, 16))));
    block[0] = scaled(*s.dcPred, s.low);
}

inline void dcRefineBlock(const ScanContext& s, int16_t* block) {
    if (s.bits->bits(1) != 0) block[0] = int16_t(block[0] | (1 << s.low));
}

inline void acFirstBlock(const ScanContext& s, int16_t* block) {
    if (*s.endOfBandRun > 0) {
        --*s.endOfBandRun;
        return;
    }
    for (int k = s.start; k <= s.end; k++) {
        const int rs = scanValue(s.bits, *s.acTable, *s.acLookup);
        const int run = rs >> 4, bitCount = rs & 15;
        if (bitCount == 0) {
            if (run != 15) {
                // An end of band, for this block and (1 << run) - 1 + bits more.
                *s.endOfBandRun = int32_t((1u << run) - 1 + s.bits->bits(run));
                return;
            }
            k += 15;
            continue;
        }
        k += run;
        if (k > s.end) return;
        block[JPEG_ZIGZAG[k]] = scaled(s.bits->extended(bitCount), s.low);
    }
}

// A correction bit for a coefficient already non-zero: it moves away from
// zero by the refined bit.
inline void refine(BitReader* bits, int16_t* coefficient, int bit) {
    if (bits->bits(1) != 0 && (*coefficient & bit) == 0)
        *coefficient = int16_t(*coefficient >= 0 ? *coefficient + bit : *coefficient - bit);
}

inline void acRefineBlock(const ScanContext& s, int16_t* block) {
    const int bit = 1 << s.low;
    int k = s.start;
    if (*s.endOfBandRun == 0) {
        for (; k <= s.end; k++) {
            const int rs = scanValue(s.bits, *s.acTable, *s.acLookup);
            int run = rs >> 4;
            int value = 0;
            if ((rs & 15) != 0) {
                // A newly non-zero coefficient is always +-1 at this bit.
                value = s.bits->bits(1) != 0 ? bit : -bit;
            } else if (run != 15) {
                *s.endOfBandRun = int32_t((1u << run) + s.bits->bits(run));
                break;
            }
            // Past `run` zero coefficients (refining the non-zero ones met
            // on the way) to where the new value goes.
            for (; k <= s.end; k++) {
                int16_t* coefficient = block + JPEG_ZIGZAG[k];
                if (*coefficient != 0) {
                    refine(s.bits, coefficient, bit);
                } else {
                    if (run == 0) break;
                    run--;
                }
            }
            if (value != 0 && k <= s.end) block[JPEG_ZIGZAG[k]] = int16_t(value);
        }
    }
    if (*s.endOfBandRun > 0) {
        // Inside a run of ends of band: only correction bits.
        for (; k <= s.end; k++) {
            int16_t* coefficient = block + JPEG_ZIGZAG[k];
            if (*coefficient != 0) refine(s.bits, coefficient, bit);
        }
        --*s.endOfBandRun;
    }
}
