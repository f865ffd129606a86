// Slices, macroblocks, motion vectors and DCT coefficients.
#include <cstring>

#include "MpegDecoder.h"
#include "MpegSyntax.h"
#include "VlcTables.h"

namespace {

const uint32_t MACROBLOCK_ESCAPE = 8;
const uint32_t MACROBLOCK_STUFFING = 15;
// Beyond any picture; keeps a long run of escapes from overflowing.
const int32_t INCREMENT_CEILING = 1 << 24;
// Real DC values lie within -128 ... 127 of the predictor's start; the
// limit keeps the first coefficient, 8 times it, within the -2048 ... 2047
// for which the inverse DCT stays within 32 bits.
const int32_t DC_PREDICTOR_MIN = -256;
const int32_t DC_PREDICTOR_MAX = 255;

#define ALWAYS_INLINE inline __attribute__((always_inline))

// The bit reader's state for the macroblocks of a slice, 64 bits buffered.
struct ReaderState {
    uint64_t bits;
    int count;
    int32_t next;
};

// Hands the state back to the decoder's reader, which holds at most 32 bits
// with zeros below them: the whole bytes beyond are given back.
ALWAYS_INLINE void write_back(MpegDecoder* d, ReaderState s) {
    if (s.count > 32) {
        const int back = (s.count - 25) >> 3;
        s.next -= back;
        s.count -= 8 * back;
    }
    const uint64_t kept = s.count == 0 ? 0 : s.bits & ~(~0ull >> s.count);
    d->bits = static_cast<uint32_t>(kept >> 32);
    d->bit_count = s.count;
    d->next = s.next;
}

// Near limit, through the decoder's reader, which fetches what comes next.
__attribute__((noinline)) ReaderState refill_near_limit(MpegDecoder* d, ReaderState s) {
    write_back(d, s);
    fill_bits(d);
    return ReaderState{static_cast<uint64_t>(d->bits) << 32, d->bit_count, d->next};
}

// The bit reader's state in registers for the macroblocks of a slice, with
// 64 bits buffered so that a fill serves several codes: the same bits in the
// same order as peek_bits and skip_bits take them. Bytes are taken eight at
// a time only where all eight lie before limit. Nothing takes its address,
// so that it stays in registers.
class LocalBits {
public:
    ALWAYS_INLINE explicit LocalBits(MpegDecoder* decoder)
        : d(decoder), s{static_cast<uint64_t>(decoder->bits) << 32, decoder->bit_count, decoder->next} {}
    ALWAYS_INLINE ~LocalBits() { write_back(d, s); }
    // n up to 32 bits.
    ALWAYS_INLINE uint32_t peek(int n) {
        if (s.count < n) fill();
        return static_cast<uint32_t>(s.bits >> (64 - n));
    }
    ALWAYS_INLINE void skip(int n) {
        s.bits <<= n;
        s.count -= n;
    }
    ALWAYS_INLINE uint32_t get(int n) {
        uint32_t v = peek(n);
        skip(n);
        return v;
    }

private:
    ALWAYS_INLINE void fill() {
        if (s.next + 8 > d->limit) {
            s = refill_near_limit(d, s);
            return;
        }
        uint64_t word;
        std::memcpy(&word, d->buffer + s.next, 8);
        word = __builtin_bswap64(word);
        const int taken = (63 - s.count) >> 3;
        // Bits past the taken bytes are the stream's own next bits; a later
        // fill ORs in the same values there.
        s.bits |= word >> s.count;
        s.next += taken;
        s.count += 8 * taken;
    }
    MpegDecoder* d;
    ReaderState s;
};

ALWAYS_INLINE bool address_increment_from(MpegDecoder* d, LocalBits& r) {
    const VlcTables* t = vlc_tables;
    int32_t extra = 0;
    uint32_t v;
    for (;;) {
        v = r.peek(11);
        if (v > 23) break;
        if (v == MACROBLOCK_ESCAPE) {
            if (extra < INCREMENT_CEILING) extra += 33;
            r.skip(11);
        } else if (v == MACROBLOCK_STUFFING) {
            r.skip(11);
        } else {
            d->mb_increment = 1;
            return false;
        }
    }
    uint32_t e = t->mb_address_increment[v];
    d->mb_increment = extra + static_cast<int32_t>(e >> 8);
    r.skip(static_cast<int>(e & 0xFF));
    return true;
}

ALWAYS_INLINE bool decode_macroblock_type(MpegDecoder* d, LocalBits& r) {
    const VlcTables* t = vlc_tables;
    switch (d->picture_type) {
        case PICTURE_I:
            if (r.get(1)) {
                d->mb_flags = MB_INTRA;
                return true;
            }
            if (r.get(1)) {
                d->mb_flags = MB_INTRA | MB_QUANT;
                return true;
            }
            return false;
        case PICTURE_P:
        case PICTURE_B: {
            const uint8_t* table = d->picture_type == PICTURE_P ? t->mb_type_p : t->mb_type_b;
            uint32_t e = table[r.peek(6)];
            if (e == 0) return false;
            d->mb_flags = static_cast<int32_t>(e >> 3);
            r.skip(static_cast<int>(e & 7));
            return true;
        }
        case PICTURE_D:
            d->mb_flags = MB_INTRA;
            return r.get(1) == 1;
        default:
            d->mb_flags = 0;
            return false;
    }
}

// One component of a motion vector, updated in place; false on an invalid code.
ALWAYS_INLINE bool decode_motion_component(LocalBits& r, const MotionDirection& dir, int32_t* component) {
    const int bits = dir.f_code > 0 ? dir.f_code - 1 : 0;
    int32_t f = 1 << bits;
    int code = 0;
    bool valid = true;
    int32_t m = 1;
    // One peek holds the longest code (10 bits), its sign and a residual of
    // up to 6 bits.
    const uint32_t v = r.peek(24);
    if (v >> 23) {
        r.skip(1);
    } else {
        const uint32_t e = vlc_tables->motion_code[v >> 14];
        if (e == 0) {
            valid = false;
        } else {
            const int length = static_cast<int>(e & 0xFF) + 1;
            code = static_cast<int>(e >> 8);
            if ((v >> (23 - length)) & 1) code = -code;
            if (bits > 0) m = static_cast<int32_t>((v >> (23 - length - bits)) & ((1u << bits) - 1)) + 1;
            r.skip(length + 1 + bits);
        }
    }
    int32_t p = *component >> dir.full_pel;
    if (code > 0) {
        p += m + (code - 1) * f;
        if (p >= 16 * f) p -= 32 * f;
    } else if (code < 0) {
        p -= m + (-code - 1) * f;
        if (p < -16 * f) p += 32 * f;
    }
    *component = static_cast<int32_t>(static_cast<uint32_t>(p) << dir.full_pel);
    return valid;
}

ALWAYS_INLINE bool motion_vector_from(LocalBits& r, MotionDirection& dir) {
    bool x_ok = decode_motion_component(r, dir, &dir.mv_x);
    bool y_ok = decode_motion_component(r, dir, &dir.mv_y);
    return x_ok && y_ok;
}


// Inverse quantisation of one coefficient magnitude, with weight the
// quantiser scale times the matrix entry: intra levels give
// level x weight / 8, the others (2 x level + 1) x weight / 16, the half step
// an encoder's dead zone took off.
template <bool INTRA>
inline uint32_t dequantise(uint32_t level, uint32_t weight) {
    return INTRA ? (level * weight) >> 3 : ((2 * level + 1) * weight) >> 4;
}

// The coefficient of a magnitude from dequantise: even magnitudes move one
// towards zero (mismatch control), (m - 1) | 1, so that the rounding errors
// of the inverse DCT do not add up from picture to picture; the value, with
// sign 0 or -1, is limited to -2048 ... 2047. A magnitude of 0 gives all
// ones there and joins the large ones on the rare path, which gives it back
// as 0.
inline int32_t coefficient_value(uint32_t magnitude, int32_t sign) {
    const uint32_t odd = (magnitude - 1) | 1;
    if (__builtin_expect(odd > 2047, 0)) return magnitude == 0 ? 0 : sign ? -2048 : 2047;
    const int32_t m = static_cast<int32_t>(odd);
    return (m ^ sign) - sign;
}

ALWAYS_INLINE bool decode_intra_dc(MpegDecoder* d, LocalBits& r, int i, int16_t* block) {
    const VlcTables* t = vlc_tables;
    uint32_t e = i <= 3 ? t->dc_size_luminance[r.peek(9)] : t->dc_size_chrominance[r.peek(10)];
    if (e == 0) return false;
    r.skip(static_cast<int>(e & 0xF));
    int size = static_cast<int>(e >> 4);
    int k = i <= 3 ? 0 : i - 3;
    if (size > 0) {
        int32_t diff = static_cast<int32_t>(r.get(size));
        if ((diff & (1 << (size - 1))) == 0) diff = diff - (1 << size) + 1;
        int32_t pred = d->dc_pred[k] + diff;
        if (pred > DC_PREDICTOR_MAX) pred = DC_PREDICTOR_MAX;
        if (pred < DC_PREDICTOR_MIN) pred = DC_PREDICTOR_MIN;
        d->dc_pred[k] = pred;
    }
    block[0] = static_cast<int16_t>(d->dc_pred[k] * 8);
    return true;
}

const int INVALID_BLOCK = -2;

// One coefficient code: a run and a signed level, the end of the block, or
// an invalid code.
enum class CodeKind { COEFFICIENT, END, INVALID };
struct Coefficient {
    int advance;  // the run plus one: scan positions from the last one
    int level;
    int32_t sign;  // 0, or -1 for a negative level
};

// A code the one-step table does not give (a longer code, an escape or an
// invalid code), through the two-level tables from first_level.
ALWAYS_INLINE CodeKind read_long_coefficient(LocalBits& r, const uint32_t* first_level, Coefficient* c) {
    // One peek covers the longest code and its sign bit.
    const uint32_t v = r.peek(17);
    const uint32_t e = coeff_entry(vlc_tables, first_level, v >> 1);
    if (e == 0) return CodeKind::INVALID;
    const int length = coeff_length_minus_one(e) + 1;
    if ((e >> 10) != 0) {
        c->advance = coeff_run(e) + 1;
        c->level = coeff_level(e);
        c->sign = -static_cast<int32_t>((v >> (16 - length)) & 1);
        r.skip(length + 1);
        return CodeKind::COEFFICIENT;
    }
    r.skip(length);
    if ((e >> 4) == 0) return CodeKind::END;
    // Escape: 6 bits of run, then a level of 8 or 16 bits.
    const uint32_t fields = r.peek(22);
    c->advance = static_cast<int>(fields >> 16) + 1;
    int l = static_cast<int>((fields >> 8) & 0xFF);
    int taken = 14;
    if (l == 0) {
        l = static_cast<int>(fields & 0xFF);
        taken = 22;
    } else if (l == 128) {
        l = static_cast<int>(fields & 0xFF) - 256;
        taken = 22;
    } else if (l > 128) {
        l -= 256;
    }
    r.skip(taken);
    c->sign = l < 0 ? -1 : 0;
    c->level = l < 0 ? -l : l;
    return CodeKind::COEFFICIENT;
}

// The next code through the one-step table fast, else through the two-level
// tables from first_level.
ALWAYS_INLINE CodeKind read_coefficient(LocalBits& r, const uint32_t* fast, const uint32_t* first_level,
                                        Coefficient* c) {
    const uint32_t f = fast[r.peek(COEFF_FAST_BITS)];
    if (__builtin_expect((f & COEFF_FAST_NOT_PLAIN) == 0, 1)) {
        r.skip(fast_length(f));
        c->advance = fast_advance(f);
        c->level = fast_level(f);
        c->sign = fast_sign(f);
        return CodeKind::COEFFICIENT;
    }
    if (f & COEFF_FAST_END) {
        r.skip(fast_length(f));
        return CodeKind::END;
    }
    return read_long_coefficient(r, first_level, c);
}

// Stores c at its scan position after *position; false when it runs past
// the block.
template <bool INTRA>
ALWAYS_INLINE bool store_coefficient(int16_t* __restrict block, const uint32_t* quant, const Coefficient& c,
                                     int* position) {
    const int after = *position + c.advance;
    if (after > 64) return false;
    const uint32_t entry = quant[after - 1];
    const uint32_t magnitude = dequantise<INTRA>(static_cast<uint32_t>(c.level), quant_weight(entry));
    block[quant_natural(entry)] = static_cast<int16_t>(coefficient_value(magnitude, c.sign));
    *position = after;
    return true;
}

// The coefficients of a block from scan position on, the first code through
// the tables fast and first_level, the others through the tables of later
// codes: the scan position of the last one stored (-1 for none), or
// INVALID_BLOCK. The first code is read before the loop so that the loop's
// tables stay fixed.
template <bool INTRA>
ALWAYS_INLINE int decode_coefficients(LocalBits& r, int16_t* __restrict block, const uint32_t* quant,
                                      const uint32_t* fast, const uint32_t* first_level, int position) {
    const uint32_t* const next_fast = vlc_tables->coeff_fast_next;
    const uint32_t* const next_level = vlc_tables->coeff_next;
    Coefficient c;
    CodeKind kind = read_coefficient(r, fast, first_level, &c);
    for (;;) {
        if (__builtin_expect(kind != CodeKind::COEFFICIENT, 0))
            return kind == CodeKind::END ? position - 1 : INVALID_BLOCK;
        if (!store_coefficient<INTRA>(block, quant, c, &position)) return INVALID_BLOCK;
        kind = read_coefficient(r, next_fast, next_level, &c);
    }
}

ALWAYS_INLINE bool decode_block_from(MpegDecoder* d, LocalBits& r, int i) {
    const VlcTables* t = vlc_tables;
    int16_t* block = d->blocks[i];
    int last;
    if (d->mb_flags & MB_INTRA) {
        if (!decode_intra_dc(d, r, i, block)) return false;
        if (d->picture_type == PICTURE_D) {
            d->dc_only_blocks |= 1 << i;
            return true;
        }
        last = decode_coefficients<true>(r, block, d->intra_quant, t->coeff_fast_next, t->coeff_next, 1);
    } else {
        last = decode_coefficients<false>(r, block, d->non_intra_quant, t->coeff_fast_first, t->coeff_first, 0);
    }
    if (last == INVALID_BLOCK) return false;
    if (last <= 0)
        d->dc_only_blocks |= 1 << i;
    else if (last <= SPARSE_LAST)
        d->sparse_blocks |= 1 << i;
    return true;
}

ALWAYS_INLINE bool macroblock_from(MpegDecoder* d, LocalBits& r) {
    if (!decode_macroblock_type(d, r)) return false;
    if (d->mb_flags & MB_QUANT) set_quantiser_scale(d, static_cast<int32_t>(r.get(5)));
    bool vectors_ok = true;
    if (d->mb_flags & MB_FORWARD) vectors_ok = motion_vector_from(r, d->forward);
    if (d->mb_flags & MB_BACKWARD) vectors_ok = motion_vector_from(r, d->backward) && vectors_ok;
    if (!vectors_ok) return false;
    int pattern;
    if (d->mb_flags & MB_PATTERN) {
        uint32_t e = vlc_tables->coded_block_pattern[r.peek(9)];
        if (e == 0) return false;
        pattern = static_cast<int>(e >> 8);
        r.skip(static_cast<int>(e & 0xFF));
    } else {
        pattern = d->mb_flags & MB_INTRA ? 63 : 0;
    }
    d->coded_blocks = 0;
    d->dc_only_blocks = 0;
    d->sparse_blocks = 0;
    // The coded blocks in order (bit 5 of the pattern is block 0), visited by
    // their bits: a test of each would guess wrong at random patterns.
    for (unsigned left = static_cast<unsigned>(pattern); left != 0;) {
        const int high = 31 - __builtin_clz(left);
        left &= ~(1u << high);
        const int i = 5 - high;
        d->coded_blocks |= 1 << i;
        if (!decode_block_from(d, r, i)) {
            // Not reconstructed: cleared here instead.
            clear_blocks(d, d->coded_blocks);
            return false;
        }
    }
    if (d->picture_type == PICTURE_D) r.get(1);
    if (d->mb_flags & MB_INTRA) {
        d->forward.mv_x = d->forward.mv_y = 0;
        d->backward.mv_x = d->backward.mv_y = 0;
    } else {
        d->dc_pred[0] = d->dc_pred[1] = d->dc_pred[2] = 0;
        if (d->picture_type == PICTURE_P && !(d->mb_flags & MB_FORWARD)) d->forward.mv_x = d->forward.mv_y = 0;
    }
    return true;
}

void skip_macroblock(MpegDecoder* d) {
    d->coded_blocks = 0;
    d->dc_only_blocks = 0;
    d->sparse_blocks = 0;
    d->dc_pred[0] = d->dc_pred[1] = d->dc_pred[2] = 0;
    if (d->picture_type == PICTURE_P) d->forward.mv_x = d->forward.mv_y = 0;
    d->mb_flags &= ~MB_INTRA;
}

void reconstruct_macroblock(MpegDecoder* d) {
    if (!(d->mb_flags & MB_INTRA)) d->path->predict(d);
    d->path->reconstruct_blocks(d);
}

}  // namespace

