/*
 * Forwards one block to the inline upsampler, which writes only its w x r rectangle.
 */
#include "JpegUpsample.h"

#include "JpegDecoder.h"

void JpegDecoder::upsample_block(const int32_t block[64], int32_t* buffer, int stride, int x0, int y0, int w,
                                 int r) {
    JpegUpsample::upsampleBlock(block, buffer, stride, x0, y0, w, r);
}
