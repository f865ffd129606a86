// The MPEG-1 video decoder: a self-contained library that pulls its input
// and hands out pictures through a record of callbacks. It never prints.
#pragma once

#include <cstdint>

#include "SimdLevel.h"

struct MpegFrame {
    int32_t width;
    int32_t height;
    const uint8_t* y;
    const uint8_t* cb;
    const uint8_t* cr;
    int32_t y_stride;
    int32_t c_stride;
    uint32_t time_ms;  // presentation time since the start of decoding
};

struct MpegCallbacks {
    int32_t size;  // 20 on the original machine; never read
    // After every picture and every run: 0 goes on, 1 ... 127 stops.
    int (*on_picture)(void* user);
    // Presents a picture: 0 goes on, -128 ... -1 stops as an error.
    int (*on_frame)(void* user, const MpegFrame* frame);
    // Milliseconds since the first presentation.
    uint32_t (*get_elapsed)(void* user);
    // Up to len input bytes; fewer than len means the input has ended.
    int (*read)(void* user, uint8_t* dst, uint32_t len);
};

const int MPEG_END_OF_STREAM = 3;
const int MPEG_NO_TABLES = -2;
const int MPEG_NO_CALLBACKS = -3;
const int MPEG_NO_MEMORY = -4;
const int MPEG_NOT_MPEG = -5;
const int MPEG_NOT_MPEG1 = -6;  // an MPEG-2 sequence: not decoded
const int MPEG_BAD_SIZE = -7;   // a sequence header gives the picture no width or height

// Builds the global tables; 0, or -1 when they cannot be allocated.
int mpeg_init_tables();
// Frees the global tables; decoding is refused until the next init.
void mpeg_free_tables();
// The vector instructions later decodings use: at most the processor's;
// returns the level taken. Until called, the level of simd_level_at_start().
SimdLevel mpeg_use_simd(SimdLevel level);
SimdLevel mpeg_simd_level();
// Decodes the whole stream; see the MPEG_ results, or a callback's stop value.
int mpeg_decode(void* user, const MpegCallbacks* callbacks);
