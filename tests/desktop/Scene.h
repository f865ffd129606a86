// A fixed scene of still windows and the picture it must give, worked out
// pixel by pixel from the blending rule alone (pixman's rounding of
// src × a + dst × (255 − a)), without the compositor's regions.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Compositor.h"
#include "DesktopProtocol.h"
#include "FakeClient.h"
#include "WindowFrame.h"

struct SceneWindow {
    uint32_t id;
    Desktop::Rect outer;
    uint32_t colour;
    uint32_t flags;
    uint32_t opacity;
};

// Bottom first, as they are shown: opaque, translucent over it and the
// background, a frameless one, and one nearly transparent.
inline const std::vector<SceneWindow> FIXED_SCENE = {
    {1, {100, 100, 300, 200}, 0xFFD02020, 0, 255},
    {2, {250, 150, 300, 200}, 0xFF2040E0, 0, 128},
    {3, {700, 500, 100, 50}, 0xFF30C040, Desktop::FRAMELESS, 255},
    {4, {600, 120, 200, 120}, 0xFFFFFFFF, 0, 26},
};

inline void OpenScene(FakeClient& client) {
    for (const SceneWindow& window : FIXED_SCENE)
        client.openWindow(window.id, window.outer, window.colour, window.flags, window.opacity);
}

inline uint8_t MultiplyUn8(uint32_t a, uint32_t b) {
    uint32_t t = a * b + 0x80;
    return static_cast<uint8_t>(((t >> 8) + t) >> 8);
}

inline uint32_t Blend(uint32_t source, uint32_t below, uint32_t alpha) {
    uint32_t result = 0xFF000000;
    for (int shift = 0; shift <= 16; shift += 8) {
        uint32_t channel = MultiplyUn8((source >> shift) & 0xFF, alpha) + MultiplyUn8((below >> shift) & 0xFF, 255 - alpha);
        result |= (channel > 255 ? 255 : channel) << shift;
    }
    return result;
}

// Where a title bar (with its text) lies in the way: those pixels are
// checked apart.
const int64_t UNCHECKED = -1;

// The colour at (x, y), or UNCHECKED.
inline int64_t SceneColourAt(int x, int y) {
    using namespace Desktop;
    int64_t colour = Compositor::BACKGROUND;
    for (const SceneWindow& window : FIXED_SCENE) {
        if (!window.outer.contains(x, y)) continue;
        bool framed = (window.flags & FRAMELESS) == 0;
        int64_t own = window.colour;
        if (framed && !WindowFrame::clientRect(window.outer, true).contains(x, y))
            own = y < window.outer.y + FRAME_BORDER + TITLE_BAR_HEIGHT ? UNCHECKED : WindowFrame::BORDER_COLOUR;
        if (window.opacity == 255)
            colour = own;
        else if (own == UNCHECKED || colour == UNCHECKED)
            colour = UNCHECKED;
        else
            colour = Blend(static_cast<uint32_t>(own), static_cast<uint32_t>(colour), window.opacity);
    }
    return colour;
}

// How many pixels of a width × height picture differ from the scene.
inline long CountSceneMismatches(int width, int height, const std::function<uint32_t(int, int)>& pixel) {
    long wrong = 0;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if (int64_t expected = SceneColourAt(x, y);
                expected != UNCHECKED && (expected & 0xFFFFFF) != (pixel(x, y) & 0xFFFFFF))
                wrong++;
    return wrong;
}
