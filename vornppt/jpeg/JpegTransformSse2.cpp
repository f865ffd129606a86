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

// The sums idct8Terms's outputs are made of, over four lanes: O + T,
// O - T, F + H, F - H, L + M, M - L, A - D and A + D.
struct Sums {
    __m128i OT, O_T, FH, F_H, LM, ML, AD, A_D;
};

// From the interleaved pairs (x0, x4), (x2, x6), (x1, x7) and (x3, x5).
inline Sums sums(__m128i p04, __m128i p26, __m128i p17, __m128i p35) {
    const __m128i O = _mm_madd_epi16(p04, pair(COS_PI_4, COS_PI_4));
    const __m128i F = _mm_madd_epi16(p04, pair(COS_PI_4, -int(COS_PI_4)));
    const __m128i T = _mm_madd_epi16(p26, pair(COS_PI_8, SIN_PI_8));
    const __m128i H = _mm_madd_epi16(p26, pair(SIN_PI_8, -int(COS_PI_8)));
    const __m128i M = _mm_madd_epi16(p17, pair(COS_PI_16, SIN_PI_16));
    const __m128i A = _mm_madd_epi16(p17, pair(SIN_PI_16, -int(COS_PI_16)));
    const __m128i L = _mm_madd_epi16(p35, pair(COS_3PI_16, SIN_3PI_16));
    const __m128i D = _mm_madd_epi16(p35, pair(-int(SIN_3PI_16), COS_3PI_16));
    return {_mm_add_epi32(O, T), _mm_sub_epi32(O, T), _mm_add_epi32(F, H), _mm_sub_epi32(F, H),
            _mm_add_epi32(L, M), _mm_sub_epi32(M, L), _mm_sub_epi32(A, D), _mm_add_epi32(A, D)};
}

// The same where x4 ... x7 are zero, from the pairs (x0, x2) and (x1, x3):
// each sum one multiply-add.
inline Sums sumsOfFirstFour(__m128i p02, __m128i p13) {
    return {_mm_madd_epi16(p02, pair(COS_PI_4, COS_PI_8)),    _mm_madd_epi16(p02, pair(COS_PI_4, -int(COS_PI_8))),
            _mm_madd_epi16(p02, pair(COS_PI_4, SIN_PI_8)),    _mm_madd_epi16(p02, pair(COS_PI_4, -int(SIN_PI_8))),
            _mm_madd_epi16(p13, pair(COS_PI_16, COS_3PI_16)), _mm_madd_epi16(p13, pair(COS_PI_16, -int(COS_3PI_16))),
            _mm_madd_epi16(p13, pair(SIN_PI_16, SIN_3PI_16)), _mm_madd_epi16(p13, pair(SIN_PI_16, -int(SIN_3PI_16)))};
}

template <int SHIFT>
inline void outputs(const Sums& s, __m128i (&y)[8]) {
    const __m128i V1 = dividedBy58(times41(_mm_sub_epi32(s.ML, s.AD)));
    const __m128i V2 = dividedBy58(times41(_mm_add_epi32(s.ML, s.AD)));
    y[0] = _mm_srai_epi32(_mm_add_epi32(s.OT, s.LM), SHIFT);
    y[1] = _mm_srai_epi32(_mm_add_epi32(s.FH, V2), SHIFT);
    y[2] = _mm_srai_epi32(_mm_add_epi32(s.F_H, V1), SHIFT);
    y[3] = _mm_srai_epi32(_mm_add_epi32(s.O_T, s.A_D), SHIFT);
    y[4] = _mm_srai_epi32(_mm_sub_epi32(s.O_T, s.A_D), SHIFT);
    y[5] = _mm_srai_epi32(_mm_sub_epi32(s.F_H, V1), SHIFT);
    y[6] = _mm_srai_epi32(_mm_sub_epi32(s.FH, V2), SHIFT);
    y[7] = _mm_srai_epi32(_mm_sub_epi32(s.OT, s.LM), SHIFT);
}

// idct8Terms across the eight vectors of x, lane by lane: results for lanes
// 0-3 in low, 4-7 in high.
template <int SHIFT>
inline void pass(const __m128i (&x)[8], __m128i (&low)[8], __m128i (&high)[8]) {
    outputs<SHIFT>(sums(_mm_unpacklo_epi16(x[0], x[4]), _mm_unpacklo_epi16(x[2], x[6]),
                        _mm_unpacklo_epi16(x[1], x[7]), _mm_unpacklo_epi16(x[3], x[5])),
                   low);
    outputs<SHIFT>(sums(_mm_unpackhi_epi16(x[0], x[4]), _mm_unpackhi_epi16(x[2], x[6]),
                        _mm_unpackhi_epi16(x[1], x[7]), _mm_unpackhi_epi16(x[3], x[5])),
                   high);
}

// Both passes; UPPER_ZERO: rows 4-7 of the block are zero, so the row pass's
// lanes 4-7 give zeros and the column pass's x4 ... x7 are zero.
template <bool UPPER_ZERO>
inline bool transform(const int32_t* coef, int32_t* out, int stride) {
    // Column c's rows, one vector each: the row pass across them.
    __m128i columns[8], low[8], high[8];
    for (int c = 0; c < 8; c++)
        columns[c] = _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + 8 * c)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + 8 * c + 4)));
    if constexpr (UPPER_ZERO) {
        outputs<ROW_SHIFT>(sums(_mm_unpacklo_epi16(columns[0], columns[4]), _mm_unpacklo_epi16(columns[2], columns[6]),
                                _mm_unpacklo_epi16(columns[1], columns[7]), _mm_unpacklo_epi16(columns[3], columns[5])),
                           low);
        for (__m128i& lanes : high) lanes = _mm_setzero_si128();
    } else {
        pass<ROW_SHIFT>(columns, low, high);
    }
    __m128i passed[8], rows[8];
    for (int c = 0; c < 8; c++) passed[c] = _mm_packs_epi32(low[c], high[c]);
    if (mayHaveSaturated(passed)) return false;
    transpose_8x8_16bit(passed, rows);
    if constexpr (UPPER_ZERO) {
        outputs<COLUMN_SHIFT>(sumsOfFirstFour(_mm_unpacklo_epi16(rows[0], rows[2]), _mm_unpacklo_epi16(rows[1], rows[3])),
                              low);
        outputs<COLUMN_SHIFT>(sumsOfFirstFour(_mm_unpackhi_epi16(rows[0], rows[2]), _mm_unpackhi_epi16(rows[1], rows[3])),
                              high);
    } else {
        pass<COLUMN_SHIFT>(rows, low, high);
    }
    for (int r = 0; r < 8; r++) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + r * stride), low[r]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + r * stride + 4), high[r]);
    }
    return true;
}

}  // namespace

// The values are packed to 16 bits with saturation and not checked: where
// a row's results fit in 16 bits, none of its values exceeds 0.7073 times
// the largest result (the row pass's inverse, worked out exactly), so none
// was saturated. Results at the edge of 16 bits count as leaving them.
bool idctSixteenBitsSse2(const int32_t* coef, int32_t* out, int stride, unsigned rows) {
    return (rows & 0xF0) == 0 ? transform<true>(coef, out, stride) : transform<false>(coef, out, stride);
}

}  // namespace JpegTransform

#endif
