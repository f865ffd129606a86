/*
 * Turns a group of decoded MCUs, held as 32-bit samples in the component buffers, into R, G, B
 * bytes of the output. One template body does the work for each SIMD level, and three thin members
 * wrap it for the decoder's code path to call. Components that are already R, G and B take a
 * separate scalar loop. Both ways place rows relative to output_first_row, which must therefore be
 * current before a call.
 */
#include <algorithm>

#include "JpegColour.h"
#include "JpegDecoder.h"

using namespace JpegColour;

namespace {

// The first `count` pixels of a row (a multiple of eight), in each level's
// form.
template <SimdLevel L>
VECTOR_BODY void convertEights(const int32_t* ys, const int32_t* cbs, const int32_t* crs, uint8_t* out, int count,
                               bool grey) {
#if defined(__x86_64__)
    if constexpr (L == SimdLevel::Avx2) {
        if (grey) {
            for (int c = 0; c < count; c += 8) convertGreyEightAvx2(ys + c, out + 3 * c);
        } else {
            for (int c = 0; c < count; c += 8) convertEightAvx2(ys + c, cbs + c, crs + c, out + 3 * c);
        }
        return;
    }
#endif
    if (grey) {
        for (int c = 0; c < count; c += 8) convertGreyEight(ys + c, out + 3 * c);
        return;
    }
    for (int c = 0; c < count; c += 8) {
#if defined(__SSE2__)
        // A false return has written nothing, so the same eight pixels fall through to
        // convertEight, which yields the same integers.
        if (L == SimdLevel::Sse2 && convertEightSse2(ys + c, cbs + c, crs + c, out + 3 * c)) continue;
#endif
        convertEight(ys + c, cbs + c, crs + c, out + 3 * c);
    }
}

}  // namespace

template <SimdLevel L>
VECTOR_BODY void JpegDecoder::convert_mcus_body(int mx, int count, int my, uint8_t* output) {
    const int x0 = mx * mcu_width, y0 = my * mcu_height;
    // MCUs may overhang the picture: with width 100, mcu_width 16, mx 4 and count 4, x0 is 64 and
    // w is 36, not 64.
    const int w = std::min(count * mcu_width, width - x0), h = std::min(mcu_height, height - y0);
    for (int r = 0; r < h; r++) {
        uint8_t* out = output + 3 * (size_t(y0 - output_first_row + r) * size_t(width) + size_t(x0));
        // The stride is GROUP_WIDTH, so count * mcu_width must not exceed it.
        const int offset = r * GROUP_WIDTH;
        const int32_t *ys = component_buffer[0] + offset, *cbs = component_buffer[1] + offset,
                      *crs = component_buffer[2] + offset;
        // Whole groups of eight (all but the picture's last columns).
        const int whole = w & ~7;
        convertEights<L>(ys, cbs, crs, out, whole, grey_output);
        // The guard matters because convertRow writes its last pixel at count - 1 and so needs at
        // least one; a w of 36 leaves four.
        if (whole < w) convertRow(ys + whole, cbs + whole, crs + whole, out + 3 * whole, w - whole);
    }
}

void JpegDecoder::convert_mcus_baseline(int mx, int count, int my, uint8_t* output) {
    convert_mcus_body<SimdLevel::None>(mx, count, my, output);
}
void JpegDecoder::convert_mcus_sse2(int mx, int count, int my, uint8_t* output) {
    convert_mcus_body<SimdLevel::Sse2>(mx, count, my, output);
}
VECTOR_AVX2 void JpegDecoder::convert_mcus_avx2(int mx, int count, int my, uint8_t* output) {
    convert_mcus_body<SimdLevel::Avx2>(mx, count, my, output);
}

void JpegDecoder::convert_rgb_mcus(int mx, int count, int my, uint8_t* output) {
    const int x0 = mx * mcu_width, y0 = my * mcu_height;
    const int w = std::min(count * mcu_width, width - x0), h = std::min(mcu_height, height - y0);
    for (int r = 0; r < h; r++) {
        uint8_t* out = output + 3 * (size_t(y0 - output_first_row + r) * size_t(width) + size_t(x0));
        const int offset = r * GROUP_WIDTH;
        // No matrix here, only centring and limiting: -128 gives 0, and 200 gives 328, stored as
        // 255.
        for (int c = 0; c < w; c++)
            for (int k = 0; k < 3; k++) out[3 * c + k] = saturate(component_buffer[k][offset + c] + CENTRE);
    }
}
