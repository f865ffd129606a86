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

// Made on first use, so that no start-up order can see it unmade.
SimdPaths<MpegCodePath>& paths() {
    static SimdPaths<MpegCodePath> chosen(PATHS);
    return chosen;
}

}  // namespace

const MpegCodePath* mpeg_code_path() { return paths().chosen(); }

SimdLevel mpeg_use_simd(SimdLevel level) { return paths().use(level); }

SimdLevel mpeg_simd_level() { return paths().chosen()->level; }
