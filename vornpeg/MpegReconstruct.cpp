// Motion-compensated prediction, the inverse DCT and the output of blocks.
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "IdctAvx2.h"
#include "MpegDecoder.h"
#include "VlcTables.h"

void build_clamp_tables() {
    for (int v = -512; v < 768; ++v) pixel_limit[v + 512] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

namespace {

// ---- prediction kernels ----------------------------------------------------

// q: destination with stride qs; p: source with stride ps; w x h pixels.
// The sizes are template arguments for whole blocks, so that the compiler
// unrolls and vectorises their rows, and run-time values for clipped areas.
using Kernel = void (*)(uint8_t* q, int qs, const uint8_t* p, int ps, int w, int h);

template <int K>
inline uint8_t kernel_pixel(const uint8_t* s, int ps, int q) {
    int r;
    if constexpr (K == 0) r = s[0];
    if constexpr (K == 1) r = (s[0] + s[1] + 1) >> 1;
    if constexpr (K == 2) r = (s[0] + s[ps] + 1) >> 1;
    if constexpr (K == 3) r = (s[0] + s[1] + s[ps] + s[ps + 1] + 2) >> 2;
    if constexpr (K == 4) r = (q + s[0] + 1) >> 1;
    if constexpr (K == 5) r = (2 * q + s[0] + s[1] + 2) >> 2;
    if constexpr (K == 6) r = (2 * q + s[0] + s[ps] + 2) >> 2;
    if constexpr (K == 7) r = (4 * q + s[0] + s[1] + s[ps] + s[ps + 1] + 4) >> 3;
    return static_cast<uint8_t>(r);
}

#if defined(__SSE2__)
// W bytes (8 or 16) of the kernel's result in 16-bit lanes, from the low
// or high half of the source rows; the sums are those of kernel_pixel.
inline __m128i widen_low(__m128i v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
inline __m128i widen_high(__m128i v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }

template <int K>
inline __m128i kernel_half(__m128i a, __m128i b, __m128i c, __m128i d, __m128i q) {
    // a = p[0], b = p[1], c = p[s], d = p[s + 1], each widened.
    if constexpr (K == 3)
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, d)), _mm_set1_epi16(2)), 2);
    if constexpr (K == 5)
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(q, q), _mm_add_epi16(a, b)), _mm_set1_epi16(2)), 2);
    if constexpr (K == 6)
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(q, q), _mm_add_epi16(a, c)), _mm_set1_epi16(2)), 2);
    if constexpr (K == 7) {
        const __m128i four_q = _mm_slli_epi16(q, 2);
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, d));
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(four_q, sum), _mm_set1_epi16(4)), 3);
    }
    return a;
}

template <int K, int W>
inline void kernel_row_sse2(uint8_t* q, const uint8_t* p, int ps) {
    auto load = [](const uint8_t* at) {
        if constexpr (W == 16) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        else return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
    };
    auto store = [q](__m128i v) {
        if constexpr (W == 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(q), v);
        else _mm_storel_epi64(reinterpret_cast<__m128i*>(q), v);
    };
    const __m128i a = load(p);
    if constexpr (K == 1) {
        store(_mm_avg_epu8(a, load(p + 1)));  // (a + b + 1) >> 1
    } else if constexpr (K == 2) {
        store(_mm_avg_epu8(a, load(p + ps)));
    } else if constexpr (K == 4) {
        store(_mm_avg_epu8(load(q), a));
    } else {
        const __m128i b = K == 6 ? a : load(p + 1);
        const __m128i c = K == 5 ? a : load(p + ps);
        const __m128i d = K == 3 || K == 7 ? load(p + ps + 1) : a;
        const __m128i old = K >= 5 ? load(q) : a;
        __m128i lo = kernel_half<K>(widen_low(a), widen_low(b), widen_low(c), widen_low(d), widen_low(old));
        __m128i hi = W == 16 ? kernel_half<K>(widen_high(a), widen_high(b), widen_high(c), widen_high(d), widen_high(old))
                             : lo;
        store(_mm_packus_epi16(lo, hi));
    }
}
#endif

