// The dense transform with SSE2: values as 16 bits, each product pair of
// the 32-bit form as one multiply-add (its exact sum), the division by 58
// as an exact multiplication. The sums are the 32-bit form's modulo 2^32,
// so the results are identical.
#include "JpegTransform.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include "SimdTranspose.h"

namespace JpegTransform {
namespace {

inline __m128i pair(int a, int b) { return _mm_setr_epi16(int16_t(a), int16_t(b), int16_t(a), int16_t(b), int16_t(a),
                                                          int16_t(b), int16_t(a), int16_t(b)); }

// Whether a value packed to 16 bits may have saturated: whether it is at
// either edge.
inline bool mayHaveSaturated(const __m128i (&v)[8]) {
    __m128i most = v[0], least = v[0];
    for (int i = 1; i < 8; i++) {
        most = _mm_max_epi16(most, v[i]);
        least = _mm_min_epi16(least, v[i]);
    }
    const __m128i edge = _mm_or_si128(_mm_cmpeq_epi16(most, _mm_set1_epi16(INT16_MAX)),
                                      _mm_cmpeq_epi16(least, _mm_set1_epi16(INT16_MIN)));
    return _mm_movemask_epi8(edge) != 0;
}

inline __m128i times41(__m128i v) {
    return _mm_add_epi32(v, _mm_add_epi32(_mm_slli_epi32(v, 3), _mm_slli_epi32(v, 5)));
}

// n / 58 of each lane, truncated, for every 32-bit n: in doubles, as SSE2
// multiplies only unsigned 32-bit integers (fewer instructions than the
// quotient of the magnitude).
inline __m128i dividedBy58(__m128i n) {
    const __m128d reciprocal = _mm_set1_pd(QUOTIENT_58_RECIPROCAL);
    const __m128d low = _mm_mul_pd(_mm_cvtepi32_pd(n), reciprocal);
    const __m128d high = _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(n, 0xEE)), reciprocal);
    return _mm_unpacklo_epi64(_mm_cvttpd_epi32(low), _mm_cvttpd_epi32(high));
}

// idct8Terms over four lanes, from the interleaved pairs (x0, x4),
// (x2, x6), (x1, x7) and (x3, x5).
template <int SHIFT>
inline void halfPass(__m128i p04, __m128i p26, __m128i p17, __m128i p35, __m128i (&y)[8]) {
    const __m128i O = _mm_madd_epi16(p04, pair(COS_PI_4, COS_PI_4));
    const __m128i F = _mm_madd_epi16(p04, pair(COS_PI_4, -int(COS_PI_4)));
    const __m128i T = _mm_madd_epi16(p26, pair(COS_PI_8, SIN_PI_8));
    const __m128i H = _mm_madd_epi16(p26, pair(SIN_PI_8, -int(COS_PI_8)));
    const __m128i M = _mm_madd_epi16(p17, pair(COS_PI_16, SIN_PI_16));
    const __m128i A = _mm_madd_epi16(p17, pair(SIN_PI_16, -int(COS_PI_16)));
    const __m128i L = _mm_madd_epi16(p35, pair(COS_3PI_16, SIN_3PI_16));
    const __m128i D = _mm_madd_epi16(p35, pair(-int(SIN_3PI_16), COS_3PI_16));
    const __m128i ML = _mm_sub_epi32(M, L), AD = _mm_sub_epi32(A, D);
    const __m128i V1 = dividedBy58(times41(_mm_sub_epi32(ML, AD)));
    const __m128i V2 = dividedBy58(times41(_mm_add_epi32(ML, AD)));
    const __m128i OT = _mm_add_epi32(O, T), O_T = _mm_sub_epi32(O, T);
    const __m128i FH = _mm_add_epi32(F, H), F_H = _mm_sub_epi32(F, H);
    const __m128i LM = _mm_add_epi32(L, M), A_D = _mm_add_epi32(A, D);
    y[0] = _mm_srai_epi32(_mm_add_epi32(OT, LM), SHIFT);
    y[1] = _mm_srai_epi32(_mm_add_epi32(FH, V2), SHIFT);
    y[2] = _mm_srai_epi32(_mm_add_epi32(F_H, V1), SHIFT);
    y[3] = _mm_srai_epi32(_mm_add_epi32(O_T, A_D), SHIFT);
    y[4] = _mm_srai_epi32(_mm_sub_epi32(O_T, A_D), SHIFT);
    y[5] = _mm_srai_epi32(_mm_sub_epi32(F_H, V1), SHIFT);
    y[6] = _mm_srai_epi32(_mm_sub_epi32(FH, V2), SHIFT);
    y[7] = _mm_srai_epi32(_mm_sub_epi32(OT, LM), SHIFT);
}

// idct8Terms across the eight vectors of x, lane by lane: results for lanes
// 0-3 in low, 4-7 in high.
template <int SHIFT>
inline void pass(const __m128i (&x)[8], __m128i (&low)[8], __m128i (&high)[8]) {
    halfPass<SHIFT>(_mm_unpacklo_epi16(x[0], x[4]), _mm_unpacklo_epi16(x[2], x[6]), _mm_unpacklo_epi16(x[1], x[7]),
                    _mm_unpacklo_epi16(x[3], x[5]), low);
    halfPass<SHIFT>(_mm_unpackhi_epi16(x[0], x[4]), _mm_unpackhi_epi16(x[2], x[6]), _mm_unpackhi_epi16(x[1], x[7]),
                    _mm_unpackhi_epi16(x[3], x[5]), high);
}

}  // namespace

// The values are packed to 16 bits with saturation and not checked: where
// a row's results fit in 16 bits, none of its values exceeds 0.7073 times
// the largest result (the row pass's inverse, worked out exactly), so none
// was saturated. Results at the edge of 16 bits count as leaving them.
bool idctSixteenBitsSse2(const int32_t* coef, int32_t* out, int stride) {
    // Column c's rows, one vector each: the row pass across them.
    __m128i columns[8], low[8], high[8];
    for (int c = 0; c < 8; c++)
        columns[c] = _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + 8 * c)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + 8 * c + 4)));
    pass<ROW_SHIFT>(columns, low, high);
    __m128i passed[8], rows[8];
    for (int c = 0; c < 8; c++) passed[c] = _mm_packs_epi32(low[c], high[c]);
    if (mayHaveSaturated(passed)) return false;
    transpose_8x8_16bit(passed, rows);
    pass<COLUMN_SHIFT>(rows, low, high);
    for (int r = 0; r < 8; r++) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + r * stride), low[r]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + r * stride + 4), high[r]);
    }
    return true;
}

}  // namespace JpegTransform

#endif
