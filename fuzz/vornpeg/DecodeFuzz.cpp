// mpeg_decode on arbitrary bytes, with every picture's extent read and the
// picture drawn as the player draws it, and time running fast enough
// that B pictures get dropped now and then; at every SIMD level, each of
// which must present what the plain path presents.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FrameOutput.h"
#include "Mpeg.h"

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t pos;
    uint32_t clock;
    uint32_t checksum;
};

// The player's presentation on a small screen: pictures larger and smaller.
uint16_t screen_pixels[64 * 48];
uint8_t clamp[CLAMP_TABLE_SIZE];

int read_input(void* user, uint8_t* dst, uint32_t len) {
    auto* in = static_cast<Input*>(user);
    size_t n = in->size - in->pos < len ? in->size - in->pos : len;
    std::memcpy(dst, in->data + in->pos, n);
    in->pos += n;
    return static_cast<int>(n);
}

// Touches the first and last row and column of every plane, so that a
// wrong size or stride shows as a read outside the buffer (every pixel
// would cost seconds per picture of 4095 x 4095 under the sanitizers).
uint32_t edges(const uint8_t* plane, int stride, int width, int height) {
    uint32_t sum = 0;
    if (width <= 0 || height <= 0) return 0;
    for (int x = 0; x < width; ++x) sum += plane[x] + plane[(height - 1) * stride + x];
    for (int row = 0; row < height; ++row) sum += plane[row * stride] + plane[row * stride + width - 1];
    return sum;
}

int on_frame(void* user, const MpegFrame* frame) {
    auto* in = static_cast<Input*>(user);
    const int cw = (frame->width + 1) / 2, ch = (frame->height + 1) / 2;
    in->checksum += edges(frame->y, frame->y_stride, frame->width, frame->height);
    in->checksum += edges(frame->cb, frame->c_stride, cw, ch) + edges(frame->cr, frame->c_stride, cw, ch);
    draw_frame(ScreenView{screen_pixels, 16, 64, 48}, *frame, clamp);
    for (uint16_t pixel : screen_pixels) in->checksum = in->checksum * 31 + pixel;
    return 0;
}

uint32_t get_elapsed(void* user) {
    auto* in = static_cast<Input*>(user);
    in->clock += 70;
    return in->clock;
}

const int tables = (build_clamp_table(clamp), mpeg_init_tables());

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (tables != 0) return 0;
    const SimdLevel chosen = mpeg_simd_level();
    uint32_t portable = 0;
    for (SimdLevel level : SIMD_LEVELS) {
        if (mpeg_use_simd(level) != level) break;  // beyond this processor
        Input in{data, size, 0, 0, 0};
        std::memset(screen_pixels, 0, sizeof screen_pixels);
        MpegCallbacks callbacks{20, nullptr, on_frame, get_elapsed, read_input};
        mpeg_decode(&in, &callbacks);
        if (level == SimdLevel::None)
            portable = in.checksum;
        else if (in.checksum != portable)
            std::abort();
    }
    mpeg_use_simd(chosen);
    return 0;
}