void build_quant_tables(MpegDecoder* d) {
    const uint32_t scale = static_cast<uint32_t>(d->quantiser_scale);
    for (int i = 0; i < 64; ++i) {
        d->intra_quant[i] = quant_entry(scale * d->intra_matrix[i], zigzag[i]);
        d->non_intra_quant[i] = quant_entry(scale * d->non_intra_matrix[i], zigzag[i]);
    }
}

void set_quantiser_scale(MpegDecoder* d, int32_t scale) {
    if (scale == d->quantiser_scale) return;
    d->quantiser_scale = scale;
    build_quant_tables(d);
}

// The decoder's reader in registers for one call.
bool decode_block(MpegDecoder* d, int i) {
    LocalBits r(d);
    return decode_block_from(d, r, i);
}

bool decode_address_increment(MpegDecoder* d) {
    LocalBits r(d);
    return address_increment_from(d, r);
}

bool decode_motion_vector(MpegDecoder* d, MotionDirection& dir) {
    LocalBits r(d);
    return motion_vector_from(r, dir);
}

bool decode_macroblock(MpegDecoder* d) {
    LocalBits r(d);
    return macroblock_from(d, r);
}

namespace {

// An error is found some way after the damage that caused it: this many
// macroblocks before it are taken as lost too.
const int32_t LOST_BEFORE_ERROR = 4;

void mark_decoded(MpegDecoder* d) {
    MacroblockState& m = d->macroblocks[d->mb_address];
    m.decoded = 1;
    m.flags = static_cast<uint8_t>(d->mb_flags & (MB_FORWARD | MB_BACKWARD | MB_INTRA));
    m.vectors[0] = static_cast<int16_t>(d->forward.mv_x);
    m.vectors[1] = static_cast<int16_t>(d->forward.mv_y);
    m.vectors[2] = static_cast<int16_t>(d->backward.mv_x);
    m.vectors[3] = static_cast<int16_t>(d->backward.mv_y);
}

// The slice that began at first went wrong at end: the macroblocks it
// decoded just before are lost again.
void lose_before(MpegDecoder* d, int32_t first, int32_t end) {
    for (int32_t a = end - LOST_BEFORE_ERROR > first ? end - LOST_BEFORE_ERROR : first; a < end; ++a)
        d->macroblocks[a].decoded = 0;
}

int abandon_slice(MpegDecoder* d) {
    lose_before(d, d->slice_first, d->mb_address);
    return SLICE_ENDED;
}

}  // namespace

