// How a memory record's data was obtained, so that dispose frees it the same way.
#pragma once

#include <cstdint>

namespace VornHost {

enum MemoryKind : uint32_t {
    MEMORY_NONE = 0,
    MEMORY_HEAP = 1,    // malloc'd: file contents, listings
    MEMORY_SHARED = 2,  // a mapped shared block
};

}  // namespace VornHost
