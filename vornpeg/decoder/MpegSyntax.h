// Values of the stream syntax that the decoder, the tools and the tests
// share: the start codes (the 24-bit prefix 00 00 01 and the code byte, as
// one number) and the frame rates a sequence header names.
#pragma once

#include <cstdint>

inline constexpr uint32_t START_CODE_PREFIX = 0x000001;

inline constexpr uint32_t START_PICTURE = 0x100;
inline constexpr uint32_t START_SLICE_FIRST = 0x101;  // slice start codes carry the row, 1 to 175
inline constexpr uint32_t START_SLICE_LAST = 0x1AF;
inline constexpr uint32_t START_USER_DATA = 0x1B2;
inline constexpr uint32_t START_SEQUENCE = 0x1B3;
inline constexpr uint32_t START_EXTENSION = 0x1B5;
inline constexpr uint32_t SEQUENCE_EXTENSION_ID = 1;  // the first 4 bits after an extension start code
inline constexpr uint32_t START_SEQUENCE_END = 0x1B7;
inline constexpr uint32_t START_GROUP = 0x1B8;
inline constexpr uint32_t START_LAST = 0x1FF;
// In a system stream.
inline constexpr uint32_t START_PACK = 0x1BA;
inline constexpr uint32_t START_FIRST_VIDEO_STREAM = 0x1E0;

// frame_rate_code as frames per `ms` milliseconds. 1 to 8 are the standard's;
// 9 to 13 are the unofficial rates that encoders write for low-rate video
// (9 and 13 both 15 per second); 0, 14 and 15 name no rate.
struct FrameRate {
    uint32_t frames;
    uint32_t ms;
};
inline constexpr FrameRate FRAME_RATES[16] = {{0, 0},     {24, 1001}, {24, 1000}, {25, 1000},
                                              {30, 1001}, {30, 1000}, {50, 1000}, {60, 1001},
                                              {60, 1000}, {15, 1000}, {5, 1000},  {10, 1000},
                                              {12, 1000}, {15, 1000}, {0, 0},     {0, 0}};
