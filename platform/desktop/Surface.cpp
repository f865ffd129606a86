/*
 * Turns a client's file descriptor into a pixman image to read from, or refuses it with a reason
 * in `why`. The dimensions are checked first, so the byte length is computed from accepted
 * numbers, then the seal, then the file's size, and last comes the mapping. The mapping and the
 * image over it belong to one Surface and end together.
 */
#include "Surface.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "DesktopProtocol.h"

namespace Desktop {

std::unique_ptr<Surface> Surface::map(int fd, int width, int height, int stride, std::string* why) {
    if (width <= 0 || height <= 0 || width > MAX_SURFACE_SIDE || height > MAX_SURFACE_SIDE) {
        *why = "a surface of " + std::to_string(width) + "x" + std::to_string(height) + " pixels";
        return nullptr;
    }
    // A row may carry padding but must hold whole 4-byte pixels: 100 pixels need at least 400
    // bytes, 404 is accepted and 402 is not.
    if (stride < width * 4 || stride % 4 != 0 || stride > MAX_SURFACE_SIDE * 16) {
        *why = "a surface row of " + std::to_string(stride) + " bytes for " + std::to_string(width) + " pixels";
        return nullptr;
    }
    // Without the seal the client could shrink the file under our mapping,
    // and reading it would kill the desktop.
    int seals = fcntl(fd, F_GET_SEALS);
    if (seals < 0 || (seals & F_SEAL_SHRINK) == 0) {
        *why = "a surface that is not a memfd sealed against shrinking";
        return nullptr;
    }
    // The size is read after the seal is confirmed, so it cannot drop below this value later.
    struct stat info;
    size_t length = static_cast<size_t>(stride) * static_cast<size_t>(height);
    if (fstat(fd, &info) != 0 || static_cast<uint64_t>(info.st_size) < length) {
        *why = "a surface file smaller than its " + std::to_string(length) + " bytes";
        return nullptr;
    }
    void* mapping = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    if (mapping == MAP_FAILED) {
        *why = std::string("a surface that cannot be mapped: ") + std::strerror(errno);
        return nullptr;
    }
    // pixman only reads a source image; the mapping is read-only regardless.
    pixman_image_t* picture =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, width, height, static_cast<uint32_t*>(mapping), stride);
    // No Surface exists yet to unmap this in its destructor, so it is undone by hand.
    if (picture == nullptr) {
        munmap(mapping, length);
        *why = "no memory for a surface";
        return nullptr;
    }
    return std::unique_ptr<Surface>(new Surface(mapping, length, Rect{0, 0, width, height}, picture));
}

Surface::~Surface() {
    // The image points into the mapping, so it is released before the mapping goes.
    pixman_image_unref(picture);
    munmap(mapping, length);
}

}  // namespace Desktop
