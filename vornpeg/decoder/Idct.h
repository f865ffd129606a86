// The inverse DCT's vector forms, one file per instruction set; each gives
// exactly what idct_portable (MpegReconstruct.cpp) gives.
#pragma once

#include <cstdint>

// The two passes' final shifts, shared with the portable transform.
const int IDCT_ROW_SHIFT = 9;
const int IDCT_COLUMN_SHIFT = 17;

// The transform without processor-specific instructions, in place, of a
// block of coefficients of -2048 ... 2047 into values of -256 ... 255: the
// reference every vector form is tested against.
void idct_portable(int16_t* block);

#if defined(__SSE2__)
// Transforms a block of coefficients of -2048 ... 2047 in place.
void idct_sse2(int16_t* block);
// The transform of a block and its output: 8 rows of 8 pixels at out become
// 128 (intra) or themselves plus the result, saturated to 0 ... 255. The
// block is all zeros afterwards, cleared as it is read.
void idct_output_sse2(int16_t* block, uint8_t* out, int stride, bool intra);
#endif

#if defined(__x86_64__)
#define VORNPEG_HAVE_IDCT_AVX2 1
// The same two with AVX2, for processors that have it.
void idct_avx2(int16_t* block);
void idct_output_avx2(int16_t* block, uint8_t* out, int stride, bool intra);
#endif
