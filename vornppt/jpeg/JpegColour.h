// The colour stage: Y'CbCr samples (centred on 0) to R, G, B bytes.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "JpegVector.h"

namespace JpegColour {

// The conversion in 12-bit fixed point: red gets 1.402 of Cr, green loses
// 0.344 of Cb and 0.714 of Cr, blue gets 1.772 of Cb and loses 0.001 of Cr.
inline constexpr int32_t ONE = 4096;
inline constexpr int32_t CR_TO_R = 5742;
inline constexpr int32_t CB_TO_G = -1409;
inline constexpr int32_t CR_TO_G = -2924;
inline constexpr int32_t CB_TO_B = 7257;
inline constexpr int32_t CR_TO_B = -4;
// Samples are centred on 0, bytes on this.
inline constexpr int32_t CENTRE = 128;

inline uint8_t saturate(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// (ONE * y + a * cb + b * cr) / ONE + CENTRE, saturated. The samples come
// from the transform, so they lie within +-2^16 and nothing here can
// overflow.
inline uint8_t colour(int32_t y, int32_t a, int32_t cb, int32_t b, int32_t cr) {
    return saturate((ONE * y + a * cb + b * cr) / ONE + CENTRE);
}

// One row of an MCU to R, G, B bytes; inlined so that the common width
// gets a loop of fixed length.
inline __attribute__((always_inline)) void convertRow(const int32_t* __restrict ys, const int32_t* __restrict cbs,
                                                      const int32_t* __restrict crs, uint8_t* __restrict out,
                                                      int count) {
    // Each pixel as one word first, so that the arithmetic runs on whole
    // vectors; then every word but the last is stored with four bytes, the
    // fourth of which the next pixel overwrites.
    uint32_t words[32];
    for (int c = 0; c < count; c++) {
        const int32_t y = ys[c], cb = cbs[c], cr = crs[c];
        words[c] = uint32_t(colour(y, 0, cb, CR_TO_R, cr)) | uint32_t(colour(y, CB_TO_G, cb, CR_TO_G, cr)) << 8 |
                   uint32_t(colour(y, CB_TO_B, cb, CR_TO_B, cr)) << 16;
    }
    for (int c = 0; c < count - 1; c++) std::memcpy(out + 3 * c, &words[c], 4);
    const uint32_t last = words[count - 1];
    out[3 * count - 3] = uint8_t(last);
    out[3 * count - 2] = uint8_t(last >> 8);
    out[3 * count - 1] = uint8_t(last >> 16);
}

// (As selections, which the compilers make minimum and maximum
// instructions.)
inline Lanes saturated(Lanes v) {
    const Lanes zero = {}, top = zero + 255;
    v = v < zero ? zero : v;
    return v > top ? top : v;
}

// Eight pixels' R, G, B bytes (each 0 ... 255), one after the other, at
// `out`, from their words 0x00BBGGRR: each two words closed up to six bytes
// in 64 bits by shifts and masks, then the four sixes joined into three
// 64-bit words (without a byte shuffle, which the baseline lacks, the
// compilers would take the bytes apart one by one).
inline void storePixels(Lanes r, Lanes g, Lanes b, uint8_t* out) {
    const Lanes words = r | (g << 8) | (b << 16);
    typedef uint64_t Pairs __attribute__((vector_size(32)));
    const Pairs pairs = std::bit_cast<Pairs>(words);
    const Pairs six = (pairs & 0xFFFFFF) | ((pairs >> 8) & 0xFFFFFF000000);
    const uint64_t first = six[0] | six[1] << 48, second = six[1] >> 16 | six[2] << 32,
                   third = six[2] >> 32 | six[3] << 16;
    std::memcpy(out, &first, 8);
    std::memcpy(out + 8, &second, 8);
    std::memcpy(out + 16, &third, 8);
}

// s / ONE as a shift that first adds ONE - 1 to negative sums, so that it
// truncates as / does (written out: some compilers leave a vector / to
// scalar code).
inline Lanes dividedByOne(Lanes s) {
    static_assert(ONE == 1 << 12, "the shift stands for ONE");
    return (s + ((s >> 31) & (ONE - 1))) >> 12;
}

// colour() on eight pixels.
inline void convertEight(const int32_t* ys, const int32_t* cbs, const int32_t* crs, uint8_t* out) {
    const Lanes y = load(ys) * ONE, cb = load(cbs), cr = load(crs);
    const Lanes r = saturated(dividedByOne(y + CR_TO_R * cr) + CENTRE);
    const Lanes g = saturated(dividedByOne(y + CB_TO_G * cb + CR_TO_G * cr) + CENTRE);
    const Lanes b = saturated(dividedByOne(y + CB_TO_B * cb + CR_TO_B * cr) + CENTRE);
    storePixels(r, g, b, out);
}

// The processors' forms below divide a sum s by ONE as (s + t) >> 12, where
// t is s's top twelve bits as an unsigned number: ONE - 1 for -2^20 <= s <
// 0, so that the shift truncates as / does, and 0 for 0 <= s < 2^20.
// Beyond those, t is below ONE and both quotients lie beyond -255 ... 255,
// which the limits make the same byte. CENTRE is added after the narrowing
// to 16 bits, with saturation.
static_assert(ONE == 1 << 12, "the shifts stand for ONE");

#if defined(__x86_64__)
// Eight pixels' R, G, B (any 32-bit values centred on 0; centred and
// limited to 0 ... 255 here) as 24 bytes at `out`: in each half, four
// pixels' twelve bytes.
VECTOR_AVX2 inline void storePixelsAvx2(__m256i r, __m256i g, __m256i b, uint8_t* out) {
    const __m256i centre = _mm256_set1_epi16(CENTRE);
    const __m256i rg = _mm256_adds_epi16(_mm256_packs_epi32(r, g), centre);
    const __m256i bb = _mm256_adds_epi16(_mm256_packs_epi32(b, b), centre);
    // Per half: R0-3 G0-3 B0-3 B0-3.
    const __m256i bytes = _mm256_packus_epi16(rg, bb);
    const __m256i order = _mm256_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, 12, 13, 14, 15,  //
                                           0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, 12, 13, 14, 15);
    const __m256i packed = _mm256_shuffle_epi8(bytes, order);
    const __m128i high = _mm256_extracti128_si256(packed, 1);
    // Sixteen bytes, the last four of which the second half overwrites.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 12), high);
    const int32_t highLast = _mm_cvtsi128_si32(_mm_srli_si128(high, 8));
    std::memcpy(out + 20, &highLast, 4);
}

// The same integers as convertEight on eight pixels with AVX2, for any
// samples: the products in 32 bits, the limits as saturating packs, a byte
// shuffle within each half for the order R, G, B.
VECTOR_AVX2 inline void convertEightAvx2(const int32_t* ys, const int32_t* cbs, const int32_t* crs, uint8_t* out) {
    const auto at = [](const int32_t* p) VECTOR_AVX2 {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    };
    const __m256i y = _mm256_slli_epi32(at(ys), 12);
    const __m256i cb = at(cbs), cr = at(crs);
    const auto divided = [](__m256i sum) VECTOR_AVX2 {
        return _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_srli_epi32(sum, 20)), 12);
    };
    const auto times = [](__m256i v, int32_t factor) VECTOR_AVX2 {
        return _mm256_mullo_epi32(v, _mm256_set1_epi32(factor));
    };
    static_assert(CR_TO_B == -4, "blue's Cr term is a shift");
    const __m256i r = divided(_mm256_add_epi32(y, times(cr, CR_TO_R)));
    const __m256i g = divided(_mm256_add_epi32(_mm256_add_epi32(y, times(cb, CB_TO_G)), times(cr, CR_TO_G)));
    const __m256i b = divided(_mm256_sub_epi32(_mm256_add_epi32(y, times(cb, CB_TO_B)), _mm256_slli_epi32(cr, 2)));
    storePixelsAvx2(r, g, b, out);
}
#endif

