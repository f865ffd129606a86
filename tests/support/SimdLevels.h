// The SIMD levels this processor runs, lowest first (the plain path
// first): tests run each decoder at every one of them in one build.
#pragma once

#include <vector>

#include "SimdLevel.h"

inline std::vector<SimdLevel> SimdLevelsHere() {
    std::vector<SimdLevel> levels;
    for (SimdLevel level : SIMD_LEVELS)
        if (level <= processor_simd_level()) levels.push_back(level);
    return levels;
}

// A decoder takes the given level while this lives, and the one it had
// before again after: `use` is the decoder's choice (mpeg_use_simd,
// jpeg_use_simd), `now` its level at the start.
class ScopedSimdLevel {
public:
    ScopedSimdLevel(SimdLevel (*use)(SimdLevel), SimdLevel now, SimdLevel level) : use_(use), previous_(now) {
        use_(level);
    }
    ~ScopedSimdLevel() { use_(previous_); }
    ScopedSimdLevel(const ScopedSimdLevel&) = delete;
    ScopedSimdLevel& operator=(const ScopedSimdLevel&) = delete;

private:
    SimdLevel (*use_)(SimdLevel);
    SimdLevel previous_;
};
