// The inverse DCT's vector forms, one file per instruction set; each gives
// exactly what idct_portable (MpegReconstruct.cpp) gives.
#pragma once

#include <cstdint>

// The two passes' final shifts, shared with the portable transform.
const int IDCT_ROW_SHIFT = 9;
const int IDCT_COLUMN_SHIFT = 17;

// The transform without processor-specific instructions, in place: the
// reference every vector form is tested against.
void idct_portable(int32_t* block);

#if defined(__SSE2__)
// Transforms a block of coefficients of -2048 ... 2047 in place.
void idct_sse2(int32_t* block);
// The transform of a block and its output: 8 rows of 8 pixels at out become
// 128 (intra) or themselves plus the result, saturated to 0 ... 255.
void idct_output_sse2(const int32_t* block, uint8_t* out, int stride, bool intra);
#endif

#if defined(__x86_64__)
#define VORNPEG_HAVE_IDCT_AVX2 1
// The same two with AVX2, for processors that have it.
void idct_avx2(int32_t* block);
void idct_output_avx2(const int32_t* block, uint8_t* out, int stride, bool intra);
#endif
