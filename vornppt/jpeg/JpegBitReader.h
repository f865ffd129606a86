// The bit reader of the entropy-coded data, shared by both paths.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "JpegMarkers.h"

// Where the first marker from `at` on stands: a 0xFF, any fill bytes
// 0xFF, then a code other than the stuffed 0x00 (size when none).
inline uint32_t FindMarker(const uint8_t* data, uint32_t size, uint32_t at) {
    while (at < size) {
        const void* found = std::memchr(data + at, 0xFF, size - at);
        if (found == nullptr) return size;
        at = uint32_t(static_cast<const uint8_t*>(found) - data);
        uint32_t code = at + 1;
        while (code < size && data[code] == 0xFF) code++;
        if (code >= size) return size;
        if (data[code] != JpegMarker::STUFFED) return at;
        at = code + 1;
    }
    return size;
}

// The bit reader of one scan's entropy-coded data. It stops at a marker (a
// 0xFF that is no stuffed 0xFF 0x00) and at the end of the data, and
// yields zero bits from there on, counting them, so that the decoder knows
// when a block needed more bits than the data holds; at a restart boundary
// it finds the next restart marker, whose number tells which interval
// follows.
//
// It reads ahead up to eight bytes, whole bytes at a time: which bytes it
// takes in depends on the data alone, so reading further ahead changes
// only when they arrive. The valid bits are the top `count` bits of
// `buffer`, the oldest first, and the bits below them are 0: a look-up
// takes the top bits with a constant shift.
struct BitReader {
    const uint8_t* data;
    uint32_t size;
    uint32_t pos;
    uint64_t buffer;
    int32_t count;
    // pos stands at a marker's 0xFF: the scan's data ends there.
    bool atMarker = false;
    // The last `padding` valid bits are zero bits from past the data's end.
    int32_t padding = 0;
    // Some block took bits from past the end (then every block does until
    // the next restart).
    bool ranOut = false;
    // Some code was in no table.
    bool invalidCode = false;
    // Where the next marker stands, once asked (nearEnd).
    uint32_t end = 0;
    bool endKnown = false;

    // More than a block of 64 codes and their bits can take.
    static const uint32_t MAX_BLOCK_BYTES = 64 * 32 / 8 + 8;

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
                buffer |= (word >> count) & (~uint64_t(0) << (64 - count - 8 * taken));
                pos += uint32_t(taken);
                count += 8 * taken;
                return;
            }
        }
        fillSlowly();
    }

    // No bits of the data are left: a block started now takes only zero bits.
    bool drained() const { return count <= padding && (atMarker || pos >= size); }
    bool exhausted() const { return ranOut || count < padding; }
    // The data's end (the next marker) is within the bytes one block may
    // take: a block decoded now may run out.
    bool nearEnd() {
        if (!endKnown) {
            end = FindMarker(data, size, pos);
            endKnown = true;
        }
        return end - pos < MAX_BLOCK_BYTES;
    }

    // The top n (1 ... 32) valid bits, not taken.
    uint32_t peek(int n) const { return uint32_t(buffer >> (64 - n)); }
    // Takes n (0 ... 32) valid bits.
    void skip(int n) {
        buffer <<= n;
        count -= n;
    }

    // The next n (0 ... 16) bits.
    uint32_t bits(int n) {
        if (count < n) fill();
        const uint32_t value = uint32_t((buffer >> 32) >> (32 - n));
        skip(n);
        return value;
    }

    // n bits as a signed value (the extension of T.81 F.2.2.1).
    int32_t extended(int n) {
        if (n == 0) return 0;
        const uint32_t raw = bits(n);
        return raw < (1u << (n - 1)) ? int32_t(raw) - (1 << n) + 1 : int32_t(raw);
    }

    // Drops the bits left, moves to the next marker and reads its code (0
    // when the data ends first); `skipped` gets the number of data bytes
    // passed on the way (the unused whole bytes of the buffer among them),
    // which a clean scan does not have.
    uint32_t nextMarker(uint32_t* skipped) {
        *skipped = exhausted() ? 0 : uint32_t(count - padding) / 8;
        buffer = 0;
        count = padding = 0;
        ranOut = false;
        atMarker = false;
        const uint32_t from = pos;
        skipToMarker();
        *skipped += pos - from;
        return markerCodeAt(pos);
    }

    // Passes the marker that nextMarker found.
    void passMarker() {
        pos = std::min(codePosition(pos) + 1, size);
        endKnown = false;
    }

    // Stays at the marker that nextMarker found: zero bits from here on.
    void stopAtMarker() { atMarker = pos < size; }

private:
    void fillSlowly() {
        while (count <= 56) {
            if (padding > count) {
                // The bits of the data are used up: from here on only zeros.
                ranOut = true;
                padding = count;
            }
            buffer |= uint64_t(nextByte()) << (56 - count);
            count += 8;
        }
    }

    // The next data byte; past the end, and from a marker on, 0 (counted
    // as padding).
    uint32_t nextByte() {
        if (!atMarker && pos < size) {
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
            atMarker = code < size;  // pos stays at the marker's 0xFF
            if (!atMarker) pos = size;
        }
        padding += 8;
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

    void skipToMarker() { pos = FindMarker(data, size, pos); }
};

// A reader's buffer and count in locals of their own, for the loop of a
// block: stores through the block's pointers cannot (for the compiler)
// change them, and the rest of the reader is needed only to fill. put()
// hands them back.
struct BitCursor {
    BitReader& reader;
    uint64_t buffer;
    int32_t count;

    explicit BitCursor(BitReader& r) : reader(r), buffer(r.buffer), count(r.count) {}
    void put() {
        reader.buffer = buffer;
        reader.count = count;
    }
    void fill() {
        put();
        reader.fill();
        buffer = reader.buffer;
        count = reader.count;
    }
    uint32_t peek(int n) const { return uint32_t(buffer >> (64 - n)); }
    void skip(int n) {
        buffer <<= n;
        count -= n;
    }
};

// At a restart boundary where restart marker `expected` (0 ... 7) is due:
// moves the reader past the restart marker the next interval follows, and
// gives the number of intervals lost before it with their markers (0 in a
// clean scan), or -1 when the scan's data ends first (at another marker, or
// the end of the data). A marker one or two numbers ahead tells that as
// many intervals were lost; one or two behind is stale and passed over;
// any other is taken as the one due. `skipped` gets the bytes passed (data,
// and stale markers).
inline int ResynchroniseAtRestart(BitReader& bits, int expected, uint32_t* skipped) {
    *skipped = 0;
    for (;;) {
        uint32_t passed = 0;
        const uint32_t code = bits.nextMarker(&passed);
        *skipped += passed;
        if (code < JpegMarker::RST0 || code > JpegMarker::RST7) {
            bits.stopAtMarker();
            return -1;
        }
        bits.passMarker();
        const int ahead = (int(code - JpegMarker::RST0) - expected) & 7;
        if (ahead <= 2) return ahead;
        if (ahead < 6) return 0;
        *skipped += 2;  // the stale marker
    }
}
