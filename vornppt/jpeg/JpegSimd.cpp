// Picks the code path once, from what the processor has and VORN_SIMD.
#include "JpegSimd.h"

#include "JpegDecoder.h"

namespace {

const JpegCodePath BASELINE_STEPS = {SimdLevel::None, &JpegDecoder::decode_mcu_baseline,
                                     &JpegDecoder::convert_mcus_baseline, &JpegDecoder::reconstruct_block_baseline};

// By level: none and sse2 share the baseline version.
const JpegCodePath PATHS[] = {
    BASELINE_STEPS,
    {SimdLevel::Sse2, BASELINE_STEPS.decode_mcu, BASELINE_STEPS.convert_mcus, BASELINE_STEPS.reconstruct_block},
    {SimdLevel::Avx2, &JpegDecoder::decode_mcu_avx2, &JpegDecoder::convert_mcus_avx2,
     &JpegDecoder::reconstruct_block_avx2},
};

// Chosen on first use, so that no start-up order can see it unset.
const JpegCodePath*& chosen() {
    static const JpegCodePath* path = &PATHS[static_cast<int>(simd_level_at_start())];
    return path;
}

}  // namespace

const JpegCodePath* jpeg_code_path() { return chosen(); }

SimdLevel jpeg_use_simd(SimdLevel level) {
    const SimdLevel best = processor_simd_level();
    if (static_cast<int>(level) > static_cast<int>(best)) level = best;
    chosen() = &PATHS[static_cast<int>(level)];
    return level;
}

SimdLevel jpeg_simd_level() { return chosen()->level; }
