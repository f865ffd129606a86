// The colour stage: Y'CbCr samples (centred on 0) to R, G, B bytes.
#pragma once

#include <cstdint>
#include <cstring>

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

typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef uint8_t Bytes32 __attribute__((vector_size(32)));

// (As selections, which the compilers make minimum and maximum
// instructions.)
inline Lanes saturated(Lanes v) {
    const Lanes zero = {}, top = zero + 255;
    v = v < zero ? zero : v;
    return v > top ? top : v;
}

// Eight pixels' R, G, B bytes (each 0 ... 255), one after the other, at
// `out`: as words first, then each half's four pixels closed up to twelve
// bytes.
inline void storePixels(Lanes r, Lanes g, Lanes b, uint8_t* out) {
    const Lanes words = r | (g << 8) | (b << 16);
    Bytes32 bytes;
    std::memcpy(&bytes, &words, sizeof bytes);
    const Bytes32 packed = __builtin_shufflevector(bytes, bytes, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 3, 7, 11, 15, 16,
                                                   17, 18, 20, 21, 22, 24, 25, 26, 28, 29, 30, 19, 23, 27, 31);
    // From the registers: sixteen bytes (the last four of which the second
    // half then overwrites), then eight and four.
    const Bytes16 low = __builtin_shufflevector(packed, packed, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const Bytes16 high =
        __builtin_shufflevector(packed, packed, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    typedef uint64_t Words64 __attribute__((vector_size(16)));
    typedef uint32_t Words32 __attribute__((vector_size(16)));
    const uint64_t highFirst = Words64(high)[0];
    const uint32_t highLast = Words32(high)[2];
    std::memcpy(out, &low, 16);
    std::memcpy(out + 12, &highFirst, 8);
    std::memcpy(out + 20, &highLast, 4);
}

// colour() on eight pixels.
inline void convertEight(const int32_t* ys, const int32_t* cbs, const int32_t* crs, uint8_t* out) {
    const Lanes y = load(ys) * ONE, cb = load(cbs), cr = load(crs);
    const Lanes r = saturated((y + CR_TO_R * cr) / ONE + CENTRE);
    const Lanes g = saturated((y + CB_TO_G * cb + CR_TO_G * cr) / ONE + CENTRE);
    const Lanes b = saturated((y + CB_TO_B * cb + CR_TO_B * cr) / ONE + CENTRE);
    storePixels(r, g, b, out);
}

// The same without chrominance: (ONE * y) / ONE is y itself.
inline void convertGreyEight(const int32_t* ys, uint8_t* out) {
    const Lanes v = saturated(load(ys) + CENTRE);
    storePixels(v, v, v, out);
}

}  // namespace JpegColour
