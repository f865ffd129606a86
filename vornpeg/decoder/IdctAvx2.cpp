// The inverse DCT with AVX2: the SSE2 transform's 16-bit multiply-adds, each
// pass over all eight lines in one 256-bit register per product (left four
// lines in the low half, right four in the high), so that the results are
// identical to the portable transform's.
#include "Idct.h"

#if defined(__x86_64__)

#include <immintrin.h>

namespace {

#define AVX2 __attribute__((target("avx2")))

// Eight lines of 16-bit values, one register each.
struct Rows {
    __m128i r[8];
};

AVX2 inline Rows transpose(const Rows& in) {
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

AVX2 inline __m256i pair(int16_t a, int16_t b) {
    return _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(a) | (static_cast<uint32_t>(b) << 16)));
}

// The interleaved pairs of registers a and b for all eight lines.
AVX2 inline __m256i pairs(__m128i a, __m128i b) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi16(a, b)), _mm_unpackhi_epi16(a, b), 1);
}

// The pass of the portable transform across the eight registers of x, lane
// by lane, as the SSE2 one computes it; the results are packed to 16 bits
// with saturation.
template <int SHIFT>
AVX2 inline Rows pass(const Rows& x) {
    const __m128i* r = x.r;
    const __m256i p04 = pairs(r[0], r[4]), p26 = pairs(r[2], r[6]);
    const __m256i p17 = pairs(r[1], r[7]), p35 = pairs(r[3], r[5]);
    const __m256i R = _mm256_set1_epi32(1 << (SHIFT - 1));
    const __m256i O = _mm256_add_epi32(_mm256_madd_epi16(p04, pair(2896, 2896)), R);
    const __m256i F = _mm256_add_epi32(_mm256_madd_epi16(p04, pair(2896, -2896)), R);
    const __m256i T = _mm256_madd_epi16(p26, pair(3784, 1567));
    const __m256i H = _mm256_madd_epi16(p26, pair(1567, -3784));
    const __m256i M = _mm256_madd_epi16(p17, pair(4017, 799));
    const __m256i A = _mm256_madd_epi16(p17, pair(799, -4017));
    const __m256i L = _mm256_madd_epi16(p35, pair(3406, 2276));
    const __m256i D = _mm256_madd_epi16(p35, pair(-2276, 3406));
    const __m256i V1 =
        _mm256_add_epi32(_mm256_madd_epi16(p17, pair(2275, 3405)), _mm256_madd_epi16(p35, pair(-4017, 799)));
    const __m256i V2 =
        _mm256_add_epi32(_mm256_madd_epi16(p17, pair(3405, -2275)), _mm256_madd_epi16(p35, pair(-799, -4017)));
    const __m256i OT = _mm256_add_epi32(O, T), O_T = _mm256_sub_epi32(O, T);
    const __m256i FH = _mm256_add_epi32(F, H), F_H = _mm256_sub_epi32(F, H);
    const __m256i LM = _mm256_add_epi32(L, M), AD = _mm256_add_epi32(A, D);
    __m256i y[8];
    y[0] = _mm256_srai_epi32(_mm256_add_epi32(OT, LM), SHIFT);
    y[1] = _mm256_srai_epi32(_mm256_add_epi32(FH, V2), SHIFT);
    y[2] = _mm256_srai_epi32(_mm256_add_epi32(F_H, V1), SHIFT);
    y[3] = _mm256_srai_epi32(_mm256_add_epi32(O_T, AD), SHIFT);
    y[4] = _mm256_srai_epi32(_mm256_sub_epi32(O_T, AD), SHIFT);
    y[5] = _mm256_srai_epi32(_mm256_sub_epi32(F_H, V1), SHIFT);
    y[6] = _mm256_srai_epi32(_mm256_sub_epi32(FH, V2), SHIFT);
    y[7] = _mm256_srai_epi32(_mm256_sub_epi32(OT, LM), SHIFT);
    Rows out;
    for (int k = 0; k < 8; ++k)
        out.r[k] = _mm_packs_epi32(_mm256_castsi256_si128(y[k]), _mm256_extracti128_si256(y[k], 1));
    return out;
}

// Whether a packed value may have saturated: the row pass's results of
// extreme blocks can leave 16 bits, and such a block takes the portable
// transform instead.
AVX2 inline bool saturated(const Rows& y) {
    __m128i most = y.r[0], least = y.r[0];
    for (int k = 1; k < 8; ++k) {
        most = _mm_max_epi16(most, y.r[k]);
        least = _mm_min_epi16(least, y.r[k]);
    }
    const __m128i edge = _mm_or_si128(_mm_cmpeq_epi16(most, _mm_set1_epi16(32767)),
                                      _mm_cmpeq_epi16(least, _mm_set1_epi16(-32768)));
    return !_mm_testz_si128(edge, edge);
}

// Both passes; false (and nothing transformed) where the row pass leaves 16
// bits. The rows of the result are limited to -256 ... 255.
AVX2 inline bool transform(const int16_t* block, Rows* out) {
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

AVX2 void idct_avx2(int16_t* block) {
    Rows r;
    if (!transform(block, &r)) return idct_portable(block);
    for (int i = 0; i < 8; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * i), r.r[i]);
}

AVX2 void idct_output_avx2(int16_t* block, uint8_t* out, int stride, bool intra) {
    Rows r;
    if (!transform(block, &r)) {
        idct_portable(block);
        for (int i = 0; i < 8; ++i) r.r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * i));
    }
    for (int i = 0; i < 64; i += 16) _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + i), _mm256_setzero_si256());
    for (int i = 0; i < 8; i += 2, out += 2 * stride) {
        // Rows i and i + 1 added to 128 or to the prediction; the unsigned
        // pack saturates as the pixel table does.
        const __m256i values = _mm256_inserti128_si256(_mm256_castsi128_si256(r.r[i]), r.r[i + 1], 1);
        __m256i base;
        if (intra) {
            base = _mm256_set1_epi16(128);
        } else {
            const __m128i rows = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out)),
                                                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out + stride)));
            base = _mm256_cvtepu8_epi16(rows);
        }
        const __m256i sum = _mm256_add_epi16(base, values);
        const __m128i pixels = _mm_packus_epi16(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), pixels);
        _mm_storeh_pd(reinterpret_cast<double*>(out + stride), _mm_castsi128_pd(pixels));
    }
}

#endif
