// The colour stage: Y'CbCr samples (centred on 0) to R, G, B bytes.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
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
// `out`, from their words 0x00BBGGRR. With a byte shuffle (AVX2 has one):
// each half's four words closed up to twelve bytes at once. Without (SSE2
// has none, and the compilers would take it apart byte by byte): each two
// words closed up to six bytes in 64 bits by shifts and masks, then the
// four sixes joined into three 64-bit words.
template <bool WITH_BYTE_SHUFFLE>
inline void storePixels(Lanes r, Lanes g, Lanes b, uint8_t* out) {
    const Lanes words = r | (g << 8) | (b << 16);
    if constexpr (WITH_BYTE_SHUFFLE) {
        typedef uint8_t Bytes16 __attribute__((vector_size(16)));
        typedef uint8_t Bytes32 __attribute__((vector_size(32)));
        const Bytes32 bytes = std::bit_cast<Bytes32>(words);
        const Bytes32 packed = __builtin_shufflevector(bytes, bytes, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 3, 7, 11,
                                                       15, 16, 17, 18, 20, 21, 22, 24, 25, 26, 28, 29, 30, 19, 23, 27, 31);
        // From the registers: sixteen bytes (the last four of which the
        // second half then overwrites), then eight and four.
        const Bytes16 low =
            __builtin_shufflevector(packed, packed, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        const Bytes16 high =
            __builtin_shufflevector(packed, packed, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
        typedef uint64_t Words64 __attribute__((vector_size(16)));
        typedef uint32_t Words32 __attribute__((vector_size(16)));
        const uint64_t highFirst = Words64(high)[0];
        const uint32_t highLast = Words32(high)[2];
        std::memcpy(out, &low, 16);
        std::memcpy(out + 12, &highFirst, 8);
        std::memcpy(out + 20, &highLast, 4);
    } else {
        typedef uint64_t Pairs __attribute__((vector_size(32)));
        const Pairs pairs = std::bit_cast<Pairs>(words);
        const Pairs six = (pairs & 0xFFFFFF) | ((pairs >> 8) & 0xFFFFFF000000);
        const uint64_t first = six[0] | six[1] << 48, second = six[1] >> 16 | six[2] << 32,
                       third = six[2] >> 32 | six[3] << 16;
        std::memcpy(out, &first, 8);
        std::memcpy(out + 8, &second, 8);
        std::memcpy(out + 16, &third, 8);
    }
}

// s / ONE as a shift that first adds ONE - 1 to negative sums, so that it
// truncates as / does (written out: some compilers leave a vector / to
// scalar code).
inline Lanes dividedByOne(Lanes s) {
    static_assert(ONE == 1 << 12, "the shift stands for ONE");
    return (s + ((s >> 31) & (ONE - 1))) >> 12;
}

// colour() on eight pixels.
template <bool WITH_BYTE_SHUFFLE>
inline void convertEight(const int32_t* ys, const int32_t* cbs, const int32_t* crs, uint8_t* out) {
    const Lanes y = load(ys) * ONE, cb = load(cbs), cr = load(crs);
    const Lanes r = saturated(dividedByOne(y + CR_TO_R * cr) + CENTRE);
    const Lanes g = saturated(dividedByOne(y + CB_TO_G * cb + CR_TO_G * cr) + CENTRE);
    const Lanes b = saturated(dividedByOne(y + CB_TO_B * cb + CR_TO_B * cr) + CENTRE);
    storePixels<WITH_BYTE_SHUFFLE>(r, g, b, out);
}

#if defined(__SSE2__)
// colour() on eight pixels with SSE2, for chrominance samples that fit 16
// bits (false, and nothing written, for others): each pixel's
// a * cb + b * cr as one exact multiply-add, the division by ONE as a shift
// that first adds ONE - 1 to negative sums (so it truncates as / does),
// the limits as saturating packs. The same integers as convertEight.
inline bool convertEightSse2(const int32_t* ys, const int32_t* cbs, const int32_t* crs, uint8_t* out) {
    const auto at = [](const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const __m128i cb0 = at(cbs), cb1 = at(cbs + 4), cr0 = at(crs), cr1 = at(crs + 4);
    // Zero exactly for values of -32768 ... 32767.
    const __m128i half = _mm_set1_epi32(0x8000);
    const __m128i beyond = _mm_or_si128(
        _mm_or_si128(_mm_srli_epi32(_mm_add_epi32(cb0, half), 16), _mm_srli_epi32(_mm_add_epi32(cb1, half), 16)),
        _mm_or_si128(_mm_srli_epi32(_mm_add_epi32(cr0, half), 16), _mm_srli_epi32(_mm_add_epi32(cr1, half), 16)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(beyond, _mm_setzero_si128())) != 0xFFFF) return false;
    const __m128i cb = _mm_packs_epi32(cb0, cb1), cr = _mm_packs_epi32(cr0, cr1);
    const __m128i pairs[2] = {_mm_unpacklo_epi16(cb, cr), _mm_unpackhi_epi16(cb, cr)};
    const __m128i scaledY[2] = {_mm_slli_epi32(at(ys), 12), _mm_slli_epi32(at(ys + 4), 12)};
    static_assert(ONE == 1 << 12, "the shifts stand for ONE");
    const auto channel = [&](int16_t a, int16_t b) {
        const __m128i factors = _mm_setr_epi16(a, b, a, b, a, b, a, b);
        __m128i halves[2];
        for (int h = 0; h < 2; h++) {
            const __m128i sum = _mm_add_epi32(scaledY[h], _mm_madd_epi16(pairs[h], factors));
            const __m128i toward_zero = _mm_and_si128(_mm_srai_epi32(sum, 31), _mm_set1_epi32(ONE - 1));
            halves[h] = _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(sum, toward_zero), 12), _mm_set1_epi32(CENTRE));
        }
        return _mm_packs_epi32(halves[0], halves[1]);  // 16 bits; the byte pack then limits to 0 ... 255
    };
    const __m128i rg = _mm_packus_epi16(channel(0, CR_TO_R), channel(CB_TO_G, CR_TO_G));
    const __m128i b = _mm_packus_epi16(channel(CB_TO_B, CR_TO_B), _mm_setzero_si128());
    // Words 0x00BBGGRR of pixels 0 ... 3 and 4 ... 7.
    const __m128i pairsRG = _mm_unpacklo_epi8(rg, _mm_srli_si128(rg, 8));
    const __m128i blue = _mm_unpacklo_epi8(b, _mm_setzero_si128());
    const __m128i words[2] = {_mm_unpacklo_epi16(pairsRG, blue), _mm_unpackhi_epi16(pairsRG, blue)};
    // Each four words closed up to twelve bytes: the odd words moved down
    // one byte onto the even ones' fourth (bytes 3 ... 5 of each 64 bits),
    // then the second pair's six bytes down two onto the first's.
    const int BYTE_3 = static_cast<int>(0xFF000000u), BYTES_2_3 = static_cast<int>(0xFFFF0000u);
    __m128i twelve[2];
    for (int h = 0; h < 2; h++) {
        const __m128i even = _mm_and_si128(words[h], _mm_set_epi32(0, -1, 0, -1));
        const __m128i odd = _mm_and_si128(_mm_srli_epi64(words[h], 8), _mm_set_epi32(0xFFFF, BYTE_3, 0xFFFF, BYTE_3));
        const __m128i six_and_six = _mm_or_si128(even, odd);
        const __m128i first_six = _mm_and_si128(six_and_six, _mm_set_epi32(0, 0, 0xFFFF, -1));
        const __m128i second_six = _mm_and_si128(_mm_srli_si128(six_and_six, 2), _mm_set_epi32(0, -1, BYTES_2_3, 0));
        twelve[h] = _mm_or_si128(first_six, second_six);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(twelve[0], _mm_slli_si128(twelve[1], 12)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm_srli_si128(twelve[1], 4));
    return true;
}
#endif

// The same without chrominance: (ONE * y) / ONE is y itself.
template <bool WITH_BYTE_SHUFFLE>
inline void convertGreyEight(const int32_t* ys, uint8_t* out) {
    const Lanes v = saturated(load(ys) + CENTRE);
    storePixels<WITH_BYTE_SHUFFLE>(v, v, v, out);
}

}  // namespace JpegColour
