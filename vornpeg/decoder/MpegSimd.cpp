// Picks the code path once, from what the processor has and VORN_SIMD.
#include "MpegSimd.h"

#include "Mpeg.h"
#include "MpegDecoder.h"

namespace {

template <SimdLevel L>
constexpr MpegCodePath path_of() {
    return {L, predict<L>, reconstruct_blocks<L>};
}

const MpegCodePath PATHS[] = {path_of<SimdLevel::None>(), path_of<SimdLevel::Sse2>(), path_of<SimdLevel::Avx2>()};

// Chosen on first use, so that no start-up order can see it unset.
const MpegCodePath*& chosen() {
    static const MpegCodePath* path = &PATHS[static_cast<int>(simd_level_at_start())];
    return path;
}

}  // namespace

const MpegCodePath* mpeg_code_path() { return chosen(); }

SimdLevel mpeg_use_simd(SimdLevel level) {
    const SimdLevel best = processor_simd_level();
    if (static_cast<int>(level) > static_cast<int>(best)) level = best;
    chosen() = &PATHS[static_cast<int>(level)];
    return level;
}

SimdLevel mpeg_simd_level() { return chosen()->level; }
