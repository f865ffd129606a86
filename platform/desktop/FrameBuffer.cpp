/*
 * Wraps the pixels of the mapped session screen in a pixman image, so that pictures go in and out
 * by compositing and pixman converts between the pixel formats. create() has to succeed first,
 * since the copying works on its mapping and image. load() also keeps a byte copy of the screen,
 * which changedSinceLastLook() compares with the live pixels and brings up to date.
 */
#include "FrameBuffer.h"

#include <stdlib.h>

#include <cstring>

namespace Desktop {

FrameBuffer::~FrameBuffer() {
    // The image only borrows the mapped pixels, so it goes before they are unmapped.
    if (image != nullptr) pixman_image_unref(image);
    if (mapping.base == nullptr) return;
    VornHost::removeScreen(mapping);
    VornHost::unmapScreen(&mapping);
}

bool FrameBuffer::create(int width, int height, int depth, std::string* why) {
    if (depth != 16 && depth != 32) {
        *why = "a screen of " + std::to_string(depth) + " bits; give 16 or 32";
        return false;
    }
    std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    setenv("VORN_SCREEN", geometry.c_str(), 1);
    if (HostIo::Result<> mapped = VornHost::mapScreen(&mapping); !mapped) {
        *why = "the session's screen (" + geometry + ") cannot be made: " + mapped.Failure().Message();
        return false;
    }
    // 16 bits are RGB565; 32 bits blue, green, red and an unused byte.
    image = pixman_image_create_bits(depth == 16 ? PIXMAN_r5g6b5 : PIXMAN_x8r8g8b8, mapping.width, mapping.height,
                                     reinterpret_cast<uint32_t*>(mapping.pixels), mapping.width * depth / 8);
    if (image == nullptr) {
        *why = "no memory for the screen";
        return false;
    }
    return true;
}

void FrameBuffer::load(pixman_image_t* picture) {
    pixman_image_composite32(PIXMAN_OP_SRC, picture, nullptr, image, 0, 0, 0, 0, 0, 0, mapping.width,
                             mapping.height);
    // Copied after the picture is in, so the desktop's own drawing does not count as a change.
    seen.assign(mapping.pixels, mapping.pixels + rowBytes() * static_cast<size_t>(mapping.height));
}

Region FrameBuffer::changedSinceLastLook() {
    Region changed;
    const size_t bytes = rowBytes();
    // Before the first load() there is nothing to compare with, and no change is reported.
    if (seen.size() != bytes * static_cast<size_t>(mapping.height)) return changed;
    int bandStart = -1;
    // One turn past the last row closes a band that reaches the bottom. If rows 3 to 5 differ, the
    // band opens at 3 and row 6 closes it with height 3.
    for (int row = 0; row <= mapping.height; row++) {
        bool differs = false;
        if (row < mapping.height) {
            uint8_t* now = mapping.pixels + bytes * static_cast<size_t>(row);
            uint8_t* before = seen.data() + bytes * static_cast<size_t>(row);
            differs = std::memcmp(now, before, bytes) != 0;
            if (differs) std::memcpy(before, now, bytes);
        }
        if (differs && bandStart < 0) bandStart = row;
        if (!differs && bandStart >= 0) {
            changed.add(Rect{0, bandStart, mapping.width, row - bandStart});
            bandStart = -1;
        }
    }
    return changed;
}

void FrameBuffer::show(const Rect& part, pixman_image_t* picture) {
    pixman_image_composite32(PIXMAN_OP_SRC, image, nullptr, picture, part.x, part.y, 0, 0, part.x, part.y,
                             part.width, part.height);
}

}  // namespace Desktop
