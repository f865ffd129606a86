// What changed on the desktop and drawing it: a set of dirty rectangles,
// composed back to front with each window's opacity, skipping what opaque
// windows above hide. Nothing is composed until something is invalidated.
#pragma once

#include <pixman.h>

#include <cstdint>
#include <vector>

#include "Drawing.h"
#include "Region.h"

namespace Desktop {

class Window;

class Compositor {
public:
    Compositor(int width, int height);
    ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    Rect bounds() const { return Rect{0, 0, width, height}; }
    void invalidate(const Rect& rect);
    void invalidate(const Region& region);
    void invalidateAll() { invalidate(bounds()); }
    bool hasDamage() const { return !dirty.empty(); }

    // Composes the dirty part from `stack` (bottom first; hidden windows are
    // skipped) and returns it, the part of the picture that changed.
    Region compose(const std::vector<Window*>& stack, const Window* focused);

    // The desktop's picture: 0xFFRRGGBB pixels, row after row.
    System::Drawing::Bitmap& picture() { return *canvas; }
    const System::Drawing::Bitmap& picture() const { return *canvas; }
    System::Pointer<System::Drawing::Bitmap> pictureBitmap() const { return canvas; }
    pixman_image_t* pictureImage() const { return canvasImage; }
    // How many times something was composed, and invalidated.
    uint64_t compositions() const { return composed; }
    uint64_t invalidations() const { return invalidated; }

    static const System::Drawing::Color BACKGROUND;

private:
    void composeWindow(Window& window, const Region& clip, bool focused);

    int width;
    int height;
    System::Pointer<System::Drawing::Bitmap> canvas;
    pixman_image_t* canvasImage;
    Region dirty;
    uint64_t composed = 0;
    uint64_t invalidated = 0;
};

}  // namespace Desktop
