#include "Decode.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "LargePages.h"
#include "SjisTable.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

const unsigned int QUESTION_MARK = 0x3F;

// The first bytes of a text as a little-endian word, and the mask of its
// size.
constexpr uint64_t Word(const char* text, int size) {
    uint64_t word = 0;
    for (int k = size - 1; k >= 0; k--) word = word << 8 | static_cast<unsigned char>(text[k]);
    return word;
}

constexpr uint64_t SizeMask(int size) { return size >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * size)) - 1; }

struct Reference {
    const char* text;
    int size;
    unsigned int codePoint;
    uint64_t word;  // Word(text, size), made once

    constexpr Reference(const char* text, int size, unsigned int codePoint)
        : text(text), size(size), codePoint(codePoint), word(Word(text, size)) {}
};

// Tested in this order; "&hearts;" is the parser's, not ours.
constexpr Reference REFERENCES[] = {
    {"&nbsp;", 6, 0x20},
    {"&gt;", 4, 0x3E},
    {"&lt;", 4, 0x3C},
    {"&amp;", 5, 0x26},
};

// The reference at bytes[p] among the n bytes of the range, or null. No
// reference is the start of another, so at most one can match and one word
// compare per reference settles it when eight bytes are left.
inline const Reference* MatchReference(const unsigned char* bytes, int p, int n) {
    if (std::endian::native == std::endian::little && n - p >= 8) {
        uint64_t word;
        std::memcpy(&word, bytes + p, sizeof word);
        for (const Reference& reference : REFERENCES) {
            if ((word & SizeMask(reference.size)) == reference.word) return &reference;
        }
        return nullptr;
    }
    for (const Reference& reference : REFERENCES) {
        if (StartsWith(bytes, p, n - p, reference.text)) return &reference;
    }
    return nullptr;
}

struct ByteTables {
    std::array<bool, 256> lead;
    // The code point of a byte that stands alone.
    std::array<unsigned int, 256> single;
    // First table index of a lead byte's row.
    std::array<int, 256> rowStart;
    // Table column of a trail byte, -1 for a byte that cannot be one.
    std::array<int, 256> column;
};

constexpr ByteTables MakeByteTables() {
    ByteTables t{};
    for (int b = 0; b < 256; b++) {
        unsigned char byte = static_cast<unsigned char>(b);
        t.lead[b] = IsSjisLeadByte(byte);
        t.single[b] = b < 0x80 ? static_cast<unsigned int>(b) : (b >= 0xA1 && b <= 0xDF) ? b + 0xFEC0u : QUESTION_MARK;
        t.rowStart[b] = !IsSjisLeadByte(byte) ? 0 : (b <= 0x9F ? b - 0x81 : b - 0xC1) * SJIS_TABLE_COLUMNS;
        t.column[b] = !IsSjisTrailByte(byte) ? -1 : b < 0x7F ? b - 0x40 : b - 0x41;
    }
    return t;
}

constexpr ByteTables TABLES = MakeByteTables();

// The character that starts at byte b when byte t follows, for every b and t,
// indexed by b << 8 | t: one lookup per character, whatever its kind. Filled
// from sjisTable on first use.
struct CharacterTable {
    uint16_t entries[1 << 16];

    CharacterTable() {
        for (int t = 0; t < 256; t++) {
            for (int b = 0; b < 256; b++) {
                unsigned int point = TABLES.single[b];
                if (TABLES.lead[b]) {
                    int column = TABLES.column[t];
                    unsigned int entry = column >= 0 ? sjisTable[TABLES.rowStart[b] + column] : 0;
                    point = entry != 0 ? entry : QUESTION_MARK;
                }
                entries[b << 8 | t] = static_cast<uint16_t>(point);
            }
        }
    }
};

const uint16_t* Characters() {
    static const CharacterTable table;
    return table.entries;
}

