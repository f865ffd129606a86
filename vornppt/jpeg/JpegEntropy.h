// The entropy stage: one bit reader over the entropy-coded data, the
// Huffman decoding, and the block decoders of every kind of scan. Inline,
// so that each path's loops (JpegSequential.cpp, JpegScanByScan.cpp) keep
// the reader's state in registers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "JpegHuffman.h"
#include "JpegMarkers.h"
#include "JpegVector.h"
#include "JpegZigzag.h"

// What the reader does at a 0xFF that is no stuffed 0xFF 0x00: the
// MCU-by-MCU path takes it as data and passes the byte after it, whatever
// it is, which steps over restart markers without looking at them; the
// scan-by-scan path stops there (yielding zero bits from then on), so that
// it can check the restart marker's number.
enum class MarkerRule { PassNextByte, StopAtMarker };

// Reads ahead up to eight bytes, whole bytes at a time: which bytes it
// takes in depends on the data alone, so reading further ahead changes
// only when they arrive (and the MCU path's restart arithmetic on the count
// drops the same bits). The valid bits are the low `count` bits of
// `buffer`, the oldest first.
template <MarkerRule RULE>
struct BitReader {
    const uint8_t* data;
    uint32_t size;
    uint32_t pos;
    uint64_t buffer;
    int32_t count;
    // StopAtMarker: pos stands at a marker's 0xFF, which ends the data.
    bool atMarker = false;

