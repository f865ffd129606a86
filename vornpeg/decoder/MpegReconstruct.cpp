// The inverse DCT and the output of blocks.
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Idct.h"
#include "MpegDecoder.h"
#include "VlcTables.h"

void build_clamp_tables() {
    for (int v = -512; v < 768; ++v) pixel_limit[v + 512] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

namespace {

// ---- inverse DCT -----------------------------------------------------------

// The row pass keeps four fractional bits for the column pass; the two
// shifts together take out the constants' 4096 twice and the 8 of the
// transform. Every shift rounds to nearest: truncating ones pull each pass
// half a step down, and predicted pictures would drift darker. The odd
// part's cos(pi/4) is folded into its own constants rather than applied
// after a shift that drops twelve bits. With these the transform meets the
// accuracy of IEEE 1180, and for coefficients of -2048 ... 2047 no sum of
// either pass leaves 32 bits (the column pass stays below 1.9e9).
const int ROW_SHIFT = IDCT_ROW_SHIFT;
const int ROW_ROUND = 1 << (ROW_SHIFT - 1);
const int COLUMN_SHIFT = IDCT_COLUMN_SHIFT;
const int COLUMN_ROUND = 1 << (COLUMN_SHIFT - 1);

// One pass over eight values x[0], x[step], ... with rounding term R. The
// constants are 4096 times cos(pi/4) = 2896, cos(pi/8) = 3784,
// sin(pi/8) = 1567, cos(pi/16) = 4017, sin(pi/16) = 799, cos(3pi/16) = 3406
// and sin(3pi/16) = 2276, rounded; 3405 and 2275 are (4017 + 799) and
// (4017 - 799) times cos(pi/4), the odd part's factor folded in.
struct Pass {
    int32_t y[8];
    inline Pass(const int32_t* x, int step, int32_t R) {
        const int32_t x0 = x[0], x1 = x[step], x2 = x[2 * step], x3 = x[3 * step];
        const int32_t x4 = x[4 * step], x5 = x[5 * step], x6 = x[6 * step], x7 = x[7 * step];
        const int32_t L = 3406 * x3 + 2276 * x5;
        const int32_t M = 4017 * x1 + 799 * x7;
        const int32_t A = 799 * x1 - 4017 * x7;
        const int32_t D = 3406 * x5 - 2276 * x3;
        const int32_t O = 2896 * (x0 + x4) + R;
        const int32_t F = 2896 * (x0 - x4) + R;
        const int32_t T = 3784 * x2 + 1567 * x6;
        const int32_t H = 1567 * x2 - 3784 * x6;
        const int32_t V1 = 2275 * x1 - 4017 * x3 + 799 * x5 + 3405 * x7;
        const int32_t V2 = 3405 * x1 - 799 * x3 - 4017 * x5 - 2275 * x7;
        y[0] = O + T + L + M;
        y[1] = F + H + V2;
        y[2] = F - H + V1;
        y[3] = O - T + A + D;
        y[4] = O - T - A - D;
        y[5] = F - H - V1;
        y[6] = F + H - V2;
        y[7] = O + T - L - M;
    }
};

inline int32_t limit_idct(int32_t v) { return v < -256 ? -256 : v > 255 ? 255 : v; }

void idct_row(int32_t* r) {
    if ((r[1] | r[3] | r[5] | r[7]) == 0) {
        if ((r[2] | r[4] | r[6]) == 0) {
            const int32_t v = (2896 * r[0] + ROW_ROUND) >> ROW_SHIFT;
            for (int i = 0; i < 8; ++i) r[i] = v;
            return;
        }
        const int32_t O = 2896 * (r[0] + r[4]) + ROW_ROUND;
        const int32_t F = 2896 * (r[0] - r[4]) + ROW_ROUND;
        const int32_t T = 3784 * r[2] + 1567 * r[6];
        const int32_t H = 1567 * r[2] - 3784 * r[6];
        r[0] = r[7] = (O + T) >> ROW_SHIFT;
        r[1] = r[6] = (F + H) >> ROW_SHIFT;
        r[2] = r[5] = (F - H) >> ROW_SHIFT;
        r[3] = r[4] = (O - T) >> ROW_SHIFT;
        return;
    }
    Pass p(r, 1, ROW_ROUND);
    for (int i = 0; i < 8; ++i) r[i] = p.y[i] >> ROW_SHIFT;
}

// The value every pixel of a block whose only coefficient is the first gets.
int32_t idct_dc_only(int32_t x0) {
    const int32_t row = (2896 * x0 + ROW_ROUND) >> ROW_SHIFT;
    return limit_idct((2896 * row + COLUMN_ROUND) >> COLUMN_SHIFT);
}

}  // namespace

void idct_portable(int16_t* block) {
    // The row pass's results can leave 16 bits (up to 86e3).
    int32_t rows[64];
    for (int i = 0; i < 64; ++i) rows[i] = block[i];
    for (int row = 0; row < 8; ++row) idct_row(rows + 8 * row);
    for (int c = 0; c < 8; ++c) {
        Pass p(rows + c, 8, COLUMN_ROUND);
        for (int row = 0; row < 8; ++row)
            block[8 * row + c] = static_cast<int16_t>(limit_idct(p.y[row] >> COLUMN_SHIFT));
    }
}

namespace {

// Where block i of the current macroblock lies, and the stride of its plane.
uint8_t* block_origin(MpegDecoder* d, int i, int* stride) {
    if (i < 4) {
        *stride = d->mb_width * 16;
        int x = d->mb_x + 8 * (i & 1);
        int y = d->mb_y + 8 * (i >> 1);
        return d->current.y + static_cast<ptrdiff_t>(y) * *stride + x;
    }
    *stride = d->mb_width * 8;
    uint8_t* plane = i == 4 ? d->current.cb : d->current.cr;
    return plane + static_cast<ptrdiff_t>(d->mb_y / 2) * *stride + d->mb_x / 2;
}

// ---- vector forms ----------------------------------------------------------

#if defined(__SSE2__)
// A predicted block plus one value, two rows at a time in 16-bit lanes; the
// unsigned pack saturates as the pixel table does.
void add_constant_sse2(uint8_t* out, int stride, int32_t value) {
    const __m128i add = _mm_set1_epi16(static_cast<int16_t>(value));
    const __m128i zero = _mm_setzero_si128();
    for (int row = 0; row < 8; row += 2, out += 2 * stride) {
        const __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out)), zero);
        const __m128i b = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out + stride)), zero);
        const __m128i pixels = _mm_packus_epi16(_mm_add_epi16(a, add), _mm_add_epi16(b, add));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), pixels);
        _mm_storeh_pd(reinterpret_cast<double*>(out + stride), _mm_castsi128_pd(pixels));
    }
}

