// mpeg_decode on arbitrary bytes, handed out in reads of changing sizes,
// with every picture read through to its last byte and time running fast
// enough that B pictures get dropped now and then.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Mpeg.h"

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t pos;
    uint32_t clock;
    uint32_t checksum;
};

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
    return 0;
}

uint32_t get_elapsed(void* user) {
    auto* in = static_cast<Input*>(user);
    in->clock += 70;
    return in->clock;
}

const int tables = mpeg_init_tables();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (tables != 0) return 0;
    Input in{data, size, 0, 0, 0};
    MpegCallbacks callbacks{20, nullptr, on_frame, get_elapsed, read_input};
    mpeg_decode(&in, &callbacks);
    return 0;
}
