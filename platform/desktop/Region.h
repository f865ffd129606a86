// Rectangles and sets of them on the desktop, over pixman's regions.
#pragma once

#include <pixman.h>

#include <algorithm>
#include <vector>

namespace Desktop {

// Covers x up to, but not including, x + width, and likewise down. A zero or negative size is
// empty.
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool empty() const { return width <= 0 || height <= 0; }
    // Rect{10, 0, 5, 5} holds px 10 to 14 but not 15; an empty rectangle holds no point.
    bool contains(int px, int py) const { return px >= x && py >= y && px - x < width && py - y < height; }
    // Whether `inner` lies wholly inside, as a damage rectangle in its surface must.
    bool containsRect(const Rect& inner) const {
        using Wide = long long;
        // Summed in 64 bits, because a large x plus a width could overflow int and wrongly pass as
        // inside.
        return !inner.empty() && inner.x >= x && inner.y >= y && Wide(inner.x) + inner.width <= Wide(x) + width &&
               Wide(inner.y) + inner.height <= Wide(y) + height;
    }
    Rect translated(int dx, int dy) const { return Rect{x + dx, y + dy, width, height}; }
    bool operator==(const Rect&) const = default;
};

// Owns a pixman region, which may hold allocated memory, so copies are deep and the destructor
// frees it. Pixman keeps the set as rectangles that do not overlap, however they were added.
class Region {
public:
    Region() { pixman_region32_init(&region); }
    explicit Region(const Rect& rect) {
        // A negative size would turn into a huge unsigned one in pixman's call, so empty
        // rectangles never reach it.
        if (rect.empty())
            pixman_region32_init(&region);
        else
            pixman_region32_init_rect(&region, rect.x, rect.y, static_cast<unsigned>(rect.width),
                                      static_cast<unsigned>(rect.height));
    }
    Region(const Region& other) {
        // The copy needs an initialised region to write into.
        pixman_region32_init(&region);
        pixman_region32_copy(&region, &other.region);
    }
    Region& operator=(const Region& other) {
        if (this != &other) pixman_region32_copy(&region, &other.region);
        return *this;
    }
    ~Region() { pixman_region32_fini(&region); }

    void add(const Rect& rect) {
        if (!rect.empty())
            pixman_region32_union_rect(&region, &region, rect.x, rect.y, static_cast<unsigned>(rect.width),
                                       static_cast<unsigned>(rect.height));
    }
    void add(const Region& other) { pixman_region32_union(&region, &region, &other.region); }
    void subtract(const Rect& rect) {
        // An empty rectangle makes an empty cut, which takes nothing away.
        Region cut(rect);
        pixman_region32_subtract(&region, &region, &cut.region);
    }
    void intersect(const Rect& rect) {
        // Nothing is common with an empty rectangle, so the region becomes empty, where add()
        // would leave it as it is.
        if (rect.empty()) {
            clear();
            return;
        }
        pixman_region32_intersect_rect(&region, &region, rect.x, rect.y, static_cast<unsigned>(rect.width),
                                       static_cast<unsigned>(rect.height));
    }
    void clear() { pixman_region32_clear(&region); }
    bool empty() const { return !pixman_region32_not_empty(&region); }

    std::vector<Rect> rects() const {
        int count = 0;
        const pixman_box32_t* boxes = pixman_region32_rectangles(&region, &count);
        std::vector<Rect> result;
        result.reserve(static_cast<size_t>(count));
        // Pixman's boxes hold two corners, the second exclusive: 10,20 to 30,25 becomes Rect{10,
        // 20, 20, 5}. The copies stay good when the region changes later.
        for (int i = 0; i < count; i++)
            result.push_back(Rect{boxes[i].x1, boxes[i].y1, boxes[i].x2 - boxes[i].x1, boxes[i].y2 - boxes[i].y1});
        return result;
    }
    // The smallest rectangle around the whole set, which may take in pixels that are not part of
    // it.
    Rect bounds() const {
        const pixman_box32_t* box = pixman_region32_extents(&region);
        return empty() ? Rect{} : Rect{box->x1, box->y1, box->x2 - box->x1, box->y2 - box->y1};
    }
    long area() const {
        long total = 0;
        // No pixel is counted twice, as the rectangles do not overlap.
        for (const Rect& rect : rects()) total += static_cast<long>(rect.width) * rect.height;
        return total;
    }

    // For direct pixman calls; the pointer is good only while this object lives.
    pixman_region32_t* get() { return &region; }
    const pixman_region32_t* get() const { return &region; }

private:
    pixman_region32_t region;
};

}  // namespace Desktop