// The factor of x1 in each output of a pass whose other inputs but x0 are
// 0: M, V2, V1 and A of Pass, then the same negated.
const int32_t FIRST_ODD_FACTOR[8] = {4017, 3405, 2275, 799, -799, -2275, -3405, -4017};

// A block whose coefficients lie at natural positions 0, 1 and 8 only, a
// common case at low detail, transformed and written out: the row pass
// leaves two rows, the second flat, and the column pass reduces to one
// product per column and one per row. The sums are those of the full
// transform, so the pixels are too. The portable path gives such blocks
// the full transform.
void output_sparse_sse2(MpegDecoder* d, int i) {
    int stride;
    uint8_t* out = block_origin(d, i, &stride);
    const int16_t* block = d->blocks[i];
    // The first row's pass as multiply-adds of (x0, x1) pairs, exact for
    // coefficients of 16 bits: 2896 x0 + factor x1 for outputs 0 ... 3, 4 ... 7.
    const uint32_t pair = (static_cast<uint32_t>(block[1]) << 16) | (static_cast<uint32_t>(block[0]) & 0xFFFF);
    const __m128i pairs = _mm_set1_epi32(static_cast<int32_t>(pair));
    const __m128i row_round = _mm_set1_epi32(ROW_ROUND);
    const __m128i first_left = _mm_srai_epi32(
        _mm_add_epi32(_mm_madd_epi16(pairs, _mm_setr_epi16(2896, 4017, 2896, 3405, 2896, 2275, 2896, 799)), row_round),
        ROW_SHIFT);
    const __m128i first_right = _mm_srai_epi32(
        _mm_add_epi32(_mm_madd_epi16(pairs, _mm_setr_epi16(2896, -799, 2896, -2275, 2896, -3405, 2896, -4017)),
                      row_round),
        ROW_SHIFT);
    // Times 2896 with the column rounding, the column pass's x0 part: the
    // row's values fit 16 bits (at most 27.6e3), each beside a 0.
    const __m128i first = _mm_packs_epi32(first_left, first_right);
    const __m128i weight = _mm_set1_epi32(2896);
    const __m128i column_round = _mm_set1_epi32(COLUMN_ROUND);
    const __m128i left =
        _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(first, _mm_setzero_si128()), weight), column_round);
    const __m128i right =
        _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(first, _mm_setzero_si128()), weight), column_round);
    const int32_t second = (2896 * block[8] + ROW_ROUND) >> ROW_SHIFT;
    const bool intra = (d->mb_flags & MB_INTRA) != 0;
    for (int row = 0; row < 8; ++row, out += stride) {
        const __m128i odd = _mm_set1_epi32(FIRST_ODD_FACTOR[row] * second);
        const __m128i values = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(left, odd), COLUMN_SHIFT),
                                               _mm_srai_epi32(_mm_add_epi32(right, odd), COLUMN_SHIFT));
        const __m128i base = intra ? _mm_set1_epi16(128)
                                   : _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out)),
                                                       _mm_setzero_si128());
        // Unlimited values: beyond -256 ... 255 they saturate the pixel all
        // the same, and the saturating add keeps them from wrapping.
        const __m128i sum = _mm_adds_epi16(base, values);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(sum, sum));
    }
}

