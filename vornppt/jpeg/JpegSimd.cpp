// Picks the code path once, from what the processor has and VORN_SIMD.
#include "JpegSimd.h"

#include "JpegDecoder.h"

namespace {

const JpegCodePath PATHS[] = {
    {SimdLevel::None, &JpegDecoder::decode_mcu_baseline, &JpegDecoder::convert_mcus_baseline,
     &JpegDecoder::reconstruct_block_baseline, &JpegDecoder::idct_columns_baseline},
    {SimdLevel::Sse2, &JpegDecoder::decode_mcu_sse2, &JpegDecoder::convert_mcus_sse2,
     &JpegDecoder::reconstruct_block_sse2, &JpegDecoder::idct_columns_sse2},
    {SimdLevel::Avx2, &JpegDecoder::decode_mcu_avx2, &JpegDecoder::convert_mcus_avx2,
     &JpegDecoder::reconstruct_block_avx2, &JpegDecoder::idct_columns_avx2},
};

// Made on first use, so that no start-up order can see it unmade.
SimdPaths<JpegCodePath>& paths() {
    static SimdPaths<JpegCodePath> chosen(PATHS);
    return chosen;
}

}  // namespace

const JpegCodePath* jpeg_code_path() { return paths().chosen(); }

SimdLevel jpeg_use_simd(SimdLevel level) { return paths().use(level); }

SimdLevel jpeg_simd_level() { return paths().chosen()->level; }
