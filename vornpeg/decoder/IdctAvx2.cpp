// The inverse DCT on eight columns at once with AVX2: the same sums, shifts
// and limits as the portable transform, so the results are identical.
#include "Idct.h"

#if defined(__x86_64__)

#include <immintrin.h>

namespace {

#define AVX2 __attribute__((target("avx2")))

AVX2 inline __m256i times(__m256i v, int c) { return _mm256_mullo_epi32(v, _mm256_set1_epi32(c)); }

// The column pass over x[0 ... 7], each register one row: eight columns at
// once, with the portable pass's constants (MpegReconstruct.cpp).
template <int SHIFT>
AVX2 inline void pass(__m256i* x) {
    const __m256i R = _mm256_set1_epi32(1 << (SHIFT - 1));
    const __m256i L = _mm256_add_epi32(times(x[3], 3406), times(x[5], 2276));
    const __m256i M = _mm256_add_epi32(times(x[1], 4017), times(x[7], 799));
    const __m256i A = _mm256_sub_epi32(times(x[1], 799), times(x[7], 4017));
    const __m256i D = _mm256_sub_epi32(times(x[5], 3406), times(x[3], 2276));
    const __m256i O = _mm256_add_epi32(times(_mm256_add_epi32(x[0], x[4]), 2896), R);
    const __m256i F = _mm256_add_epi32(times(_mm256_sub_epi32(x[0], x[4]), 2896), R);
    const __m256i T = _mm256_add_epi32(times(x[2], 3784), times(x[6], 1567));
    const __m256i H = _mm256_sub_epi32(times(x[2], 1567), times(x[6], 3784));
    const __m256i V1 = _mm256_add_epi32(_mm256_sub_epi32(times(x[1], 2275), times(x[3], 4017)),
                                        _mm256_add_epi32(times(x[5], 799), times(x[7], 3405)));
    const __m256i V2 = _mm256_sub_epi32(_mm256_sub_epi32(times(x[1], 3405), times(x[3], 799)),
                                        _mm256_add_epi32(times(x[5], 4017), times(x[7], 2275)));
    const __m256i OT = _mm256_add_epi32(O, T), O_T = _mm256_sub_epi32(O, T);
    const __m256i FH = _mm256_add_epi32(F, H), F_H = _mm256_sub_epi32(F, H);
    const __m256i LM = _mm256_add_epi32(L, M), AD = _mm256_add_epi32(A, D);
    x[0] = _mm256_srai_epi32(_mm256_add_epi32(OT, LM), SHIFT);
    x[1] = _mm256_srai_epi32(_mm256_add_epi32(FH, V2), SHIFT);
    x[2] = _mm256_srai_epi32(_mm256_add_epi32(F_H, V1), SHIFT);
    x[3] = _mm256_srai_epi32(_mm256_add_epi32(O_T, AD), SHIFT);
    x[4] = _mm256_srai_epi32(_mm256_sub_epi32(O_T, AD), SHIFT);
    x[5] = _mm256_srai_epi32(_mm256_sub_epi32(F_H, V1), SHIFT);
    x[6] = _mm256_srai_epi32(_mm256_sub_epi32(FH, V2), SHIFT);
    x[7] = _mm256_srai_epi32(_mm256_sub_epi32(OT, LM), SHIFT);
}

// The row pass on two rows at once, one in each 128-bit lane, from their
// 16-bit coefficients (the multiply-adds give the exact 32-bit
// products and sums of the portable pass). Per row:
//   madd([x0 x4 x2 x6 x1 x7 x3 x5], K1) = [O T M L], with K2 = [F H A D],
//   madd([x1 x3 x5 x7 x1 x3 x5 x7], K3) = the two halves of V1 and of V2.
AVX2 inline void row_pair(__m256i coefficients, __m256i* first, __m256i* second) {
    const __m256i order_a = _mm256_setr_epi8(0, 1, 8, 9, 4, 5, 12, 13, 2, 3, 14, 15, 6, 7, 10, 11,  //
                                             0, 1, 8, 9, 4, 5, 12, 13, 2, 3, 14, 15, 6, 7, 10, 11);
    const __m256i order_b = _mm256_setr_epi8(2, 3, 6, 7, 10, 11, 14, 15, 2, 3, 6, 7, 10, 11, 14, 15,  //
                                             2, 3, 6, 7, 10, 11, 14, 15, 2, 3, 6, 7, 10, 11, 14, 15);
    const __m256i k1 = _mm256_setr_epi16(2896, 2896, 3784, 1567, 4017, 799, 3406, 2276,  //
                                         2896, 2896, 3784, 1567, 4017, 799, 3406, 2276);
    const __m256i k2 = _mm256_setr_epi16(2896, -2896, 1567, -3784, 799, -4017, -2276, 3406,  //
                                         2896, -2896, 1567, -3784, 799, -4017, -2276, 3406);
    const __m256i k3 = _mm256_setr_epi16(2275, -4017, 799, 3405, 3405, -799, -4017, -2275,  //
                                         2275, -4017, 799, 3405, 3405, -799, -4017, -2275);
    const __m256i a = _mm256_shuffle_epi8(coefficients, order_a);
    const __m256i b = _mm256_shuffle_epi8(coefficients, order_b);
    const __m256i otml = _mm256_madd_epi16(a, k1);  // O T M L (O without rounding)
    const __m256i fhad = _mm256_madd_epi16(a, k2);  // F H A D
    const __m256i v = _mm256_madd_epi16(b, k3);     // V1a V1b V2a V2b
    const __m256i sums = _mm256_hadd_epi32(otml, fhad);  // O+T  M+L  F+H  A+D
    const __m256i diffs = _mm256_hsub_epi32(otml, fhad); // O-T  M-L  F-H  A-D
    const __m256i vv = _mm256_hadd_epi32(v, v);          // V1 V2 V1 V2
    // x = [O+T, F+H, F-H, O-T], y = [M+L, V2, V1, A+D]: y0..y3 = x + y, y7..y4 = x - y.
    const __m256i x = _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(sums), _mm256_castsi256_ps(diffs), _MM_SHUFFLE(0, 2, 2, 0)));
    const __m256i y_mixed = _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(sums), _mm256_castsi256_ps(vv), _MM_SHUFFLE(0, 1, 3, 1)));
    const __m256i y = _mm256_shuffle_epi32(y_mixed, _MM_SHUFFLE(1, 3, 2, 0));
    const __m256i round = _mm256_set1_epi32(1 << (IDCT_ROW_SHIFT - 1));
    const __m256i low = _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(x, y), round), IDCT_ROW_SHIFT);
    const __m256i high_reversed = _mm256_srai_epi32(_mm256_add_epi32(_mm256_sub_epi32(x, y), round), IDCT_ROW_SHIFT);
    const __m256i high = _mm256_shuffle_epi32(high_reversed, _MM_SHUFFLE(0, 1, 2, 3));
    *first = _mm256_permute2x128_si256(low, high, 0x20);
    *second = _mm256_permute2x128_si256(low, high, 0x31);
}

}  // namespace

