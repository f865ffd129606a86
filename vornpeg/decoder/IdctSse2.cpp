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

// The pass of MpegReconstruct.cpp over four lanes, from the interleaved
// pairs (x0, x4), (x2, x6), (x1, x7) and (x3, x5); y receives the eight
// outputs, shifted.
template <int SHIFT>
inline void half_pass(__m128i p04, __m128i p26, __m128i p17, __m128i p35, __m128i* y) {
    const __m128i R = _mm_set1_epi32(1 << (SHIFT - 1));
    const __m128i O = _mm_add_epi32(_mm_madd_epi16(p04, pair(2896, 2896)), R);
    const __m128i F = _mm_add_epi32(_mm_madd_epi16(p04, pair(2896, -2896)), R);
    const __m128i T = _mm_madd_epi16(p26, pair(3784, 1567));
    const __m128i H = _mm_madd_epi16(p26, pair(1567, -3784));
    const __m128i M = _mm_madd_epi16(p17, pair(4017, 799));
    const __m128i A = _mm_madd_epi16(p17, pair(799, -4017));
    const __m128i L = _mm_madd_epi16(p35, pair(3406, 2276));
    const __m128i D = _mm_madd_epi16(p35, pair(-2276, 3406));
    const __m128i V1 = _mm_add_epi32(_mm_madd_epi16(p17, pair(2275, 3405)), _mm_madd_epi16(p35, pair(-4017, 799)));
    const __m128i V2 = _mm_add_epi32(_mm_madd_epi16(p17, pair(3405, -2275)), _mm_madd_epi16(p35, pair(-799, -4017)));
    const __m128i OT = _mm_add_epi32(O, T), O_T = _mm_sub_epi32(O, T);
    const __m128i FH = _mm_add_epi32(F, H), F_H = _mm_sub_epi32(F, H);
    const __m128i LM = _mm_add_epi32(L, M), AD = _mm_add_epi32(A, D);
    y[0] = _mm_srai_epi32(_mm_add_epi32(OT, LM), SHIFT);
    y[1] = _mm_srai_epi32(_mm_add_epi32(FH, V2), SHIFT);
    y[2] = _mm_srai_epi32(_mm_add_epi32(F_H, V1), SHIFT);
    y[3] = _mm_srai_epi32(_mm_add_epi32(O_T, AD), SHIFT);
    y[4] = _mm_srai_epi32(_mm_sub_epi32(O_T, AD), SHIFT);
    y[5] = _mm_srai_epi32(_mm_sub_epi32(F_H, V1), SHIFT);
    y[6] = _mm_srai_epi32(_mm_sub_epi32(FH, V2), SHIFT);
    y[7] = _mm_srai_epi32(_mm_sub_epi32(OT, LM), SHIFT);
}

// The pass across the eight registers of x, lane by lane; the results are
// packed to 16 bits with saturation.
template <int SHIFT>
inline Rows pass(const Rows& x) {
    const __m128i* r = x.r;
    __m128i low[8], high[8];
    half_pass<SHIFT>(_mm_unpacklo_epi16(r[0], r[4]), _mm_unpacklo_epi16(r[2], r[6]), _mm_unpacklo_epi16(r[1], r[7]),
                     _mm_unpacklo_epi16(r[3], r[5]), low);
    half_pass<SHIFT>(_mm_unpackhi_epi16(r[0], r[4]), _mm_unpackhi_epi16(r[2], r[6]), _mm_unpackhi_epi16(r[1], r[7]),
                     _mm_unpackhi_epi16(r[3], r[5]), high);
    Rows y;
    for (int k = 0; k < 8; ++k) y.r[k] = _mm_packs_epi32(low[k], high[k]);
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
// bits. The rows of the result are limited to -256 ... 255.
inline bool transform(const int16_t* block, Rows* out) {
    Rows rows;
    for (int i = 0; i < 8; ++i) rows.r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * i));
    // Across the registers of the transposed rows, each lane one row.
    const Rows row_pass = pass<IDCT_ROW_SHIFT>(transpose(rows));
    if (saturated(row_pass)) return false;
    *out = pass<IDCT_COLUMN_SHIFT>(transpose(row_pass));
    const __m128i lo = _mm_set1_epi16(-256), hi = _mm_set1_epi16(255);
    for (__m128i& r : out->r) r = _mm_min_epi16(_mm_max_epi16(r, lo), hi);
    return true;
}

}  // namespace

void idct_sse2(int16_t* block) {
    Rows r;
    if (!transform(block, &r)) return idct_portable(block);
    for (int i = 0; i < 8; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * i), r.r[i]);
}

void idct_output_sse2(int16_t* block, uint8_t* out, int stride, bool intra) {
    Rows r;
    if (!transform(block, &r)) {
        idct_portable(block);
        for (int i = 0; i < 8; ++i) r.r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * i));
    }
    for (int i = 0; i < 8; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * i), _mm_setzero_si128());
    // Values of -256 ... 255 added to 128 or to the prediction; the
    // unsigned pack saturates as the pixel table does.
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
            _mm_packus_epi16(_mm_add_epi16(first, r.r[i]), _mm_add_epi16(second, r.r[i + 1]));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), pixels);
        _mm_storeh_pd(reinterpret_cast<double*>(out + stride), _mm_castsi128_pd(pixels));
    }
}

#endif