int decode_slice(MpegDecoder* d) {
    d->mb_address = 0;
    d->mb_increment = 0;
    uint32_t c = next_start_code(d);
    if (c < START_SLICE_FIRST || c > START_SLICE_LAST) return SLICE_NONE;
    drop_start_code(d);
    set_quantiser_scale(d, static_cast<int32_t>(get_bits(d, 5)));
    if (get_bit(d)) {
        get_bits(d, 8);
        while (get_bit(d)) get_bits(d, 8);
    }
    // A damaged slice header loses its slice only.
    if (!decode_address_increment(d)) return SLICE_ENDED;
    d->dc_pred[0] = d->dc_pred[1] = d->dc_pred[2] = 0;
    d->forward.mv_x = d->forward.mv_y = 0;
    d->backward.mv_x = d->backward.mv_y = 0;
    d->mb_address = (static_cast<int32_t>(c & 0xFF) - 1) * d->mb_width + d->mb_increment - 1;
    d->mb_increment = 1;
    if (d->mb_address >= d->mb_count) return SLICE_ENDED;
    d->slice_first = d->mb_address;
    // The pixel position follows the address one macroblock at a time.
    d->mb_x = (d->mb_address % d->mb_width) * 16;
    d->mb_y = (d->mb_address / d->mb_width) * 16;
    const int32_t row_end = d->mb_width * 16;
    // The macroblocks of the slice read through one reader in registers.
    LocalBits r(d);
    for (;;) {
        if (d->mb_increment == 0) {
            if (r.peek(23) == 0) return SLICE_ENDED;
            if (!address_increment_from(d, r)) return abandon_slice(d);
        }
        if (d->mb_increment == 1) {
            if (!macroblock_from(d, r)) return abandon_slice(d);
        } else {
            skip_macroblock(d);
        }
        reconstruct_macroblock(d);
        mark_decoded(d);
        d->mb_increment -= 1;
        d->mb_address += 1;
        if (d->mb_address >= d->mb_count) return SLICE_PICTURE_DONE;
        d->mb_x += 16;
        if (d->mb_x == row_end) {
            d->mb_x = 0;
            d->mb_y += 16;
        }
    }
}
