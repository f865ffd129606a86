// What the service tests and their probe program agree on.
#pragma once

#include <cstdint>

const uint32_t PROBE_QUIT = 1;        // arg1: the probe's exit code
const uint32_t PROBE_ECHO = 2;        // the probe answers with PROBE_ECHO_REPLY
const uint32_t PROBE_ECHO_REPLY = 3;  // arg1: the sender the probe saw; string: its arguments

// The probe's picture: a colour for every pixel, as RGB565.
inline uint16_t ProbePatternPixel(int x, int y, int width, int height) {
    uint32_t red = static_cast<uint32_t>(x * 255 / (width > 1 ? width - 1 : 1));
    uint32_t green = static_cast<uint32_t>(y * 255 / (height > 1 ? height - 1 : 1));
    uint32_t blue = static_cast<uint32_t>((x ^ y) & 0xFF);
    return static_cast<uint16_t>(((red & 0xF8) << 8) | ((green & 0xFC) << 3) | (blue >> 3));
}
