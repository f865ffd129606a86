/*
 * Converts tightly packed pixels one by one into three bytes each, resizing the caller's vector to
 * fit and choosing the source layout by depth.
 */
#include "ScreenPicture.h"

#include <cstring>

namespace {

// Spreads 5 or 6 bits over 8, so that full intensity stays full.
uint8_t widen(uint32_t value, int bits) {
    // The top bits also fill the low ones: with 5 bits, 31 gives 248 | 7 = 255 and 16 gives 128 |
    // 4 = 132.
    return static_cast<uint8_t>((value << (8 - bits)) | (value >> (2 * bits - 8)));
}

}  // namespace

void screenToRgb(const VornHost::ScreenMapping& screen, std::vector<uint8_t>* rgb) {
    size_t pixelCount = static_cast<size_t>(screen.width) * static_cast<size_t>(screen.height);
    rgb->resize(pixelCount * 3);
    const uint8_t* source = screen.pixels;
    uint8_t* target = rgb->data();
    for (size_t i = 0; i < pixelCount; i++, target += 3) {
        switch (screen.bitsPerPixel) {
            case 16: {
                uint16_t pixel;
                // Copied rather than cast, so the byte pointer needs no 16-bit alignment.
                std::memcpy(&pixel, source + 2 * i, 2);
                target[0] = widen(pixel >> 11, 5);
                target[1] = widen((pixel >> 5) & 0x3F, 6);
                target[2] = widen(pixel & 0x1F, 5);
                break;
            }
            case 24:
            case 32: {
                const uint8_t* bytes = source + i * static_cast<size_t>(screen.bitsPerPixel / 8);
                target[0] = bytes[2];
                target[1] = bytes[1];
                target[2] = bytes[0];
                break;
            }
            // Every other depth is read as one byte per pixel.
            default:
                target[0] = target[1] = target[2] = source[i];
                break;
        }
    }
}
