// mpeg_decode on arbitrary bytes, with every picture read through to its
// last byte and drawn as the player draws it, and time running fast enough
// that B pictures get dropped now and then.
#include <cstddef>
#include <cstdint>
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

// Touches every byte the frame says it has, so that a wrong size or stride
// shows as a read outside the buffer.
int on_frame(void* user, const MpegFrame* frame) {
    auto* in = static_cast<Input*>(user);
    for (int row = 0; row < frame->height; ++row)
        for (int x = 0; x < frame->width; ++x) in->checksum += frame->y[row * frame->y_stride + x];
    for (int row = 0; row < (frame->height + 1) / 2; ++row)
        for (int x = 0; x < (frame->width + 1) / 2; ++x)
            in->checksum += frame->cb[row * frame->c_stride + x] + frame->cr[row * frame->c_stride + x];
    draw_frame(ScreenView{screen_pixels, 16, 64, 48}, *frame, clamp);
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
    Input in{data, size, 0, 0, 0};
    MpegCallbacks callbacks{20, nullptr, on_frame, get_elapsed, read_input};
    mpeg_decode(&in, &callbacks);
    return 0;
}
