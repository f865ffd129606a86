// The upsampling stage: a component's 8 x 8 block scaled to its rectangle
// of the MCU, bilinearly within the block (the edge samples repeat, so no
// block reaches into its neighbours). Inline, so that each path's MCU loop
// gets the version of its processor and of the common sizes.
#pragma once

#include <cstdint>
#include <cstring>

#include "JpegVector.h"

namespace JpegUpsample {

// The bilinear rule for one target rectangle of W columns and R rows, for
// the sizes that have no form of their own below.
inline __attribute__((always_inline)) void upsampleRect(const int32_t* b, int32_t* buffer, int stride, int x0, int y0,
                                                        int W, int R) {
    for (int r = 0; r < R; r++) {
        const int qy = 8 * r / R, fy = 8 * r % R;
        const int32_t* row0 = b + 8 * qy;
        const int32_t* row1 = qy < 7 ? row0 + 8 : row0;
        int32_t* target = buffer + (y0 + r) * stride + x0;
        for (int c = 0; c < W; c++) {
            const int qx = 8 * c / W, fx = 8 * c % W;
            const int nx = qx < 7 ? qx + 1 : qx;
            const int32_t top = (row0[qx] * (W - fx) + row0[nx] * fx) / W;
            const int32_t bottom = (row1[qx] * (W - fx) + row1[nx] * fx) / W;
            target[c] = (top * (R - fy) + bottom * fy) / R;
        }
    }
}

// v / 2, truncating, written as shifts: some compilers leave a vector / to
// scalar code.
inline Quad halfTowardZero(Quad v) { return (v - (v >> 31)) >> 1; }

// The rule's columns for a doubled width: every second sample is a block
// sample, the ones between are the truncated halves of their neighbours'
// sums; at the right edge (b7 + b7) / 2 repeats b7.
inline __attribute__((always_inline)) void doubleRow(const int32_t* row8, Quad (&wide)[4]) {
    const Quad left = loadQuad(row8), right = loadQuad(row8 + 4);
    const Quad leftHalves = halfTowardZero(left + loadQuad(row8 + 1));
    const Quad rightHalves = halfTowardZero(right + __builtin_shufflevector(right, right, 1, 2, 3, 3));
    wide[0] = __builtin_shufflevector(left, leftHalves, 0, 4, 1, 5);
    wide[1] = __builtin_shufflevector(left, leftHalves, 2, 6, 3, 7);
    wide[2] = __builtin_shufflevector(right, rightHalves, 0, 4, 1, 5);
    wide[3] = __builtin_shufflevector(right, rightHalves, 2, 6, 3, 7);
}

// 16 x 8: each row doubled.
inline __attribute__((always_inline)) void upsampleWide(const int32_t* b, int32_t* buffer, int stride, int x0,
                                                        int y0) {
    for (int y = 0; y < 8; y++) {
        Quad wide[4];
        doubleRow(b + 8 * y, wide);
        int32_t* target = buffer + (y0 + y) * stride + x0;
        for (int q = 0; q < 4; q++) store(target + 4 * q, wide[q]);
    }
}

// 8 x 16: the same down the columns; the last row repeats.
inline __attribute__((always_inline)) void upsampleTall(const int32_t* b, int32_t* buffer, int stride, int x0,
                                                        int y0) {
    for (int y = 0; y < 8; y++) {
        int32_t* even = buffer + (y0 + 2 * y) * stride + x0;
        for (int q = 0; q < 2; q++) {
            const Quad row = loadQuad(b + 8 * y + 4 * q), below = y < 7 ? loadQuad(b + 8 * y + 8 + 4 * q) : row;
            store(even + 4 * q, row);
            store(even + stride + 4 * q, halfTowardZero(row + below));
        }
    }
}

// 16 x 16: both.
inline __attribute__((always_inline)) void upsampleDouble(const int32_t* b, int32_t* buffer, int stride, int x0,
                                                          int y0) {
    Quad wide[8][4];
    for (int y = 0; y < 8; y++) doubleRow(b + 8 * y, wide[y]);
    for (int y = 0; y < 8; y++) {
        const int below = y < 7 ? y + 1 : y;
        int32_t* even = buffer + (y0 + 2 * y) * stride + x0;
        for (int q = 0; q < 4; q++) {
            store(even + 4 * q, wide[y][q]);
            store(even + stride + 4 * q, halfTowardZero(wide[y][q] + wide[below][q]));
        }
    }
}

// An 8 x 8 block to its w x r rectangle at (x0, y0) of a buffer of the
// given stride (w and r are 8 ... 32).
inline __attribute__((always_inline)) void upsampleBlock(const int32_t* block, int32_t* buffer, int stride, int x0,
                                                       int y0, int w, int r) {
    if (w == 8 && r == 8) {
        for (int y = 0; y < 8; y++) std::memcpy(buffer + (y0 + y) * stride + x0, block + 8 * y, 8 * sizeof(int32_t));
    } else if (w == 16 && r == 16) {
        upsampleDouble(block, buffer, stride, x0, y0);
    } else if (w == 16 && r == 8) {
        upsampleWide(block, buffer, stride, x0, y0);
    } else if (w == 8 && r == 16) {
        upsampleTall(block, buffer, stride, x0, y0);
    } else {
        upsampleRect(block, buffer, stride, x0, y0, w, r);
    }
}

}  // namespace JpegUpsample
