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
    const CodeMatch match = matchCode(bits.peek(16), table, lookup);
    if (match.length == 0) {
        bits.skip(16);
        return -1;
    }
    bits.skip(match.length);
    return match.value;
}

template <class Reader>
inline uint32_t peekValueBits(const Reader& bits) {
    return bits.peek(HuffmanLookup::VALUE_BITS);
}

// The extension of T.81 F.2.2.1, without a branch: `raw` (s bits, s >= 1)
// as a signed value.
inline int32_t extendedValue(uint32_t raw, int s) {
    const uint32_t below = ((raw >> (s - 1)) & 1) - 1;  // all ones when the top bit is clear
    return int32_t(raw - (below & ((1u << s) - 1)));
}

// The value of a non-zero entry of HuffmanLookup::fast_value, the code's
// bits and the value's taken; a code whose bits go past the look-up takes
// them after one fill for both, as decodeValue does.
inline __attribute__((always_inline)) int32_t takeValue(BitCursor& bits, int32_t entry) {
    const int length = entry & 0xFF;
    if ((entry & HuffmanLookup::CODE_ONLY) == 0) {
        bits.skip(length);
        return entry >> 16;
    }
    if (bits.count < 32) bits.fill();
    const int s = entry >> 16;
    const uint32_t raw = uint32_t((bits.buffer << length) >> (64 - s));
    bits.skip(length + s);
    return extendedValue(raw, s);
}

// The run of a non-zero entry of HuffmanLookup::fast_value.
inline int entryRun(int32_t entry) { return (entry >> 8) & 0x7F; }

// A code and its extended bits together, once the bits are there, out of
// line: it is rare, and the look-up loops keep their registers.
struct LongValue {
    int32_t value;
    int32_t used;  // the bits taken
    int32_t extra;
};

template <bool DC>
__attribute__((noinline)) inline LongValue decodeLongValue(uint64_t buffer, const HuffmanTable& table,
                                                           const HuffmanLookup& lookup) {
    const CodeMatch match = matchCode(uint32_t(buffer >> 48), table, lookup);
    if (match.length == 0) return {-1, 16, 0};
    const int s = DC ? match.value : match.value & 15;
    if (s == 0 || s > 16) return {match.value, match.length, 0};
    // At least 32 bits were there: the code's and these.
    const uint32_t raw = uint32_t((buffer << match.length) >> (64 - s));
    return {match.value, match.length + s, extendedValue(raw, s)};
}