// Walks bytes p .. n - 1 one at a time from a character's start, remembering
// whether the byte before was a lead byte still waiting for its trail; no
// branch depends on the kind of a byte. Returns `count` plus the code points
// of these bytes.
template <bool Fill>
int WalkBytes(const unsigned char* bytes, int p, int n, const uint16_t* characters, int count, unsigned int* out) {
    unsigned int pending = 0;
    unsigned char lead = 0;
    for (; p < n; p++) {
        unsigned char b = bytes[p];
        if (b == '&' && pending == 0) [[unlikely]] {
            const Reference* reference = MatchReference(bytes, p, n);
            if (reference != nullptr) {
                if constexpr (Fill) out[count] = reference->codePoint;
                count++;
                p += reference->size - 1;
                continue;
            }
        }
        if constexpr (Fill) {
            // A trail byte reads the pair it ends; any other byte reads the
            // character it starts, which for a single byte is itself
            // whatever follows. Written even for a lead byte: its trail
            // overwrites the slot.
            unsigned int first = b ^ ((lead ^ b) & (0u - pending));
            out[count] = characters[first << 8 | b];
        }
        unsigned int startsPair = (pending ^ 1u) & static_cast<unsigned int>(TABLES.lead[b]);
        count += static_cast<int>(startsPair ^ 1u);
        pending = startsPair;
        lead = b;
    }
    // A lead byte as the last byte of the range has no trail byte.
    if (pending != 0) {
        if constexpr (Fill) out[count] = QUESTION_MARK;
        count++;
    }
    return count;
}

const int BLOCK = 64;
const uint64_t EVEN_BITS = 0x5555555555555555u;
const uint64_t ODD_BITS = ~EVEN_BITS;

struct BlockClasses {
    uint64_t lead;        // bit i: bytes[i] is a lead byte
    uint64_t ampersands;  // bytes[i] is "&"
    uint64_t high;        // bytes[i] is 0x80 or above
};

inline BlockClasses ClassifyBlock(const unsigned char* bytes) {
    BlockClasses classes{0, 0, 0};
#if defined(__SSE2__)
    auto inRange = [](__m128i x, int low, int high) {
        __m128i clamped = _mm_min_epu8(_mm_max_epu8(x, _mm_set1_epi8(static_cast<char>(low))),
                                       _mm_set1_epi8(static_cast<char>(high)));
        return _mm_cmpeq_epi8(clamped, x);
    };
    auto bits = [](__m128i mask) { return static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(mask))); };
    for (int k = 0; k < BLOCK; k += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k));
        // Flipping bit 5 moves both lead-byte ranges, 0x81-0x9F and
        // 0xE0-0xFC, next to each other: 0xA1-0xBF and 0xC0-0xDC.
        __m128i flipped = _mm_xor_si128(x, _mm_set1_epi8(0x20));
        classes.lead |= bits(inRange(flipped, 0xA1, 0xDC)) << k;
        classes.ampersands |= bits(_mm_cmpeq_epi8(x, _mm_set1_epi8('&'))) << k;
        classes.high |= bits(x) << k;
    }
#else
    for (int k = 0; k < BLOCK; k++) {
        classes.lead |= static_cast<uint64_t>(TABLES.lead[bytes[k]]) << k;
        classes.ampersands |= static_cast<uint64_t>(bytes[k] == '&') << k;
        classes.high |= static_cast<uint64_t>(bytes[k] >> 7) << k;
    }
#endif
    return classes;
}

// Stores the characters of a block's emitting bytes; returns how many. A
// block of ASCII bytes that all emit is widened at once.
inline int FillBlock(const unsigned char* block, uint64_t emits, uint64_t high, const uint16_t* characters,
                     unsigned int* out) {
#if defined(__SSE2__)
    if (emits == ~uint64_t{0} && high == 0) {
        __m128i zero = _mm_setzero_si128();
        __m128i* target = reinterpret_cast<__m128i*>(out);
        for (int chunk = 0; chunk < BLOCK; chunk += 16, target += 4) {
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + chunk));
            __m128i low = _mm_unpacklo_epi8(x, zero);
            __m128i upper = _mm_unpackhi_epi8(x, zero);
            _mm_storeu_si128(target, _mm_unpacklo_epi16(low, zero));
            _mm_storeu_si128(target + 1, _mm_unpackhi_epi16(low, zero));
            _mm_storeu_si128(target + 2, _mm_unpacklo_epi16(upper, zero));
            _mm_storeu_si128(target + 3, _mm_unpackhi_epi16(upper, zero));
        }
        return BLOCK;
    }
#else
    (void)high;
#endif
    int k = 0;
    for (uint64_t e = emits; e != 0; e &= e - 1) {
        const unsigned char* c = block + __builtin_ctzll(e);
        out[k++] = characters[c[0] << 8 | c[1]];
    }
    return k;
}

// The lead bytes of a block that start a pair. Within every run of lead
// bytes the pairs start at the run's first byte and every second one after
// it; a block whose byte 0 is the trail of the block before (`trailIn` 1)
// does not count that byte. Adding each odd-placed run start to the runs
// clears exactly the runs that start on odd bits.
inline uint64_t PairStarts(uint64_t lead, uint64_t trailIn) {
    uint64_t leads = lead & ~trailIn;
    uint64_t runStarts = leads & ~(leads << 1);
    uint64_t oddRunsCleared = leads + (runStarts & ODD_BITS);
    uint64_t inOddRuns = leads & ~oddRunsCleared;
    uint64_t inEvenRuns = leads & oddRunsCleared;
    return (inEvenRuns & EVEN_BITS) | (inOddRuns & ODD_BITS);
}

