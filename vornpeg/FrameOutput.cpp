/*
 * Converts a decoded picture to RGB565 and writes it centred on the screen. The clamp table must
 * be built first: conversion indexes it from entry 256, so negative results still land inside it.
 */
#include "FrameOutput.h"

#include <algorithm>
#include <cstddef>

void build_clamp_table(uint8_t* clamp) {
    // Entry 256 + n holds n limited to 0..255: entry 200 holds 0, entry 300 holds 44.
    for (int i = 0; i < CLAMP_TABLE_SIZE; ++i) clamp[i] = static_cast<uint8_t>(std::clamp(i - 256, 0, 255));
}

namespace {

// Y'CbCr to RGB565 with full-range luminance, in 12-bit fixed point: Cb
// adds 1.772 (7257 / 4096) to blue, Cr 1.402 (5743) to red, and green loses
// 0.344 (1409) of Cb and 0.714 (2924) of Cr.
inline uint16_t convert(int32_t luma, int32_t u, int32_t v, const uint8_t* limit) {
    const int32_t l = luma * 4096;
    // For luma 100 and u 50 the sum is 772450, and the shift gives 188.
    const int32_t b = limit[(l + 7257 * u) >> 12];
    const int32_t g = limit[(l - 1409 * u - 2924 * v) >> 12];
    const int32_t r = limit[(l + 5743 * v) >> 12];
    return static_cast<uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}

}  // namespace

uint16_t rgb565_pixel(int y, int cb, int cr, const uint8_t* clamp) { return convert(y, cb - 128, cr - 128, clamp + 256); }

void draw_frame(const ScreenView& screen, const MpegFrame& frame, const uint8_t* clamp) {
    // Draws nothing unless a pixel takes two bytes.
    if ((screen.bits_per_pixel >> 3) != 2) return;
    const int w = std::min(screen.width, frame.width);
    const int h = std::min(screen.height, frame.height);
    if (w <= 0 || h <= 0) return;
    // A smaller picture is centred, 160 on 320 starting at 80; a larger one loses its right and
    // bottom parts.
    const int x0 = (screen.width - w) / 2;
    const int y0 = (screen.height - h) / 2;
    const uint8_t* limit = clamp + 256;
    auto* pixels = static_cast<uint16_t*>(screen.pixels);
    for (int i = 0; i < h; ++i) {
        const uint8_t* luma = frame.y + static_cast<ptrdiff_t>(i) * frame.y_stride;
        const uint8_t* cb = frame.cb + static_cast<ptrdiff_t>(i / 2) * frame.c_stride;
        const uint8_t* cr = frame.cr + static_cast<ptrdiff_t>(i / 2) * frame.c_stride;
        uint16_t* out = pixels + static_cast<ptrdiff_t>(y0 + i) * screen.width + x0;
        for (int j = 0; j < w; ++j) {
            out[j] = convert(*luma++, *cb - 128, *cr - 128, limit);
            // Two columns share one chroma sample, as two rows do through i / 2.
            if (j & 1) {
                ++cb;
                ++cr;
            }
        }
    }
}
