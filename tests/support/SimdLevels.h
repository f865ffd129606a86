// The SIMD levels this processor runs, lowest first (the plain path
// first): tests run each decoder at every one of them in one build.
#pragma once

#include <vector>

#include "SimdLevel.h"

inline std::vector<SimdLevel> SimdLevelsHere() {
    std::vector<SimdLevel> levels;
    for (SimdLevel level : SIMD_LEVELS)
        if (static_cast<int>(level) <= static_cast<int>(processor_simd_level())) levels.push_back(level);
    return levels;
}