// Bits set in x, without a library call where the instruction is not part
// of the baseline target.
inline int CountBits(uint64_t x) {
#if defined(__POPCNT__)
    return __builtin_popcountll(x);
#else
    x -= (x >> 1) & 0x5555555555555555u;
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int>((x * 0x0101010101010101u) >> 56);
#endif
}

inline uint64_t BitsBelow(int k) { return k >= BLOCK ? ~uint64_t{0} : (uint64_t{1} << k) - 1; }

// The 64-byte blocks of a range, through bit masks, for as long as a byte
// follows the block; counting, filling and UTF-8 all take this same walk.
class BlockWalk {
public:
    // What a block emits: bit i of `emits` is set where a character starts,
    // a pair's lead or a reference's "&"; its references, in order.
    struct Block {
        uint64_t emits;
        uint64_t high;
        int referenceCount;
        // At most one reference per four bytes.
        const Reference* references[BLOCK / 4];
        int referenceAt[BLOCK / 4];
    };

    bool More(int p, int n) const { return n - p > BLOCK; }

    [[gnu::always_inline]] Block Next(const unsigned char* bytes, int p, int n) {
        Block block;
        BlockClasses classes = ClassifyBlock(bytes + p);
        uint64_t starts = PairStarts(classes.lead, trailIn);
        block.emits = ~((starts << 1) | trailIn) & ~BitsBelow(covered);
        block.high = classes.high;
        block.referenceCount = 0;
        trailIn = starts >> (BLOCK - 1);
        covered = 0;
        for (uint64_t candidates = classes.ampersands & block.emits; candidates != 0; candidates &= candidates - 1) {
            int at = __builtin_ctzll(candidates);
            const Reference* reference = MatchReference(bytes, p + at, n);
            if (reference == nullptr) continue;
            block.references[block.referenceCount] = reference;
            block.referenceAt[block.referenceCount++] = at;
            int end = at + reference->size;
            block.emits &= ~(BitsBelow(end) & ~BitsBelow(at + 1));
            if (end > BLOCK) covered = end - BLOCK;
        }
        return block;
    }

    // Where the rest after the blocks ending at p starts: after a pair
    // whose trail is the next byte, or a reference that goes on into it.
    int RestStart(int p) const { return p + covered + static_cast<int>(trailIn); }

private:
    uint64_t trailIn = 0;  // byte 0 of the block is the trail of the block before
    int covered = 0;       // leading bytes of the block still inside a reference
};

// The whole range: the blocks, then the rest byte by byte. Counting and
// filling run this same walk, so the filled array is always exactly full.
template <bool Fill>
int Walk(const unsigned char* bytes, int n, unsigned int* out) {
    const uint16_t* characters = Fill ? Characters() : nullptr;
    int count = 0;
    BlockWalk walk;
    int p = 0;
    for (; walk.More(p, n); p += BLOCK) {
        BlockWalk::Block block = walk.Next(bytes, p, n);
        if constexpr (Fill) {
            unsigned int* blockOut = out + count;
            FillBlock(bytes + p, block.emits, block.high, characters, blockOut);
            for (int r = 0; r < block.referenceCount; r++)
                blockOut[CountBits(block.emits & BitsBelow(block.referenceAt[r]))] = block.references[r]->codePoint;
        }
        count += CountBits(block.emits);
    }
    return WalkBytes<Fill>(bytes, walk.RestStart(p), n, characters, count, out);
}

// The character that starts at byte b when byte t follows as UTF-8 words
// (see Utf8Word), indexed by t << 8 | b: the two bytes as one little-endian
// load.
struct Utf8CharacterTable {
    uint32_t entries[1 << 16];

    Utf8CharacterTable() {
        const uint16_t* characters = Characters();
        for (int b = 0; b < 256; b++) {
            for (int t = 0; t < 256; t++) entries[t << 8 | b] = Utf8Word(characters[b << 8 | t]);
        }
    }
};

const uint32_t* Utf8Characters() {
    static const Utf8CharacterTable table;
    return table.entries;
}

// Stores a word's bytes; the room for the next character takes the bytes
// past its count.
inline char* PutWord(char* out, uint32_t word) {
    std::memcpy(out, &word, sizeof word);
    return out + (word >> 24);
}

