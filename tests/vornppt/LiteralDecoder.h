// A second, deliberately plain JPEG decoder that follows the decoding rules
// step by step: codes matched one bit at a time, every transform in full,
// every sample interpolated with its own divisions. The tests and the fuzz
// target hold the fast decoder's pixels against it.
#pragma once

#include <cstdint>
#include <vector>

// Decodes a file that JpegDecoder::open accepted and decodes MCU by MCU as
// it reads it (one sequential scan of every component, as Y, Cb, Cr); the
// pixels are R, G, B.
std::vector<uint8_t> decodeLiterally(const uint8_t* data, uint32_t size, int* width, int* height);

// The plain transform, for comparing single blocks.
void literalIdct(const int32_t coef[64], int32_t out[64]);
// The plain interpolation of one block into a w x r rectangle.
void literalUpsample(const int32_t* block, int32_t* buffer, int stride, int x0, int y0, int w, int r);
