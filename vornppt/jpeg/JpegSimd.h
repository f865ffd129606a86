// The one place that picks the decoder's code path: each SIMD level's
// versions of the steps with sample loops (see JpegVector.h).
#pragma once

#include <cstdint>

#include "SimdLevel.h"

class JpegDecoder;

struct JpegCodePath {
    SimdLevel level;
    void (JpegDecoder::*decode_mcu)(int slot);
    void (JpegDecoder::*convert_mcus)(int mx, int count, int my, uint8_t* output);
    void (*reconstruct_block)(const int16_t* coefficients, const int32_t* naturalQuant, int32_t* buffer, int x0,
                              int y0, int w, int r);
    void (*idct_columns)(const int32_t* columns, int32_t* out, unsigned rows, unsigned acRows);
};

// The path each decoder takes at its next reset.
const JpegCodePath* jpeg_code_path();
// The vector instructions later pictures use: at most the processor's;
// returns the level taken. Until called, the level of simd_level_at_start().
SimdLevel jpeg_use_simd(SimdLevel level);
SimdLevel jpeg_simd_level();
