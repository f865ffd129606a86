// The transform stage: the 8 x 8 inverse DCT in 32-bit fixed point.
//
// The 8-point transform is the factorisation of Chen, Smith and Fralick
// (1977): the even part a 4-point transform with one rotation by pi/8, the
// odd part rotations by pi/16 and 3pi/16 followed by butterflies, two of
// which are scaled by cos(pi/4). Rows first, then columns; the row pass
// keeps PASS1_BITS more bits than its results need, the column pass drops
// them with the constants' scale. Inline, so that each path's MCU loop
// gets the transform of its processor version.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

#include "JpegVector.h"
#include "SimdLevel.h"

namespace JpegTransform {

// The constants' scale: 2^CONST_BITS.
inline constexpr int CONST_BITS = 12;
// Fraction bits the row pass's results keep for the column pass.
inline constexpr int PASS1_BITS = 2;
// Each pass also halves (the transform's 1/2 per dimension).
inline constexpr int ROW_SHIFT = CONST_BITS + 1 - PASS1_BITS;
inline constexpr int COLUMN_SHIFT = CONST_BITS + 1 + PASS1_BITS;

// 2^CONST_BITS times each, rounded.
inline constexpr uint32_t COS_PI_4 = 2896;
inline constexpr uint32_t COS_PI_8 = 3784;
inline constexpr uint32_t SIN_PI_8 = 1567;
inline constexpr uint32_t COS_PI_16 = 4017;
inline constexpr uint32_t SIN_PI_16 = 799;
inline constexpr uint32_t COS_3PI_16 = 3406;
inline constexpr uint32_t SIN_3PI_16 = 2276;
// cos(pi/4) once more, as a fraction, where the odd part's butterflies are
// scaled without changing the scale.
inline constexpr uint32_t COS_PI_4_NUMERATOR = 41;
inline constexpr int32_t COS_PI_4_DENOMINATOR = 58;
// That division as a multiplication, for the vector forms. In integers
// (the AVX2 form): for every magnitude n <= 2^31 (all that a 32-bit value
// has), n / 58 = (n * QUOTIENT_58_MULTIPLIER) >> QUOTIENT_58_SHIFT;
inline constexpr uint64_t QUOTIENT_58_MULTIPLIER = 2369637129;
inline constexpr int QUOTIENT_58_SHIFT = 37;
// in doubles (the SSE2 and the 32-bit vector forms): for every 32-bit n,
// n / 58 truncated is n times the double just above 1/58, rounded to the
// nearest double (the processor's default rounding), truncated.
inline constexpr double QUOTIENT_58_RECIPROCAL = 0x1.1a7b9611a7b97p-6;

// v / 58, truncated. Vectors of eight take the exact multiplication in
// doubles: the vector extension's integer division becomes a long emulation
// on processors without a signed 32-bit multiply-high.
template <class S>
inline __attribute__((always_inline)) S truncatedBy58(S v) {
    if constexpr (std::is_same_v<S, int32_t>) {
        return v / COS_PI_4_DENOMINATOR;
    } else {
        typedef double Doubles __attribute__((vector_size(64)));
        return __builtin_convertvector(__builtin_convertvector(v, Doubles) * QUOTIENT_58_RECIPROCAL, S);
    }
}

// One 8-point transform. U and S are uint32_t and int32_t, or vectors of
// them that do eight transforms at once.
template <int SHIFT, class U, class S>
inline __attribute__((always_inline)) void idct8Terms(const U (&x)[8], S (&y)[8]) {
    const U L = COS_3PI_16 * x[3] + SIN_3PI_16 * x[5];
    const U M = COS_PI_16 * x[1] + SIN_PI_16 * x[7];
    const U A = SIN_PI_16 * x[1] - COS_PI_16 * x[7];
    const U D = COS_3PI_16 * x[5] - SIN_3PI_16 * x[3];
    const U O = COS_PI_4 * (x[0] + x[4]);
    const U F = COS_PI_4 * (x[0] - x[4]);
    const U T = COS_PI_8 * x[2] + SIN_PI_8 * x[6];
    const U H = SIN_PI_8 * x[2] - COS_PI_8 * x[6];
    const U V1 = std::bit_cast<U>(truncatedBy58(std::bit_cast<S>(COS_PI_4_NUMERATOR * (M - L - A + D))));
    const U V2 = std::bit_cast<U>(truncatedBy58(std::bit_cast<S>(COS_PI_4_NUMERATOR * (M - L + A - D))));
    y[0] = std::bit_cast<S>(O + T + L + M) >> SHIFT;
    y[1] = std::bit_cast<S>(F + H + V2) >> SHIFT;
    y[2] = std::bit_cast<S>(F - H + V1) >> SHIFT;
    y[3] = std::bit_cast<S>(O - T + A + D) >> SHIFT;
    y[4] = std::bit_cast<S>(O - T - A - D) >> SHIFT;
    y[5] = std::bit_cast<S>(F - H - V1) >> SHIFT;
    y[6] = std::bit_cast<S>(F + H - V2) >> SHIFT;
    y[7] = std::bit_cast<S>(O + T - L - M) >> SHIFT;
}

template <int SHIFT>
inline void idct8(const int32_t* in, int inStride, int32_t* out, int outStride) {
    uint32_t x[8];
    int32_t y[8];
    for (int i = 0; i < 8; i++) x[i] = u32(in[i * inStride]);
    idct8Terms<SHIFT>(x, y);
    for (int i = 0; i < 8; i++) out[i * outStride] = y[i];
}

// The row pass of a row whose only non-zero value is its first, and the
// column pass of such a column: one value everywhere.
inline int32_t flatRow(int32_t first) { return s32(COS_PI_4 * u32(first)) >> ROW_SHIFT; }
inline int32_t flatColumn(int32_t first) { return s32(COS_PI_4 * u32(first)) >> COLUMN_SHIFT; }

// What the transform gives everywhere for a block whose only non-zero
// value is its first.
inline int32_t flatSample(int32_t dc) { return flatColumn(flatRow(dc)); }

inline void transpose(const Lanes (&in)[8], UnsignedLanes (&out)[8]) {
    Lanes pairs[8], quads[8];
    for (int i = 0; i < 8; i += 2) {
        pairs[i] = __builtin_shufflevector(in[i], in[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        pairs[i + 1] = __builtin_shufflevector(in[i], in[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    for (int i = 0; i < 8; i += 4) {
        for (int j = 0; j < 2; j++) {
            quads[i + j] = __builtin_shufflevector(pairs[i + j], pairs[i + j + 2], 0, 1, 8, 9, 4, 5, 12, 13);
            quads[i + j + 2] = __builtin_shufflevector(pairs[i + j], pairs[i + j + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        }
    }
    // quads[0 ... 3] hold rows 0-3 of columns 0 and 4, 2 and 6, 1 and 5,
    // 3 and 7; quads[4 ... 7] rows 4-7 of the same.
    const int column[4] = {0, 2, 1, 3};
    for (int i = 0; i < 4; i++) {
        const Lanes& low = quads[column[i]];
        const Lanes& high = quads[4 + column[i]];
        out[i] = std::bit_cast<UnsignedLanes>(__builtin_shufflevector(low, high, 0, 1, 2, 3, 8, 9, 10, 11));
        out[i + 4] = std::bit_cast<UnsignedLanes>(__builtin_shufflevector(low, high, 4, 5, 6, 7, 12, 13, 14, 15));
    }
}

// The full transform of a block in column order whose values and row-pass
// results all fit in 16 bits, into 8 rows of `out` at `stride`; false, with
// nothing written, for any other block. (`rows` as for idctColumnOrder.)
#if defined(__SSE2__)
bool idctSixteenBitsSse2(const int32_t* coef, int32_t* out, int stride, unsigned rows);
#endif
#if defined(__x86_64__)
// The same with AVX2, for processors that have it.
bool idctSixteenBitsAvx2(const int32_t* coef, int32_t* out, int stride);
#endif

// A w x r rectangle at (x0, y0) of a buffer of the given stride, all `value`.
inline __attribute__((always_inline)) void fillRect(int32_t value, int32_t* buffer, int stride, int x0, int y0, int w,
                                                    int r) {
    const Lanes lanes = Lanes{} + value;
    for (int y = 0; y < r; y++) {
        int32_t* row = buffer + (y0 + y) * stride + x0;
        int x = 0;
        for (; x + 8 <= w; x += 8) store(row + x, lanes);
        for (; x < w; x++) row[x] = value;
    }
}

// The transform of a block stored column by column (column * 8 + row),
// told which rows hold non-zero values (`rows`) and which of those have
// them past the first column (`acRows`), into 8 rows of `out` at `stride`.
// A block with at most its first value gives one value everywhere. Other
// blocks take the vector form: the row pass on all rows at once, one
// transposition, the column pass on all columns at once; at sse2 and avx2
// the 16-bit one where the values allow it, else the 32-bit one. Without
// vector instructions, blocks with fewer than two rows past the first
// column take the row pass row by row, where an all-zero row gives zeros,
// a row with only its first value gives that value's one result eight
// times, and when only the first row is non-zero every column gives one
// value. Each way gives what the full formulas give.
template <SimdLevel L>
inline __attribute__((always_inline)) void idctColumnOrder(const int32_t* coef, int32_t* out, int stride,
                                                         unsigned rows, unsigned acRows) {
    if (acRows == 0 && (rows & ~1u) == 0) {
        fillRect(flatSample(coef[0]), out, stride, 0, 0, 8, 8);
        return;
    }
#if defined(__x86_64__)
    if constexpr (L == SimdLevel::Sse2) {
        if (idctSixteenBitsSse2(coef, out, stride, rows)) return;
    } else if constexpr (L == SimdLevel::Avx2) {
        if (idctSixteenBitsAvx2(coef, out, stride)) return;
    }
#endif
    if (L != SimdLevel::None || (acRows & (acRows - 1)) != 0) {
        UnsignedLanes columns[8], passed[8];
        Lanes rowResults[8], results[8];
        for (int c = 0; c < 8; c++) columns[c] = std::bit_cast<UnsignedLanes>(load(coef + 8 * c));
        idct8Terms<ROW_SHIFT>(columns, rowResults);
        transpose(rowResults, passed);
        idct8Terms<COLUMN_SHIFT>(passed, results);
        for (int r = 0; r < 8; r++) store(out + r * stride, results[r]);
        return;
    }
    int32_t pass[64];
    for (int r = 0; r < 8; r++) {
        int32_t* result = pass + 8 * r;
        if ((acRows & (1u << r)) != 0) {
            idct8<ROW_SHIFT>(coef + r, 8, result, 1);
        } else {
            const int32_t v = (rows & (1u << r)) != 0 ? flatRow(coef[r]) : 0;
            for (int c = 0; c < 8; c++) result[c] = v;
        }
    }
    if ((rows & ~1u) == 0) {
        for (int c = 0; c < 8; c++) {
            const int32_t v = flatColumn(pass[c]);
            for (int r = 0; r < 8; r++) out[stride * r + c] = v;
        }
        return;
    }
    for (int c = 0; c < 8; c++) idct8<COLUMN_SHIFT>(pass + c, 8, out + c, stride);
}

// A block in natural order to column order, with its row masks.
inline unsigned toColumnOrder(const int32_t* coef, int32_t* columns, unsigned* acRows) {
    unsigned rows = 0;
    *acRows = 0;
    for (int i = 0; i < 64; i++) {
        columns[8 * (i & 7) + (i >> 3)] = coef[i];
        if (coef[i] == 0) continue;
        rows |= 1u << (i >> 3);
        if ((i & 7) != 0) *acRows |= 1u << (i >> 3);
    }
    return rows;
}

}  // namespace JpegTransform