template <int K, int W, int H>
void kernel(uint8_t* q, int qs, const uint8_t* p, int ps, int w, int h) {
    const int width = W ? W : w;
    const int height = H ? H : h;
    for (int i = 0; i < height; ++i, q += qs, p += ps) {
        if constexpr (K == 0) {
            std::memcpy(q, p, static_cast<size_t>(width));
        } else {
#if defined(__SSE2__)
            if constexpr (W != 0) {
                kernel_row_sse2<K, W>(q, p, ps);
                continue;
            }
#endif
            for (int j = 0; j < width; ++j) q[j] = kernel_pixel<K>(p + j, ps, q[j]);
        }
    }
}

template <int W, int H>
struct KernelSet {
    static constexpr Kernel table[8] = {kernel<0, W, H>, kernel<1, W, H>, kernel<2, W, H>, kernel<3, W, H>,
                                        kernel<4, W, H>, kernel<5, W, H>, kernel<6, W, H>, kernel<7, W, H>};
};

int clamp_index(int v, int count) { return v < 0 ? 0 : v >= count ? count - 1 : v; }

// One plane of a picture buffer: stride bytes per row, rows rows.
struct Plane {
    const uint8_t* reference;
    uint8_t* current;
    int stride;
    int rows;
};

// Predicts the size x size area at (bx, by) from the reference displaced by
// (dx, dy), with half-pel flags hx, hy, clipped to the decoded plane: its
// padding beyond the picture's size holds decoded pixels too, and encoders
// point vectors into it.
void predict_area(const Plane& plane, int bx, int by, int dx, int dy, int size, int hx, int hy, bool averaging) {
    int x = bx + dx;
    int w = size;
    if (w > plane.stride - x) w = plane.stride - x;
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (w <= 0) return;
    int y = by + dy;
    int h = size;
    if (h > plane.rows - y) h = plane.rows - y;
    if (y < 0) {
        h += y;
        y = 0;
    }
    if (h <= 0) return;

    const uint8_t* src = plane.reference + static_cast<ptrdiff_t>(y) * plane.stride + x;
    int src_stride = plane.stride;
    // A half-pel neighbour beyond the plane's last column or row repeats the
    // edge pixel, so nothing is read outside the buffer.
    uint8_t padded[17 * 17];
    if (x + w + hx > plane.stride || y + h + hy > plane.rows) {
        for (int i = 0; i < h + hy; ++i) {
            const uint8_t* row = plane.reference + static_cast<ptrdiff_t>(clamp_index(y + i, plane.rows)) * plane.stride;
            for (int j = 0; j < w + hx; ++j) padded[i * 17 + j] = row[clamp_index(x + j, plane.stride)];
        }
        src = padded;
        src_stride = 17;
    }
    uint8_t* dst = plane.current + static_cast<ptrdiff_t>(by) * plane.stride + bx;
    const int k = (averaging ? 4 : 0) + 2 * hy + hx;
    if (w == size && h == size && size == 16)
        KernelSet<16, 16>::table[k](dst, plane.stride, src, src_stride, w, h);
    else if (w == size && h == size && size == 8)
        KernelSet<8, 8>::table[k](dst, plane.stride, src, src_stride, w, h);
    else
        KernelSet<0, 0>::table[k](dst, plane.stride, src, src_stride, w, h);
}