// The value of the next code, or -1 for a code that is not in the table.
// For a value with a size part (all of a DC value, the low four bits of an
// AC value), `extra` gets the extended bits that follow the code; a DC size
// above 16 takes no bits and is left to the caller. One fill serves the
// code and, mostly, its bits.
template <bool DC>
inline __attribute__((always_inline)) int decodeValue(BitCursor& bits, const HuffmanTable& table,
                                                      const HuffmanLookup& lookup, int32_t* extra) {
    if (bits.count < 32) bits.fill();
    const LongValue result = decodeLongValue<DC>(bits.buffer, table, lookup);
    bits.skip(result.used);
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
inline __attribute__((always_inline)) void decodeSequentialBlock(BitCursor& bits,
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
            bits.reader.invalidCode = true;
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
                bits.reader.invalidCode = bits.reader.invalidCode || rs < 0;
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
// coefficients in natural order. Each takes a code and its value bits with
// one look-up where the table has them, and the codes it does not have
// (longer ones, invalid ones, a refinement's value of more than one bit)
// one by one.
struct ScanContext {
    const HuffmanTable* dcTable;
    const HuffmanLookup* dcLookup;
    const HuffmanTable* acTable;
    const HuffmanLookup* acLookup;
    int32_t* dcPred;
    int32_t* endOfBandRun;
    int start, end, low;
};

// An invalid code here counts as 0 (a zero DC difference, an end of band).
inline int scanValue(BitReader& bits, const HuffmanTable& table, const HuffmanLookup& lookup) {
    const int value = decodeCode(bits, table, lookup);
    if (value >= 0) return value;
    bits.invalidCode = true;
    return 0;
}

// v * 2^shift in the wrap-around arithmetic of the planes.
inline int16_t scaled(int32_t v, int shift) { return int16_t(uint32_t(v) << shift); }

// The entry of the code at the reader's position (0 when the look-up does
// not have it), filled as decodeCode fills.
inline __attribute__((always_inline)) int32_t peekEntry(BitReader& bits, const HuffmanLookup& lookup) {
    if (bits.count < 16) bits.fill();
    return lookup.fast_value[peekValueBits(bits)];
}

// The value of a non-zero entry of HuffmanLookup::fast_value: the code's
// bits taken, then the value's, as decodeCode and extended take them.
inline __attribute__((always_inline)) int32_t takeCodeThenBits(BitReader& bits, int32_t entry) {
    bits.skip(entry & 0xFF);
    if ((entry & HuffmanLookup::CODE_ONLY) == 0) return entry >> 16;
    const int s = entry >> 16;
    return extendedValue(bits.bits(s), s);
}

// The next DC difference; a size above 16 takes 16 bits.
inline __attribute__((always_inline)) int32_t dcDifference(const ScanContext& s, BitReader& bits) {
    const int32_t entry = peekEntry(bits, *s.dcLookup);
    if (entry != 0) return takeCodeThenBits(bits, entry);
    const int size = scanValue(bits, *s.dcTable, *s.dcLookup);
    return bits.extended(std::min(size, 16));
}

// The size of a value's extended bits.
inline int valueSize(int32_t value) { return 32 - __builtin_clz(uint32_t(value < 0 ? -value : value)); }

// The next AC code of a band at position k: its run, whether it has value
// bits (none: 16 zeros, or an end of band or block) and its value. A value
// that falls past `last` (damaged data) is not read: its bits are left to
// what follows, as when codes and bits are taken one at a time.
struct BandCode {
    int run;
    bool hasValue;
    int32_t value;
};

inline __attribute__((always_inline)) BandCode nextBandCode(const ScanContext& s, BitReader& bits, int k, int last) {
    const int32_t entry = peekEntry(bits, *s.acLookup);
    if (entry == 0) {
        const int rs = scanValue(bits, *s.acTable, *s.acLookup);
        const int run = rs >> 4, size = rs & 15;
        if (size == 0 || k + run > last) return {run, size != 0, 0};
        return {run, true, bits.extended(size)};
    }
    const int run = entryRun(entry);
    const bool codeOnly = (entry & HuffmanLookup::CODE_ONLY) != 0;
    if (!codeOnly && (entry >> 16) == 0) {
        bits.skip(entry & 0xFF);
        return {run, false, 0};
    }
    if (k + run <= last) return {run, true, takeCodeThenBits(bits, entry)};
    bits.skip(codeOnly ? entry & 0xFF : (entry & 0xFF) - valueSize(entry >> 16));
    return {run, true, 0};
}

inline void sequentialPlaneBlock(const ScanContext& s, BitReader& bits, int16_t* block) {
    std::memset(block, 0, 64 * sizeof(int16_t));
    *s.dcPred = int32_t(uint32_t(*s.dcPred) + uint32_t(dcDifference(s, bits)));
    block[0] = int16_t(*s.dcPred);
    for (int k = 1; k <= 63; k++) {
        const BandCode code = nextBandCode(s, bits, k, 63);
        if (!code.hasValue) {
            if (code.run != 15) break;
            k += 15;
            continue;
        }
        k += code.run;
        if (k > 63) break;
        block[JPEG_ZIGZAG[k]] = int16_t(code.value);
    }
}

inline void dcFirstBlock(const ScanContext& s, BitReader& bits, int16_t* block) {
    *s.dcPred = int32_t(uint32_t(*s.dcPred) + uint32_t(dcDifference(s, bits)));
    block[0] = scaled(*s.dcPred, s.low);
}

inline void dcRefineBlock(const ScanContext& s, BitReader& bits, int16_t* block) {
    if (bits.bits(1) != 0) block[0] = int16_t(block[0] | (1 << s.low));
}

// The ends of band a code without value bits starts (this block's among
// them) when its run is below 15 (END_OF_BLOCK_RUN counts as 0).
inline int32_t endsOfBand(BitReader& bits, int run) {
    if (run == HuffmanLookup::END_OF_BLOCK_RUN) run = 0;
    return int32_t((1u << run) + bits.bits(run));
}

inline void acFirstBlock(const ScanContext& s, BitReader& bits, int16_t* block) {
    if (*s.endOfBandRun > 0) {
        --*s.endOfBandRun;
        return;
    }
    for (int k = s.start; k <= s.end; k++) {
        const BandCode code = nextBandCode(s, bits, k, s.end);
        if (!code.hasValue) {
            if (code.run != 15) {
                // An end of band, for this block and the ones that follow.
                *s.endOfBandRun = endsOfBand(bits, code.run) - 1;
                return;
            }
            k += 15;
            continue;
        }
        k += code.run;
        if (k > s.end) return;
        block[JPEG_ZIGZAG[k]] = scaled(code.value, s.low);
    }
}

// Bits from..to-1 (0 <= from <= to <= 64).
inline uint64_t positionsBetween(int from, int to) {
    const uint64_t below = to >= 64 ? ~uint64_t(0) : (uint64_t(1) << to) - 1;
    return below & ~((uint64_t(1) << from) - 1);
}

// The correction bits of the coefficients at the zigzag positions of
// `positions` (all non-zero), in order: a set bit moves a coefficient away
// from zero by the refined bit, unless it has that bit already.
inline __attribute__((always_inline)) void refine(BitReader& bits, int16_t* block, uint64_t positions, int bit) {
    for (; positions != 0; positions &= positions - 1) {
        int16_t* coefficient = block + JPEG_ZIGZAG[__builtin_ctzll(positions)];
        const int value = *coefficient;
        const int corrected = int(bits.bits(1)) & ((value & bit) == 0);
        const int sign = value >> 31;
        *coefficient = int16_t(value + ((corrected * bit) ^ sign) - sign);
    }
}

// Per row of a block and the row's non-zero columns (bit c for column c):
// those coefficients' bits in zigzag order.
struct ZigzagOfRows {
    uint64_t bits[8][256];
    constexpr ZigzagOfRows() : bits() {
        for (int k = 0; k < 64; k++)
            for (int columns = 0; columns < 256; columns++)
                if ((columns >> (JPEG_ZIGZAG[k] & 7)) & 1) bits[JPEG_ZIGZAG[k] >> 3][columns] |= uint64_t(1) << k;
    }
};
inline constexpr ZigzagOfRows ZIGZAG_OF_ROWS;

// Bit k: the coefficient at zigzag position k is non-zero. Row by row as
// vectors: each row's eight lanes to one byte (the top bit of each lane
// gathered by a multiplication whose partial products do not overlap).
inline uint64_t nonZeroInZigzagOrder(const int16_t* block) {
    typedef int16_t Row __attribute__((vector_size(16)));
    typedef int8_t RowBytes __attribute__((vector_size(8)));
    uint64_t mask = 0;
    for (int r = 0; r < 8; r++) {
        Row row;
        std::memcpy(&row, block + 8 * r, sizeof row);
        const RowBytes nonZero = __builtin_convertvector(row != 0, RowBytes);
        uint64_t lanes;
        std::memcpy(&lanes, &nonZero, sizeof lanes);
        const uint64_t columns = ((lanes & 0x8080808080808080ull) * 0x0002040810204081ull) >> 56;
        mask |= ZIGZAG_OF_ROWS.bits[r][columns];
    }
    return mask;
}

inline void acRefineBlock(const ScanContext& s, BitReader& bits, int16_t* block) {
    const int bit = 1 << s.low;
    // Bit k: the coefficient at zigzag position k of the band is non-zero
    // (a new value goes only where the decoding has passed).
    const uint64_t nonZero = nonZeroInZigzagOrder(block) & positionsBetween(s.start, s.end + 1);
    int k = s.start;
    if (*s.endOfBandRun == 0) {
        for (; k <= s.end; k++) {
            int run, value = 0;
            const int32_t entry = peekEntry(bits, *s.acLookup);
            const int32_t entryValue = entry >> 16;
            if (entry != 0 && (entry & HuffmanLookup::CODE_ONLY) == 0 && entryValue >= -1 && entryValue <= 1) {
                // No value bits, or the one bit of a newly non-zero
                // coefficient (always +-1 at this bit).
                bits.skip(entry & 0xFF);
                run = entryRun(entry);
                value = entryValue * bit;
            } else {
                const int rs = scanValue(bits, *s.acTable, *s.acLookup);
                run = rs >> 4;
                if ((rs & 15) != 0) value = bits.bits(1) != 0 ? bit : -bit;
            }
            if (value == 0 && run != 15) {
                *s.endOfBandRun = endsOfBand(bits, run);
                break;
            }
            // Past `run` zero coefficients (refining the non-zero ones met
            // on the way) to the zero where the new value goes.
            uint64_t zeros = ~nonZero & positionsBetween(k, s.end + 1);
            for (; run > 0 && zeros != 0; run--) zeros &= zeros - 1;
            const int at = zeros != 0 ? __builtin_ctzll(zeros) : s.end + 1;
            refine(bits, block, nonZero & positionsBetween(k, at), bit);
            k = at;
            if (value != 0 && k <= s.end) block[JPEG_ZIGZAG[k]] = int16_t(value);
        }
    }
    if (*s.endOfBandRun > 0) {
        // Inside a run of ends of band: only correction bits.
        if (k <= s.end) refine(bits, block, nonZero & positionsBetween(k, s.end + 1), bit);
        --*s.endOfBandRun;
    }
}