#endif

// ---- each level ------------------------------------------------------------

template <SimdLevel L>
void output_constant(MpegDecoder* d, int i, int32_t value) {
    int stride;
    uint8_t* out = block_origin(d, i, &stride);
    const uint8_t* table = pixel_limit + 512;
    if (d->mb_flags & MB_INTRA) {
        const uint8_t pixel = table[value + 128];
        for (int row = 0; row < 8; ++row, out += stride) std::memset(out, pixel, 8);
        return;
    }
#if defined(__SSE2__)
    if constexpr (L >= SimdLevel::Sse2) return add_constant_sse2(out, stride, value);
#endif
    for (int row = 0; row < 8; ++row, out += stride)
        for (int c = 0; c < 8; ++c) out[c] = table[out[c] + value];
}

// The transform of block i and its output; the block is all zeros again.
template <SimdLevel L>
void idct_output(MpegDecoder* d, int i) {
    int stride;
    uint8_t* out = block_origin(d, i, &stride);
    int16_t* block = d->blocks[i];
    const bool intra = (d->mb_flags & MB_INTRA) != 0;
#if VORNPEG_HAVE_IDCT_AVX2
    if constexpr (L >= SimdLevel::Avx2) return idct_output_avx2(block, out, stride, intra);
#endif
#if defined(__SSE2__)
    if constexpr (L >= SimdLevel::Sse2) return idct_output_sse2(block, out, stride, intra);
#endif
    idct_portable(block);
    const uint8_t* table = pixel_limit + 512;
    const int16_t* values = block;
    for (int row = 0; row < 8; ++row, out += stride, values += 8)
        for (int c = 0; c < 8; ++c) out[c] = table[(intra ? 128 : out[c]) + values[c]];
    std::memset(block, 0, 64 * sizeof(int16_t));
}

}  // namespace

void clear_blocks(MpegDecoder* d, int mask) {
    for (int i = 0; i < 6; ++i)
        if (mask & (1 << i)) std::memset(d->blocks[i], 0, sizeof d->blocks[i]);
}

template <SimdLevel L>
void reconstruct_blocks(MpegDecoder* d) {
    // An uncoded block is all zeros: intra output gives 128, other output
    // leaves the prediction as it is. The coded blocks are visited by their
    // bits, not by a test of each: patterns are as good as random.
    if (d->mb_flags & MB_INTRA)
        for (int i = 0; i < 6; ++i)
            if (!(d->coded_blocks & (1 << i))) output_constant<L>(d, i, 0);
    for (unsigned coded = static_cast<unsigned>(d->coded_blocks); coded != 0; coded &= coded - 1) {
        const int i = __builtin_ctz(coded);
        int16_t* block = d->blocks[i];
        // Each block is cleared once used, a flat one at its one coefficient.
        if (d->dc_only_blocks & (1 << i)) {
            output_constant<L>(d, i, idct_dc_only(block[0]));
            block[0] = 0;
            continue;
        }
#if defined(__SSE2__)
        if constexpr (L >= SimdLevel::Sse2) {
            if (d->sparse_blocks & (1 << i)) {
                output_sparse_sse2(d, i);
                block[0] = block[1] = block[8] = 0;
                continue;
            }
        }
#endif
        idct_output<L>(d, i);
    }
}

template void reconstruct_blocks<SimdLevel::None>(MpegDecoder* d);
template void reconstruct_blocks<SimdLevel::Sse2>(MpegDecoder* d);
template void reconstruct_blocks<SimdLevel::Avx2>(MpegDecoder* d);
