// The inverse DCT on eight rows or columns at once with SSE2: values as 16
// bits, each product pair of the portable pass as one multiply-add, which
// gives its exact 32-bit sum; so the results are identical.
#include "Idct.h"

#if defined(__SSE2__)

#include <emmintrin.h>

namespace {

// Eight rows of 16-bit values, one register each.
struct Rows {
    __m128i r[8];
};

inline Rows transpose(const Rows& in) {
    const __m128i* r = in.r;
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    Rows out;
    out.r[0] = _mm_unpacklo_epi64(b0, b4);
    out.r[1] = _mm_unpackhi_epi64(b0, b4);
    out.r[2] = _mm_unpacklo_epi64(b1, b5);
    out.r[3] = _mm_unpackhi_epi64(b1, b5);
    out.r[4] = _mm_unpacklo_epi64(b2, b6);
    out.r[5] = _mm_unpackhi_epi64(b2, b6);
    out.r[6] = _mm_unpacklo_epi64(b3, b7);
    out.r[7] = _mm_unpackhi_epi64(b3, b7);
    return out;
}

inline __m128i pair(int16_t a, int16_t b) { return _mm_setr_epi16(a, b, a, b, a, b, a, b); }

// The even part of the pass of MpegReconstruct.cpp over four lanes, from
// the interleaved pairs (x0, x4) and (x2, x6): O + T, F + H, F - H and
// O - T, rounding term included.
template <int SHIFT>
inline void even_part(__m128i p04, __m128i p26, __m128i* e) {
    const __m128i R = _mm_set1_epi32(1 << (SHIFT - 1));
    const __m128i O = _mm_add_epi32(_mm_madd_epi16(p04, pair(2896, 2896)), R);
    const __m128i F = _mm_add_epi32(_mm_madd_epi16(p04, pair(2896, -2896)), R);
    const __m128i T = _mm_madd_epi16(p26, pair(3784, 1567));
    const __m128i H = _mm_madd_epi16(p26, pair(1567, -3784));
    e[0] = _mm_add_epi32(O, T);
    e[1] = _mm_add_epi32(F, H);
    e[2] = _mm_sub_epi32(F, H);
    e[3] = _mm_sub_epi32(O, T);
}

// Odd part k of the pass over four lanes from the pairs (x1, x7) and
// (x3, x5): L + M, V2, V1 and A + D for k = 0 ... 3.
inline __m128i odd_part(__m128i p17, __m128i p35, __m128i c17, __m128i c35) {
    return _mm_add_epi32(_mm_madd_epi16(p17, c17), _mm_madd_epi16(p35, c35));
}

// The pass across the eight registers of x, lane by lane; the results are
// packed to 16 bits with saturation. Output k and 7 - k are the even part
// k plus and minus the odd part k, made one pair at a time so that few
// values are live at once.
template <int SHIFT>
inline Rows pass(const Rows& x) {
    const __m128i* r = x.r;
    __m128i low[4], high[4];
    even_part<SHIFT>(_mm_unpacklo_epi16(r[0], r[4]), _mm_unpacklo_epi16(r[2], r[6]), low);
    even_part<SHIFT>(_mm_unpackhi_epi16(r[0], r[4]), _mm_unpackhi_epi16(r[2], r[6]), high);
    const __m128i p17_low = _mm_unpacklo_epi16(r[1], r[7]), p17_high = _mm_unpackhi_epi16(r[1], r[7]);
    const __m128i p35_low = _mm_unpacklo_epi16(r[3], r[5]), p35_high = _mm_unpackhi_epi16(r[3], r[5]);
    const int16_t odd[4][4] = {{4017, 799, 3406, 2276}, {3405, -2275, -799, -4017}, {2275, 3405, -4017, 799},
                               {799, -4017, -2276, 3406}};
    Rows y;
    for (int k = 0; k < 4; ++k) {
        const __m128i c17 = pair(odd[k][0], odd[k][1]), c35 = pair(odd[k][2], odd[k][3]);
        const __m128i o_low = odd_part(p17_low, p35_low, c17, c35);
        const __m128i o_high = odd_part(p17_high, p35_high, c17, c35);
        y.r[k] = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(low[k], o_low), SHIFT),
                                 _mm_srai_epi32(_mm_add_epi32(high[k], o_high), SHIFT));
        y.r[7 - k] = _mm_packs_epi32(_mm_srai_epi32(_mm_sub_epi32(low[k], o_low), SHIFT),
                                     _mm_srai_epi32(_mm_sub_epi32(high[k], o_high), SHIFT));
    }
    return y;
}

