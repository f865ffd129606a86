// Large arrays on the processor's large pages where the host gives them:
// memory written once from end to end then takes one page fault per
// LARGE_PAGE instead of one per 4 KiB, which for pictures and texts of
// megabytes costs more than filling them.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace LargePages {

inline constexpr size_t LARGE_PAGE = size_t{2} << 20;

// `bytes` rounded up to whole large pages when it is one or more, so that
// a mapping of it can lie on them.
inline size_t RoundUp(size_t bytes) {
    return bytes >= LARGE_PAGE ? (bytes + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1) : bytes;
}

// Asks for large pages for the whole large pages inside the range (only
// those can lie on them).
inline void Advise(void* data, size_t bytes) {
#if defined(MADV_HUGEPAGE)
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(LARGE_PAGE - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

// Zeroed memory straight from the kernel (nothing passes over it to clear
// it), on large pages from LARGE_PAGE on; null when refused. Give it back
// with munmap(data, bytes).
inline void* MapZeroed(size_t bytes) {
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    Advise(memory, bytes);
    return memory;
}

}  // namespace LargePages