void predict_direction(MpegDecoder* d, const MotionDirection& dir, bool averaging) {
    const int y_stride = d->mb_width * 16;
    const int c_stride = d->mb_width * 8;
    Plane luma{dir.reference.y, d->current.y, y_stride, d->mb_height * 16};
    predict_area(luma, d->mb_x, d->mb_y, dir.mv_x >> 1, dir.mv_y >> 1, 16, dir.mv_x & 1, dir.mv_y & 1, averaging);
    // Chrominance vectors are half the luminance ones, truncated towards zero.
    const int cx = dir.mv_x / 2;
    const int cy = dir.mv_y / 2;
    Plane cb{dir.reference.cb, d->current.cb, c_stride, d->mb_height * 8};
    predict_area(cb, d->mb_x / 2, d->mb_y / 2, cx >> 1, cy >> 1, 8, cx & 1, cy & 1, averaging);
    Plane cr{dir.reference.cr, d->current.cr, c_stride, d->mb_height * 8};
    predict_area(cr, d->mb_x / 2, d->mb_y / 2, cx >> 1, cy >> 1, 8, cx & 1, cy & 1, averaging);
}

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

// One pass over eight values x[0], x[step], ... with rounding term R.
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

void predict(MpegDecoder* d) {
    bool wrote = false;
    if ((d->mb_flags & MB_FORWARD) || d->picture_type == PICTURE_P) {
        predict_direction(d, d->forward, false);
        wrote = true;
    }
    if (d->mb_flags & MB_BACKWARD) predict_direction(d, d->backward, wrote);
}

void idct_portable(int32_t* block) {
    for (int row = 0; row < 8; ++row) idct_row(block + 8 * row);
    for (int c = 0; c < 8; ++c) {
        Pass p(block + c, 8, COLUMN_ROUND);
        for (int row = 0; row < 8; ++row) block[8 * row + c] = limit_idct(p.y[row] >> COLUMN_SHIFT);
    }
}

namespace {
#if VORNPEG_HAVE_IDCT_AVX2
const bool use_avx2 = idct_avx2_available();
#endif
}  // namespace

void idct(int32_t* block) {
#if VORNPEG_HAVE_IDCT_AVX2
    if (use_avx2) {
        idct_avx2(block);
        return;
    }
#endif
    idct_portable(block);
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

void output_constant(MpegDecoder* d, int i, int32_t value) {
    int stride;
    uint8_t* out = block_origin(d, i, &stride);
    const uint8_t* table = pixel_limit + 512;
    if (d->mb_flags & MB_INTRA) {
        const uint8_t pixel = table[value + 128];
        for (int row = 0; row < 8; ++row, out += stride) std::memset(out, pixel, 8);
        return;
    }
    for (int row = 0; row < 8; ++row, out += stride)
        for (int c = 0; c < 8; ++c) out[c] = table[out[c] + value];
}

}  // namespace

void output_block(MpegDecoder* d, int i) {
    int stride;
    uint8_t* out = block_origin(d, i, &stride);
    const int32_t* block = d->blocks[i];
    const bool intra = (d->mb_flags & MB_INTRA) != 0;
#if defined(__SSE2__)
    // Eight pixels a row: values of -256 ... 255 fit 16 bits, and the
    // unsigned pack saturates to 0 ... 255 as the pixel table does.
    const __m128i offset = _mm_set1_epi16(128);
    for (int row = 0; row < 8; ++row, out += stride, block += 8) {
        const __m128i values = _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)),
                                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 4)));
        const __m128i base = intra ? offset
                                   : _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out)),
                                                       _mm_setzero_si128());
        const __m128i sum = _mm_add_epi16(base, values);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(sum, sum));
    }
#else
    const uint8_t* table = pixel_limit + 512;
    for (int row = 0; row < 8; ++row, out += stride, block += 8)
        for (int c = 0; c < 8; ++c) out[c] = table[(intra ? 128 : out[c]) + block[c]];
#endif
}

void reconstruct_blocks(MpegDecoder* d) {
    for (int i = 0; i < 6; ++i) {
        const int bit = 1 << i;
        if (!(d->coded_blocks & bit)) {
            // An uncoded block is all zeros: intra output gives 128, other
            // output leaves the prediction as it is.
            if (d->mb_flags & MB_INTRA) output_constant(d, i, 0);
            continue;
        }
        if (d->dc_only_blocks & bit) {
            output_constant(d, i, idct_dc_only(d->blocks[i][0]));
            continue;
        }
        idct(d->blocks[i]);
        output_block(d, i);
    }
}