// The UTF-8 of the characters that start at the bits of `emits`. A run of
// bytes that are themselves (bits of `plain`: ASCII that starts a
// character, no reference) is copied as the 64 bytes from its start,
// whatever its length, so that no branch depends on it: the ASCII words
// between Japanese ones cost little. The caller keeps a block's 64 bytes
// and room for them after it (see WalkUtf8); what is stored past a run is
// overwritten by the characters after it.
inline char* PutCharacters(const unsigned char* block, uint64_t emits, uint64_t plain, const uint32_t* characters,
                           char* out) {
    for (uint64_t e = emits; e != 0;) {
        int at = __builtin_ctzll(e);
        uint64_t run = plain >> at;
        if ((run & 1) != 0) {
            int length = ~run == 0 ? BLOCK : __builtin_ctzll(~run);
            std::memcpy(out, block + at, BLOCK);
            out += length;
            e &= ~BitsBelow(at + length);
            continue;
        }
        const unsigned char* c = block + at;
        out = PutWord(out, characters[c[1] << 8 | c[0]]);
        e &= e - 1;
    }
    return out;
}

size_t WalkUtf8(const unsigned char* bytes, int n, char* out) {
    const uint32_t* characters = Utf8Characters();
    char* o = out;
    BlockWalk walk;
    int p = 0;
    // A block is followed by another one at least, so that a run's copy
    // reads inside the range and its room is there (UTF-8 takes at most
    // three bytes per byte read).
    for (; n - p >= 2 * BLOCK; p += BLOCK) {
        BlockWalk::Block block = walk.Next(bytes, p, n);
        if (block.emits == ~uint64_t{0} && block.high == 0 && block.referenceCount == 0) {
            // ASCII throughout, no reference: UTF-8 as it is.
            std::memcpy(o, bytes + p, BLOCK);
            o += BLOCK;
            continue;
        }
        uint64_t plain = block.emits & ~block.high;
        for (int r = 0; r < block.referenceCount; r++) plain &= ~(uint64_t{1} << block.referenceAt[r]);
        uint64_t rest = block.emits;
        for (int r = 0; r < block.referenceCount; r++) {
            int at = block.referenceAt[r];
            o = PutCharacters(bytes + p, rest & BitsBelow(at), plain, characters, o);
            o = PutWord(o, Utf8Word(block.references[r]->codePoint));
            rest &= ~BitsBelow(at + 1);
        }
        o = PutCharacters(bytes + p, rest, plain, characters, o);
    }
    // The rest, under two blocks, as code points first.
    unsigned int points[2 * BLOCK];
    int count = WalkBytes<true>(bytes, walk.RestStart(p), n, Characters(), 0, points);
    for (int k = 0; k < count; k++) o = PutWord(o, Utf8Word(points[k]));
    return static_cast<size_t>(o - out);
}

// From this size on a range is decoded in one walk into room for its
// largest result instead of being counted first: counting costs more than
// the address space it saves, which only then is larger than a few pages.
const int LARGE_RANGE = 1 << 20;

// A large result is written once from start to end; asking for huge pages
// makes its first touch one page fault per 2 MiB instead of one per 4 KiB,
// which for text of tens of megabytes costs more than decoding it.
void PrepareLargeResult(unsigned int* data, int length) { LargePages::Advise(data, size_t(length) * sizeof *data); }

}  // namespace

bool StartsWith(const unsigned char* bytes, int index, int length, const char* pattern) {
    int k = 0;
    for (; k < length; k++) {
        if (pattern[k] == '\0') return true;
        if (static_cast<unsigned char>(pattern[k]) != bytes[index + k]) return false;
    }
    return pattern[k] == '\0';
}

System::String DecodeSjis(const unsigned char* bytes, int start, int length) {
    if (length <= 0) return System::String();
    const unsigned char* range = bytes + start;
    if (length >= LARGE_RANGE) {
        // Room for one code point per byte, the most there can be; the
        // pages past the last one written are never touched.
        Array<unsigned int> codePoints(length);
        PrepareLargeResult(codePoints.data, codePoints.length);
        codePoints.length = Walk<true>(range, length, codePoints.data);
        return System::String(codePoints);
    }
    Array<unsigned int> codePoints(Walk<false>(range, length, nullptr));
    Walk<true>(range, length, codePoints.data);
    return System::String(codePoints);
}

size_t DecodeSjisToUtf8(const unsigned char* bytes, int length, char* out) {
    if (length <= 0) return 0;
    return WalkUtf8(bytes, length, out);
}
