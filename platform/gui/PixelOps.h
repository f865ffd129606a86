// The blending rule of Drawing.h on single pixels and runs.
#pragma once

#include <algorithm>

namespace System::Drawing::PixelOps {

// Weighs the two channel values by alpha out of 255. Adding 127 before the division rounds to
// nearest: source 1 over 0 at alpha 254 gives 381 / 255 = 1, where plain division would give 0.
inline unsigned int Mix(unsigned int source, unsigned int destination, unsigned int alpha) {
    return (source * alpha + destination * (255 - alpha) + 127) / 255;
}

// Alpha is mixed towards 255, so painting never lowers it: alpha 128 over a clear pixel leaves
// 128.
inline unsigned int Blend(unsigned int destination, unsigned int color) {
    unsigned int alpha = color >> 24;
    if (alpha == 255) return color;
    if (alpha == 0) return destination;
    unsigned int r = Mix((color >> 16) & 0xFF, (destination >> 16) & 0xFF, alpha);
    unsigned int g = Mix((color >> 8) & 0xFF, (destination >> 8) & 0xFF, alpha);
    unsigned int b = Mix(color & 0xFF, destination & 0xFF, alpha);
    unsigned int a = Mix(255, destination >> 24, alpha);
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Tests alpha once for the whole run; a count of zero or less writes nothing. There is no
// clipping, so all `count` pixels must exist.
inline void BlendRun(unsigned int* pixels, int count, unsigned int color) {
    unsigned int alpha = color >> 24;
    if (alpha == 255) {
        std::fill_n(pixels, count, color);
    } else if (alpha != 0) {
        for (int i = 0; i < count; i++) pixels[i] = Blend(pixels[i], color);
    }
}

}  // namespace System::Drawing::PixelOps
