// Presentation of a decoded picture on a 16-bit frame buffer: YCbCr to
// RGB565, centred, or cut to the screen's top-left part when larger.
#pragma once

#include <cstdint>

#include "Mpeg.h"

struct ScreenView {
    void* pixels;
    int bits_per_pixel;
    int width;
    int height;
};

const int CLAMP_TABLE_SIZE = 768;

// 256 zeros, 0 ... 255, 256 entries of 255: index v + 256 gives v limited.
void build_clamp_table(uint8_t* clamp);

// One full-range YCbCr sample as an RGB565 pixel.
uint16_t rgb565_pixel(int y, int cb, int cr, const uint8_t* clamp);

// Draws the frame; at a depth other than 16 ... 23 bits it draws nothing.
void draw_frame(const ScreenView& screen, const MpegFrame& frame, const uint8_t* clamp);