namespace {

// Both passes; r receives the eight rows, not yet limited to -256 ... 255.
AVX2 inline void transform(const int16_t* block, __m256i* r) {
    // Two rows of coefficients, one row per lane.
    for (int i = 0; i < 8; i += 2)
        row_pair(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 8 * i)), &r[i], &r[i + 1]);
    pass<IDCT_COLUMN_SHIFT>(r);  // registers hold rows: the column pass runs across them
}

}  // namespace

AVX2 void idct_avx2(int16_t* block) {
    __m256i r[8];
    transform(block, r);
    const __m256i lo = _mm256_set1_epi32(-256), hi = _mm256_set1_epi32(255);
    for (int i = 0; i < 8; ++i) r[i] = _mm256_min_epi32(_mm256_max_epi32(r[i], lo), hi);
    for (int i = 0; i < 8; i += 2)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + 8 * i),
                            _mm256_permute4x64_epi64(_mm256_packs_epi32(r[i], r[i + 1]), _MM_SHUFFLE(3, 1, 2, 0)));
}

AVX2 void idct_output_avx2(int16_t* block, uint8_t* out, int stride, bool intra) {
    __m256i r[8];
    transform(block, r);
    for (int i = 0; i < 64; i += 16) _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + i), _mm256_setzero_si256());
    for (int i = 0; i < 8; i += 2, out += 2 * stride) {
        // Rows i and i + 1 as 16-bit values, then added to 128 or to the
        // prediction; the unsigned pack saturates as the pixel table does.
        const __m256i values = _mm256_permute4x64_epi64(_mm256_packs_epi32(r[i], r[i + 1]), _MM_SHUFFLE(3, 1, 2, 0));
        __m256i base;
        if (intra) {
            base = _mm256_set1_epi16(128);
        } else {
            const __m128i rows = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out)),
                                                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out + stride)));
            base = _mm256_cvtepu8_epi16(rows);
        }
        // Saturating: values beyond -256 ... 255 give the pixel the limits give.
        const __m256i sum = _mm256_adds_epi16(base, values);
        const __m128i pixels = _mm_packus_epi16(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), pixels);
        _mm_storeh_pd(reinterpret_cast<double*>(out + stride), _mm_castsi128_pd(pixels));
    }
}

#endif