#if defined(__SSE2__)
// colour() on eight pixels with SSE2, for chrominance samples that fit 16
// bits (false, and nothing written, for others): each pixel's
// a * cb + b * cr as one exact multiply-add, the division by ONE and
// CENTRE as above, the limits as saturating packs. The same integers as
// convertEight.
inline bool convertEightSse2(const int32_t* ys, const int32_t* cbs, const int32_t* crs, uint8_t* out) {
    const auto at = [](const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const __m128i cb0 = at(cbs), cb1 = at(cbs + 4), cr0 = at(crs), cr1 = at(crs + 4);
    // Each value plus 0x8000 is below 2^16 (unsigned) exactly for values of
    // -32768 ... 32767, and so is their union.
    const __m128i half = _mm_set1_epi32(0x8000);
    const __m128i all = _mm_or_si128(_mm_or_si128(_mm_add_epi32(cb0, half), _mm_add_epi32(cb1, half)),
                                     _mm_or_si128(_mm_add_epi32(cr0, half), _mm_add_epi32(cr1, half)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(all, 16), _mm_setzero_si128())) != 0xFFFF) return false;
    const __m128i cb = _mm_packs_epi32(cb0, cb1), cr = _mm_packs_epi32(cr0, cr1);
    const __m128i pairs[2] = {_mm_unpacklo_epi16(cb, cr), _mm_unpackhi_epi16(cb, cr)};
    const __m128i scaledY[2] = {_mm_slli_epi32(at(ys), 12), _mm_slli_epi32(at(ys + 4), 12)};
    const auto channel = [&](int16_t a, int16_t b) {
        const __m128i factors = _mm_setr_epi16(a, b, a, b, a, b, a, b);
        __m128i halves[2];
        for (int h = 0; h < 2; h++) {
            const __m128i sum = _mm_add_epi32(scaledY[h], _mm_madd_epi16(pairs[h], factors));
            halves[h] = _mm_srai_epi32(_mm_add_epi32(sum, _mm_srli_epi32(sum, 20)), 12);
        }
        // 16 bits; the byte pack then limits to 0 ... 255.
        return _mm_adds_epi16(_mm_packs_epi32(halves[0], halves[1]), _mm_set1_epi16(CENTRE));
    };
    const __m128i rg = _mm_packus_epi16(channel(0, CR_TO_R), channel(CB_TO_G, CR_TO_G));
    const __m128i b = _mm_packus_epi16(channel(CB_TO_B, CR_TO_B), _mm_setzero_si128());
    // Words 0x00BBGGRR of pixels 0 ... 3 and 4 ... 7.
    const __m128i pairsRG = _mm_unpacklo_epi8(rg, _mm_srli_si128(rg, 8));
    const __m128i blue = _mm_unpacklo_epi8(b, _mm_setzero_si128());
    const __m128i words[2] = {_mm_unpacklo_epi16(pairsRG, blue), _mm_unpackhi_epi16(pairsRG, blue)};
    // Each two words closed up to six bytes in a 64-bit integer (the integer
    // unit has nothing else to do here), stored eight bytes at a time: the
    // next store overwrites each one's two top bytes, and the last six go as
    // four and two, so that nothing is written beyond the 24 bytes.
    uint64_t pairs64[4];
    std::memcpy(pairs64, &words[0], 16);
    std::memcpy(pairs64 + 2, &words[1], 16);
    uint64_t six[4];
    for (int i = 0; i < 4; i++) six[i] = (pairs64[i] & 0xFFFFFF) | ((pairs64[i] >> 8) & 0xFFFFFF000000);
    for (int i = 0; i < 3; i++) std::memcpy(out + 6 * i, &six[i], 8);
    const uint32_t lastFour = uint32_t(six[3]);
    const uint16_t lastTwo = uint16_t(six[3] >> 32);
    std::memcpy(out + 18, &lastFour, 4);
    std::memcpy(out + 22, &lastTwo, 2);
    return true;
}
#endif

// The same without chrominance: (ONE * y) / ONE is y itself.
inline void convertGreyEight(const int32_t* ys, uint8_t* out) {
    const Lanes v = saturated(load(ys) + CENTRE);
    storePixels(v, v, v, out);
}

#if defined(__x86_64__)
VECTOR_AVX2 inline void convertGreyEightAvx2(const int32_t* ys, uint8_t* out) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ys));
    storePixelsAvx2(v, v, v, out);
}
#endif

}  // namespace JpegColour