// Whether a packed value may have saturated: the row pass's results of
// extreme blocks can leave 16 bits (up to 86e3), and such a block takes
// the portable transform instead.
inline bool saturated(const Rows& y) {
    __m128i most = y.r[0], least = y.r[0];
    for (int k = 1; k < 8; ++k) {
        most = _mm_max_epi16(most, y.r[k]);
        least = _mm_min_epi16(least, y.r[k]);
    }
    const __m128i edge = _mm_or_si128(_mm_cmpeq_epi16(most, _mm_set1_epi16(32767)),
                                      _mm_cmpeq_epi16(least, _mm_set1_epi16(-32768)));
    return _mm_movemask_epi8(edge) != 0;
}

// Both passes; false (and nothing transformed) where the row pass leaves 16
// bits. The rows of the result are not yet limited to -256 ... 255: added to
// a pixel with saturation, values beyond give the same pixel as the limits.
inline bool transform(const int16_t* block, Rows* out) {
    Rows rows;
    for (int i = 0; i < 8; ++i) rows.r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * i));
    // Across the registers of the transposed rows, each lane one row.
    const Rows row_pass = pass<IDCT_ROW_SHIFT>(transpose(rows));
    if (saturated(row_pass)) return false;
    *out = pass<IDCT_COLUMN_SHIFT>(transpose(row_pass));
    return true;
}

inline void limit(Rows* rows) {
    const __m128i lo = _mm_set1_epi16(-256), hi = _mm_set1_epi16(255);
    for (__m128i& r : rows->r) r = _mm_min_epi16(_mm_max_epi16(r, lo), hi);
}

// Eight plain stores: as a loop the compiler makes it a string store, whose
// start-up costs more than the block.
inline void clear_block(int16_t* block) {
    const __m128i zero = _mm_setzero_si128();
    __m128i* rows = reinterpret_cast<__m128i*>(block);
    _mm_storeu_si128(rows + 0, zero);
    _mm_storeu_si128(rows + 1, zero);
    _mm_storeu_si128(rows + 2, zero);
    _mm_storeu_si128(rows + 3, zero);
    _mm_storeu_si128(rows + 4, zero);
    _mm_storeu_si128(rows + 5, zero);
    _mm_storeu_si128(rows + 6, zero);
    _mm_storeu_si128(rows + 7, zero);
}

}  // namespace

void idct_sse2(int16_t* block) {
    Rows r;
    if (!transform(block, &r)) return idct_portable(block);
    limit(&r);
    for (int i = 0; i < 8; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * i), r.r[i]);
}

void idct_output_sse2(int16_t* block, uint8_t* out, int stride, bool intra) {
    Rows r;
    if (!transform(block, &r)) {
        idct_portable(block);
        for (int i = 0; i < 8; ++i) r.r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * i));
    }
    clear_block(block);
    // Values added to 128 or to the prediction; the saturating add and the
    // unsigned pack saturate as the limits and the pixel table do.
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < 8; i += 2, out += 2 * stride) {
        __m128i first, second;
        if (intra) {
            first = second = _mm_set1_epi16(128);
        } else {
            first = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out)), zero);
            second = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out + stride)), zero);
        }
        const __m128i pixels =
            _mm_packus_epi16(_mm_adds_epi16(first, r.r[i]), _mm_adds_epi16(second, r.r[i + 1]));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), pixels);
        _mm_storeh_pd(reinterpret_cast<double*>(out + stride), _mm_castsi128_pd(pixels));
    }
}

#endif