    // At least 57 valid bits afterwards.
    void fill() {
        if (count >= 0 && size - pos >= 8) {
            uint64_t word;
            std::memcpy(&word, data + pos, 8);
            word = __builtin_bswap64(word);
            const uint64_t inverted = ~word;
            // No 0xFF among the eight: they are all plain data bytes.
            if (((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) == 0) {
                const int taken = (64 - count) >> 3;
                buffer = taken == 8 ? word : (buffer << (8 * taken)) | (word >> (64 - 8 * taken));
                pos += uint32_t(taken);
                count += 8 * taken;
                return;
            }
        }
        while (count <= 56) {
            buffer = (buffer << 8) | nextByte();
            count += 8;
        }
    }

    // The next n (0 ... 16) bits.
    uint32_t bits(int n) {
        if (count < n) fill();
        count -= n;
        return uint32_t(buffer >> count) & ((1u << n) - 1);
    }

    // n bits as a signed value (the extension of T.81 F.2.2.1).
    int32_t extended(int n) {
        if (n == 0) return 0;
        const uint32_t raw = bits(n);
        return raw < (1u << (n - 1)) ? int32_t(raw) - (1 << n) + 1 : int32_t(raw);
    }

    // Drops the bits left and passes the restart marker of number
    // `expected`; false when the next marker is any other.
    bool restart(int expected) {
        static_assert(RULE == MarkerRule::StopAtMarker, "only a reader that stops at markers sees them");
        buffer = 0;
        count = 0;
        if (!atMarker) skipToMarker();
        atMarker = false;
        const uint32_t code = markerCodeAt(pos);
        if (code != uint32_t(JpegMarker::RST0) + uint32_t(expected)) return false;
        pos = codePosition(pos) + 1;
        return true;
    }

    // Moves on to the next marker that is no restart marker: where the
    // data after the scan goes on.
    void skipToNextSegment() {
        static_assert(RULE == MarkerRule::StopAtMarker, "only a reader that stops at markers sees them");
        for (;;) {
            if (!atMarker) skipToMarker();
            atMarker = false;
            const uint32_t code = markerCodeAt(pos);
            if (code < JpegMarker::RST0 || code > JpegMarker::RST7) return;
            pos = codePosition(pos) + 1;
        }
    }

private:
    // The next data byte; 0 past the end (and, when stopping at markers,
    // from a marker on).
    uint32_t nextByte() {
        if (RULE == MarkerRule::PassNextByte) {
            if (pos >= size) return 0;
            const uint32_t b = data[pos++];
            // The stuffed 0x00, or a restart marker's second byte.
            if (b == 0xFF && pos < size) pos++;
            return b;
        }
        if (atMarker || pos >= size) return 0;
        const uint32_t b = data[pos];
        if (b != 0xFF) {
            pos++;
            return b;
        }
        const uint32_t code = codePosition(pos);
        if (code < size && data[code] == JpegMarker::STUFFED) {
            pos = code + 1;  // a stuffed 0xFF
            return b;
        }
        atMarker = true;  // pos stays at the marker's 0xFF
        return 0;
    }

    // Past any fill bytes: where the code of the marker whose 0xFF is at
    // `at` stands (size when the data ends first).
    uint32_t codePosition(uint32_t at) const {
        uint32_t code = at + 1;
        while (code < size && data[code] == 0xFF) code++;
        return std::min(code, size);
    }

    uint32_t markerCodeAt(uint32_t at) const {
        if (at >= size || data[at] != 0xFF) return 0;
        const uint32_t code = codePosition(at);
        return code < size ? data[code] : 0;
    }

    void skipToMarker() {
        while (pos < size) {
            if (data[pos] == 0xFF) {
                const uint32_t code = codePosition(pos);
                if (code >= size || data[code] != JpegMarker::STUFFED) return;
                pos = code + 1;
            } else {
                pos++;
            }
        }
    }
};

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
template <MarkerRule RULE>
inline int decodeCode(BitReader<RULE>& bits, const HuffmanTable& table, const HuffmanLookup& lookup) {
    if (bits.count < 16) bits.fill();
    const CodeMatch match = matchCode(uint32_t(bits.buffer >> (bits.count - 16)) & 0xFFFF, table, lookup);
    if (match.length == 0) {
        bits.count -= 16;
        return -1;
    }
    bits.count -= match.length;
    return match.value;
}

template <MarkerRule RULE>
inline uint32_t peekValueBits(const BitReader<RULE>& bits) {
    return uint32_t(bits.buffer >> (bits.count - HuffmanLookup::VALUE_BITS)) & ((1u << HuffmanLookup::VALUE_BITS) - 1);
}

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
template <bool DC, MarkerRule RULE>
inline __attribute__((always_inline)) int decodeValue(BitReader<RULE>& bits, const HuffmanTable& table,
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
inline __attribute__((always_inline)) void decodeSequentialBlock(BitReader<MarkerRule::PassNextByte>& bits,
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
        bits.count -= dcEntry & 0xFF;
        d = dcEntry >> 16;
    } else {
        const int s = decodeValue<true>(bits, *tables.dc, dcLookup, &d);
        // A DC size beyond what the bit reader can give counts as an invalid code.
        if (s < 0 || s > 16) return;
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
            bits.count -= entry & 0xFF;
            v = entry >> 16;
            k += (entry >> 8) & 0xFF;
        } else {
            const int rs = decodeValue<false>(bits, ac, acLookup, &v);
            if (rs <= 0) break;  // invalid, or end of block: the rest stays 0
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

using ScanReader = BitReader<MarkerRule::StopAtMarker>;

// The block decoders of each kind of scan, on one block's 64 quantised
// coefficients in natural order.
struct ScanContext {
    ScanReader* bits;
    const HuffmanTable* dcTable;
    const HuffmanLookup* dcLookup;
    const HuffmanTable* acTable;
    const HuffmanLookup* acLookup;
    int32_t* dcPred;
    int32_t* endOfBandRun;
    int start, end, low;
};

// An invalid code here counts as 0 (a zero DC difference, an end of band).
inline int scanValue(ScanReader* bits, const HuffmanTable& table, const HuffmanLookup& lookup) {
    return std::max(decodeCode(*bits, table, lookup), 0);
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
inline void refine(ScanReader* bits, int16_t* coefficient, int bit) {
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
