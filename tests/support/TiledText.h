// A text far longer than memory would hold: one code point repeated `count`
// times, laid over a single megabyte mapped again and again.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "String.h"

class TiledText {
public:
    TiledText(unsigned int codePoint, int count) {
        const size_t tile = 1 << 20;
        size = (static_cast<size_t>(count) * sizeof(unsigned int) + tile - 1) / tile * tile;
        int fd = memfd_create("tiled-text", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(tile)) != 0) return;
        std::vector<unsigned int> points(tile / sizeof(unsigned int), codePoint);
        bool filled = pwrite(fd, points.data(), tile, 0) == static_cast<ssize_t>(tile);
        void* area = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (filled && area != MAP_FAILED) {
            bool mapped = true;
            for (size_t at = 0; at < size && mapped; at += tile)
                mapped = mmap(static_cast<char*>(area) + at, tile, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0) != MAP_FAILED;
            if (mapped) text = System::String(Array<unsigned int>(static_cast<unsigned int*>(area), count));
            base = area;
        }
        close(fd);
    }
    TiledText(const TiledText&) = delete;
    TiledText& operator=(const TiledText&) = delete;
    ~TiledText() {
        text = System::String();
        if (base != nullptr) munmap(base, size);
    }

    // Empty when the mapping could not be made.
    System::String text;

private:
    void* base = nullptr;
    size_t size = 0;
};
