// The inverse DCT on eight columns at once with AVX2: the same sums, shifts
// and limits as the portable transform, so the results are identical.
#include "IdctAvx2.h"

#if defined(__x86_64__)

#include <immintrin.h>

namespace {

// Set per function, so the rest of the build can target plain x86-64. Each helper that uses AVX2
// intrinsics needs it too, or the compiler refuses to inline them.
#define AVX2 __attribute__((target("avx2")))

// Keeps the low 32 bits of each product, so a product that outgrows them wraps silently: inputs
// must stay in the range the portable pass allows.
AVX2 inline __m256i times(__m256i v, int c) { return _mm256_mullo_epi32(v, _mm256_set1_epi32(c)); }

// One pass over x[0 ... 7], each register one value of eight transforms.
template <int SHIFT>
AVX2 inline void pass(__m256i* x) {
    // Half of the divisor, added only through O and F. Each output contains exactly one of these,
    // so each is rounded once: with SHIFT 2, a sum of 7 gives (7 + 2) >> 2 = 2, not 1.
    const __m256i R = _mm256_set1_epi32(1 << (SHIFT - 1));
    const __m256i L = _mm256_add_epi32(times(x[3], 3406), times(x[5], 2276));
    const __m256i M = _mm256_add_epi32(times(x[1], 4017), times(x[7], 799));
    const __m256i A = _mm256_sub_epi32(times(x[1], 799), times(x[7], 4017));
    const __m256i D = _mm256_sub_epi32(times(x[5], 3406), times(x[3], 2276));
    const __m256i O = _mm256_add_epi32(times(_mm256_add_epi32(x[0], x[4]), 2896), R);
    const __m256i F = _mm256_add_epi32(times(_mm256_sub_epi32(x[0], x[4]), 2896), R);
    const __m256i T = _mm256_add_epi32(times(x[2], 3784), times(x[6], 1567));
    const __m256i H = _mm256_sub_epi32(times(x[2], 1567), times(x[6], 3784));
    // The constants are the 4017 and 799 of M and A combined and scaled by cos(pi/4): (4017 + 799)
    // * 0.7071 is about 3405, (4017 - 799) * 0.7071 about 2275.
    const __m256i V1 = _mm256_add_epi32(_mm256_sub_epi32(times(x[1], 2275), times(x[3], 4017)),
                                        _mm256_add_epi32(times(x[5], 799), times(x[7], 3405)));
    const __m256i V2 = _mm256_sub_epi32(_mm256_sub_epi32(times(x[1], 3405), times(x[3], 799)),
                                        _mm256_add_epi32(times(x[5], 4017), times(x[7], 2275)));
    const __m256i OT = _mm256_add_epi32(O, T), O_T = _mm256_sub_epi32(O, T);
    const __m256i FH = _mm256_add_epi32(F, H), F_H = _mm256_sub_epi32(F, H);
    const __m256i LM = _mm256_add_epi32(L, M), AD = _mm256_add_epi32(A, D);
    // Outputs n and 7 - n share an even part and differ in the sign of the odd one. The inputs are
    // overwritten only now, when no sum needs them; the shift is arithmetic because sums can be
    // negative.
    x[0] = _mm256_srai_epi32(_mm256_add_epi32(OT, LM), SHIFT);
    x[1] = _mm256_srai_epi32(_mm256_add_epi32(FH, V2), SHIFT);
    x[2] = _mm256_srai_epi32(_mm256_add_epi32(F_H, V1), SHIFT);
    x[3] = _mm256_srai_epi32(_mm256_add_epi32(O_T, AD), SHIFT);
    x[4] = _mm256_srai_epi32(_mm256_sub_epi32(O_T, AD), SHIFT);
    x[5] = _mm256_srai_epi32(_mm256_sub_epi32(F_H, V1), SHIFT);
    x[6] = _mm256_srai_epi32(_mm256_sub_epi32(FH, V2), SHIFT);
    x[7] = _mm256_srai_epi32(_mm256_sub_epi32(OT, LM), SHIFT);
}

// Unpacks work within 128-bit halves, so u0 holds column 0 of rows 0 ... 3 in its low half and
// column 4 in its high half; u4 holds the same for rows 4 ... 7.
AVX2 inline void transpose(__m256i* r) {
    const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
    const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
    const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
    const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
    const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
    const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
    // 0x20 joins the two low halves, giving columns 0 ... 3; 0x31 below joins the high ones for
    // columns 4 ... 7.
    r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
    r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
    r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
    r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
    r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
    r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
    r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
    r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

}  // namespace

// Carries no AVX2 attribute, so it can run on any x86-64 processor; idct_avx2 may be called only
// where it returns true.
bool idct_avx2_available() { return __builtin_cpu_supports("avx2"); }

// Transforms 64 row-major values in place; unaligned loads and stores spare the caller any 32-byte
// alignment.
AVX2 void idct_avx2(int32_t* block) {
    __m256i r[8];
    for (int i = 0; i < 8; ++i) r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 8 * i));
    transpose(r);  // registers hold columns: the row pass runs across them
    pass<IDCT_ROW_SHIFT>(r);
    transpose(r);  // back to rows for the column pass
    pass<IDCT_COLUMN_SHIFT>(r);
    // Limits only the final values. output_block adds at most 255 to them, so its sums stay within
    // -256 ... 510, inside the range of pixel_limit.
    const __m256i lo = _mm256_set1_epi32(-256), hi = _mm256_set1_epi32(255);
    for (int i = 0; i < 8; ++i)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + 8 * i), _mm256_min_epi32(_mm256_max_epi32(r[i], lo), hi));
}

#endif
