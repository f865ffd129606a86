// The dense transform with AVX2: as JpegTransformSse2.cpp, all eight lanes
// of a pass in one register (each 32-bit lane a pair of 16-bit values).
#include "JpegTransform.h"

#if defined(__x86_64__)

#include <immintrin.h>

namespace JpegTransform {
namespace {

#define AVX2 __attribute__((target("avx2")))

AVX2 inline __m256i pair(int a, int b) { return _mm256_set1_epi32(int32_t(uint32_t(uint16_t(a)) | uint32_t(b) << 16)); }

// Two vectors of eight 32-bit values as their pairs, lane by lane, in 16
// bits with saturation.
AVX2 inline __m256i interleaved(__m256i a, __m256i b) {
    // The pack holds a's four values, then b's, in each half.
    const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3, 10,
                                           11, 4, 5, 12, 13, 6, 7, 14, 15);
    return _mm256_shuffle_epi8(_mm256_packs_epi32(a, b), order);
}

AVX2 inline bool fitSixteenBits(const __m256i (&v)[8]) {
    const __m256i bias = _mm256_set1_epi32(0x8000);
    __m256i any = _mm256_setzero_si256();
    for (const __m256i& lanes : v) any = _mm256_or_si256(any, _mm256_add_epi32(lanes, bias));
    return _mm256_testz_si256(any, _mm256_set1_epi32(int32_t(0xFFFF0000))) != 0;
}

// n / 58 of each lane, truncated, for every 32-bit n: the quotient of the
// magnitude, its sign put back (here fewer cycles than in doubles).
AVX2 inline __m256i dividedBy58(__m256i n) {
    const __m256i magnitude = _mm256_abs_epi32(n);
    const __m256i multiplier = _mm256_set1_epi32(int32_t(QUOTIENT_58_MULTIPLIER));
    const __m256i even = _mm256_mul_epu32(magnitude, multiplier);
    const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(magnitude, 32), multiplier);
    const __m256i quotient = _mm256_blend_epi32(_mm256_srli_epi64(even, QUOTIENT_58_SHIFT),
                                                _mm256_srli_epi64(odd, QUOTIENT_58_SHIFT - 32), 0xAA);
    return _mm256_sign_epi32(quotient, n);
}

// idct8Terms over eight lanes, from the interleaved pairs (x0, x4),
// (x2, x6), (x1, x7) and (x3, x5).
template <int SHIFT>
AVX2 inline void pass(__m256i p04, __m256i p26, __m256i p17, __m256i p35, __m256i (&y)[8]) {
    const __m256i O = _mm256_madd_epi16(p04, pair(COS_PI_4, COS_PI_4));
    const __m256i F = _mm256_madd_epi16(p04, pair(COS_PI_4, -int(COS_PI_4)));
    const __m256i T = _mm256_madd_epi16(p26, pair(COS_PI_8, SIN_PI_8));
    const __m256i H = _mm256_madd_epi16(p26, pair(SIN_PI_8, -int(COS_PI_8)));
    const __m256i M = _mm256_madd_epi16(p17, pair(COS_PI_16, SIN_PI_16));
    const __m256i A = _mm256_madd_epi16(p17, pair(SIN_PI_16, -int(COS_PI_16)));
    const __m256i L = _mm256_madd_epi16(p35, pair(COS_3PI_16, SIN_3PI_16));
    const __m256i D = _mm256_madd_epi16(p35, pair(-int(SIN_3PI_16), COS_3PI_16));
    const __m256i ML = _mm256_sub_epi32(M, L), AD = _mm256_sub_epi32(A, D);
    const __m256i numerator = _mm256_set1_epi32(COS_PI_4_NUMERATOR);
    const __m256i V1 = dividedBy58(_mm256_mullo_epi32(_mm256_sub_epi32(ML, AD), numerator));
    const __m256i V2 = dividedBy58(_mm256_mullo_epi32(_mm256_add_epi32(ML, AD), numerator));
    const __m256i OT = _mm256_add_epi32(O, T), O_T = _mm256_sub_epi32(O, T);
    const __m256i FH = _mm256_add_epi32(F, H), F_H = _mm256_sub_epi32(F, H);
    const __m256i LM = _mm256_add_epi32(L, M), A_D = _mm256_add_epi32(A, D);
    y[0] = _mm256_srai_epi32(_mm256_add_epi32(OT, LM), SHIFT);
    y[1] = _mm256_srai_epi32(_mm256_add_epi32(FH, V2), SHIFT);
    y[2] = _mm256_srai_epi32(_mm256_add_epi32(F_H, V1), SHIFT);
    y[3] = _mm256_srai_epi32(_mm256_add_epi32(O_T, A_D), SHIFT);
    y[4] = _mm256_srai_epi32(_mm256_sub_epi32(O_T, A_D), SHIFT);
    y[5] = _mm256_srai_epi32(_mm256_sub_epi32(F_H, V1), SHIFT);
    y[6] = _mm256_srai_epi32(_mm256_sub_epi32(FH, V2), SHIFT);
    y[7] = _mm256_srai_epi32(_mm256_sub_epi32(OT, LM), SHIFT);
}

// The row pass's results y[k] (lanes: rows) as the column pass's pairs
// (lanes: columns): results k and k + 4 packed together, their rows put in
// pair order, then each half's 4 x 4 pairs transposed.
AVX2 inline void pairsOfColumns(const __m256i (&y)[8], __m256i (&pairs)[4]) {
    // Per half: rows 0-7 of one result as (0, 4), (2, 6), (1, 7), (3, 5).
    const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 4, 5, 12, 13, 2, 3, 14, 15, 6, 7, 10, 11, 0, 1, 8, 9, 4, 5, 12,
                                           13, 2, 3, 14, 15, 6, 7, 10, 11);
    __m256i v[4];
    for (int k = 0; k < 4; k++) {
        // The pack's quarters: rows 0-3 of k, of k + 4, rows 4-7 of k, of k + 4.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(y[k], y[k + 4]), 0xD8);
        v[k] = _mm256_shuffle_epi8(packed, order);
    }
    const __m256i lo01 = _mm256_unpacklo_epi32(v[0], v[1]), hi01 = _mm256_unpackhi_epi32(v[0], v[1]);
    const __m256i lo23 = _mm256_unpacklo_epi32(v[2], v[3]), hi23 = _mm256_unpackhi_epi32(v[2], v[3]);
    pairs[0] = _mm256_unpacklo_epi64(lo01, lo23);
    pairs[1] = _mm256_unpackhi_epi64(lo01, lo23);
    pairs[2] = _mm256_unpacklo_epi64(hi01, hi23);
    pairs[3] = _mm256_unpackhi_epi64(hi01, hi23);
}

}  // namespace

// As the SSE2 form: the values are packed with saturation and not checked.
AVX2 bool idctSixteenBitsAvx2(const int32_t* coef, int32_t* out, int stride) {
    __m256i x[8], y[8];
    for (int c = 0; c < 8; c++) x[c] = _mm256_lddqu_si256(reinterpret_cast<const __m256i*>(coef + 8 * c));
    pass<ROW_SHIFT>(interleaved(x[0], x[4]), interleaved(x[2], x[6]), interleaved(x[1], x[7]),
                    interleaved(x[3], x[5]), y);
    if (!fitSixteenBits(y)) return false;
    __m256i pairs[4];
    pairsOfColumns(y, pairs);
    pass<COLUMN_SHIFT>(pairs[0], pairs[1], pairs[2], pairs[3], y);
    for (int r = 0; r < 8; r++) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + r * stride), y[r]);
    return true;
}

}  // namespace JpegTransform

#endif
