// A window's pixels: the client's memfd, mapped read-only.
#pragma once

#include <pixman.h>

#include <memory>
#include <string>

#include "Region.h"

namespace Desktop {

class Surface {
public:
    // Maps `fd` (the caller keeps it and closes it) as width × height
    // pixels, `stride` bytes a row; null with the reason in `why` when it
    // is not a sealed memfd of at least that size.
    static std::unique_ptr<Surface> map(int fd, int width, int height, int stride, std::string* why);
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    int width() const { return size.width; }
    int height() const { return size.height; }
    Rect bounds() const { return size; }
    pixman_image_t* image() const { return picture; }

private:
    Surface(void* mapping, size_t length, Rect size, pixman_image_t* picture)
        : mapping(mapping), length(length), size(size), picture(picture) {}

    void* mapping;
    size_t length;
    Rect size;
    pixman_image_t* picture;
};

}  // namespace Desktop
