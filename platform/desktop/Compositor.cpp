/*
 * Keeps the desktop's picture current by redrawing only what was invalidated. Damage is clipped to
 * the desktop and gathered in one region until compose takes it, splits it top down into a clip
 * for each visible window, then paints the background and the windows bottom up through those
 * clips. The canvas bitmap and its pixman image share the same pixels, so what pixman draws is at
 * once in the picture.
 */
#include "Compositor.h"

#include "Window.h"

namespace Desktop {

namespace {

using System::Drawing::Color;

// Where a window's surface does not reach (not attached yet, or smaller
// than its client area after a resize).
const Color UNDRAWN_CLIENT = 0xFFC8C8C8;

pixman_image_t* solidImage(Color colour) {
    // Pixman takes 16 bits a channel, and * 0x101 repeats the byte so that the range stays full:
    // 0xFF becomes 0xFFFF, 0x80 becomes 0x8080. The caller owns the image and must unref it.
    pixman_color_t solid{static_cast<uint16_t>(((colour >> 16) & 0xFF) * 0x101),
                         static_cast<uint16_t>(((colour >> 8) & 0xFF) * 0x101),
                         static_cast<uint16_t>((colour & 0xFF) * 0x101),
                         static_cast<uint16_t>(((colour >> 24) & 0xFF) * 0x101)};
    return pixman_image_create_solid_fill(&solid);
}

}  // namespace

const Color Compositor::BACKGROUND = 0xFF3B6E8F;

Compositor::Compositor(int width, int height)
    : width(width), height(height), canvas(new System::Drawing::Bitmap(width, height)) {
    canvasImage = pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, canvas->get_Pixels(), width * 4);
    invalidateAll();
}

Compositor::~Compositor() { pixman_image_unref(canvasImage); }

void Compositor::invalidate(const Rect& rect) {
    Region part(rect);
    part.intersect(bounds());
    // Damage wholly off the desktop is not counted: the server compares this counter to see
    // whether input left anything to draw.
    if (!part.empty()) invalidated++;
    dirty.add(part);
}

void Compositor::invalidate(const Region& region) {
    Region part(region);
    part.intersect(bounds());
    if (!part.empty()) invalidated++;
    dirty.add(part);
}

Region Compositor::compose(const std::vector<Window*>& stack, const Window* focused) {
    Region changed = dirty;
    dirty.clear();
    if (changed.empty()) return changed;
    composed++;
    // Top down: each window gets what is dirty and not hidden by an opaque
    // window above it; the background gets what no opaque window covers.
    std::vector<Region> clips(stack.size());
    Region uncovered = changed;
    for (size_t i = stack.size(); i-- > 0;) {
        const Window& window = *stack[i];
        if (!window.visible()) continue;
        clips[i] = uncovered;
        clips[i].intersect(window.outer());
        // A window that is not opaque leaves its area in `uncovered`, so what lies beneath is
        // painted too and can be blended with.
        if (window.opaque()) uncovered.subtract(window.outer());
    }
    pixman_image_set_clip_region32(canvasImage, uncovered.get());
    pixman_image_t* background = solidImage(BACKGROUND);
    Rect all = bounds();
    pixman_image_composite32(PIXMAN_OP_SRC, background, nullptr, canvasImage, 0, 0, 0, 0, all.x, all.y, all.width,
                             all.height);
    pixman_image_unref(background);
    for (size_t i = 0; i < stack.size(); i++) {
        if (clips[i].empty()) continue;
        composeWindow(*stack[i], clips[i], stack[i] == focused);
    }
    // pictureImage hands this image out, so the last window's clip must not stay and limit later
    // drawing.
    pixman_image_set_clip_region32(canvasImage, nullptr);
    return changed;
}

void Compositor::composeWindow(Window& window, const Region& clip, bool focused) {
    pixman_image_set_clip_region32(canvasImage, const_cast<pixman_region32_t*>(clip.get()));
    // Only the mask's alpha counts: opacity 128 gives 0x80000000, about half. OVER blends by it,
    // while SRC simply replaces the pixels.
    pixman_image_t* mask = window.opaque() ? nullptr : solidImage(static_cast<Color>(window.opacity()) << 24);
    const pixman_op_t op = mask != nullptr ? PIXMAN_OP_OVER : PIXMAN_OP_SRC;
    if (window.framed()) window.frame().compose(canvasImage, window.outer(), window.title(), focused, mask);
    Rect client = window.client();
    const Surface* surface = window.surface();
    int drawnWidth = surface != nullptr ? std::min(surface->width(), client.width) : 0;
    int drawnHeight = surface != nullptr ? std::min(surface->height(), client.height) : 0;
    if (drawnWidth < client.width || drawnHeight < client.height) {
        pixman_image_t* undrawn = solidImage(UNDRAWN_CLIENT);
        Region rest(client);
        // A 200x200 surface in a 300x200 client area leaves the 100x200 strip on the right; no
        // surface leaves everything. Filling beneath the surface too would blend a translucent
        // window twice.
        rest.subtract(Rect{client.x, client.y, drawnWidth, drawnHeight});
        for (const Rect& part : rest.rects())
            pixman_image_composite32(op, undrawn, mask, canvasImage, 0, 0, 0, 0, part.x, part.y, part.width,
                                     part.height);
        pixman_image_unref(undrawn);
    }
    if (drawnWidth > 0 && drawnHeight > 0)
        pixman_image_composite32(op, surface->image(), mask, canvasImage, 0, 0, 0, 0, client.x, client.y, drawnWidth,
                                 drawnHeight);
    if (mask != nullptr) pixman_image_unref(mask);
}

}  // namespace Desktop
