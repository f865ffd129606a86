// Memory for large arrays (pictures, coefficient planes), on huge pages
// where the host has them: a decoder walks such arrays whole, and with
// small pages it spends its time on a fault and a translation per 4 KiB.
#pragma once

#include <cstddef>
#include <cstdlib>
#if defined(__linux__)
#include <sys/mman.h>
#endif

inline constexpr size_t HUGE_PAGE_BYTES = size_t{2} << 20;
inline constexpr size_t HUGE_PAGES_FROM_BYTES = size_t{1} << 20;

// Freed with std::free; nullptr when there is no memory.
inline void* AllocateLarge(size_t size) {
#if defined(MADV_HUGEPAGE)
    if (size >= HUGE_PAGES_FROM_BYTES) {
        const size_t whole = (size + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
        void* data = std::aligned_alloc(HUGE_PAGE_BYTES, whole);
        if (data != nullptr) madvise(data, whole, MADV_HUGEPAGE);
        return data;
    }
#endif
    return std::malloc(size);
}
