// Motion-compensated prediction, the inverse DCT and the output of blocks.
#include <cstddef>
#include <cstring>

#include "MpegDecoder.h"
#include "VlcTables.h"

void build_clamp_tables() {
    for (int v = -512; v < 768; ++v) pixel_limit[v + 512] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    for (int v = -1024; v < 1024; ++v) idct_limit[v + 1024] = v < -256 ? -256 : v > 255 ? 255 : v;
}

namespace {

// ---- prediction kernels ----------------------------------------------------

// q: destination with stride qs; p: source with stride ps; w x h pixels.
using Kernel = void (*)(uint8_t* q, int qs, const uint8_t* p, int ps, int w, int h);

void copy_kernel(uint8_t* q, int qs, const uint8_t* p, int ps, int w, int h) {
    for (int i = 0; i < h; ++i, q += qs, p += ps) std::memcpy(q, p, static_cast<size_t>(w));
}

template <int K>
void kernel(uint8_t* q, int qs, const uint8_t* p, int ps, int w, int h) {
    for (int i = 0; i < h; ++i, q += qs, p += ps) {
        for (int j = 0; j < w; ++j) {
            const uint8_t* s = p + j;
            int r;
            if constexpr (K == 1) r = (s[0] + s[1] + 1) >> 1;
            if constexpr (K == 2) r = (s[0] + s[ps] + 1) >> 1;
            if constexpr (K == 3) r = (s[0] + s[1] + s[ps] + s[ps + 1] + 2) >> 2;
            if constexpr (K == 4) r = (q[j] + s[0] + 1) >> 1;
            if constexpr (K == 5) r = (2 * q[j] + s[0] + s[1] + 2) >> 2;
            if constexpr (K == 6) r = (2 * q[j] + s[0] + s[ps] + 2) >> 2;
            if constexpr (K == 7) r = (4 * q[j] + s[0] + s[1] + s[ps] + s[ps + 1] + 4) >> 3;
            q[j] = static_cast<uint8_t>(r);
        }
    }
}

const Kernel KERNELS[8] = {copy_kernel, kernel<1>, kernel<2>, kernel<3>,
                           kernel<4>,   kernel<5>, kernel<6>, kernel<7>};

int clamp_index(int v, int count) { return v < 0 ? 0 : v >= count ? count - 1 : v; }

// One plane of a picture buffer: stride bytes per row, rows rows.
struct Plane {
    const uint8_t* reference;
    uint8_t* current;
    int stride;
    int rows;
    int limit_w;
    int limit_h;
};

// Predicts the size x size area at (bx, by) from the reference displaced by
// (dx, dy), with half-pel flags hx, hy, clipped to the limits.
void predict_area(const Plane& plane, int bx, int by, int dx, int dy, int size, int hx, int hy, bool averaging) {
    int x = bx + dx;
    int w = size;
    if (w > plane.limit_w - x) w = plane.limit_w - x;
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (w <= 0) return;
    int y = by + dy;
    int h = size;
    if (h > plane.limit_h - y) h = plane.limit_h - y;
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
    KERNELS[(averaging ? 4 : 0) + 2 * hy + hx](dst, plane.stride, src, src_stride, w, h);
}

void predict_direction(MpegDecoder* d, const MotionDirection& dir, bool averaging) {
    const int y_stride = d->mb_width * 16;
    const int c_stride = d->mb_width * 8;
    Plane luma{dir.reference.y, d->current.y, y_stride, d->mb_height * 16, d->width, d->height};
    predict_area(luma, d->mb_x, d->mb_y, dir.mv_x >> 1, dir.mv_y >> 1, 16, dir.mv_x & 1, dir.mv_y & 1, averaging);
    // Chrominance vectors are half the luminance ones, truncated towards zero.
    const int cx = dir.mv_x / 2;
    const int cy = dir.mv_y / 2;
    Plane cb{dir.reference.cb, d->current.cb, c_stride, d->mb_height * 8, d->width / 2, d->height / 2};
    predict_area(cb, d->mb_x / 2, d->mb_y / 2, cx >> 1, cy >> 1, 8, cx & 1, cy & 1, averaging);
    Plane cr{dir.reference.cr, d->current.cr, c_stride, d->mb_height * 8, d->width / 2, d->height / 2};
    predict_area(cr, d->mb_x / 2, d->mb_y / 2, cx >> 1, cy >> 1, 8, cx & 1, cy & 1, averaging);
}

// ---- inverse DCT -----------------------------------------------------------

// One pass over eight values x[0], x[step], ...; SHIFT is 11 for rows, 15 for
// columns. Every shift rounds to nearest: truncating ones pull each pass
// half a step down, and predicted pictures would drift darker.
template <int SHIFT>
inline void idct_1d(const int32_t* x, int step, int32_t* y) {
    const int32_t x0 = x[0], x1 = x[step], x2 = x[2 * step], x3 = x[3 * step];
    const int32_t x4 = x[4 * step], x5 = x[5 * step], x6 = x[6 * step], x7 = x[7 * step];
    const int32_t L = 3406 * x3 + 2276 * x5;
    const int32_t M = 4017 * x1 + 799 * x7;
    const int32_t A = 799 * x1 - 4017 * x7;
    const int32_t D = 3406 * x5 - 2276 * x3;
    const int32_t O = 2896 * (x0 + x4);
    const int32_t F = 2896 * (x0 - x4);
    const int32_t T = 3784 * x2 + 1567 * x6;
    const int32_t H = 1567 * x2 - 3784 * x6;
    const int32_t V1 = 2896 * ((M - L - A + D + 2048) >> 12);
    const int32_t V2 = 2896 * ((M - L + A - D + 2048) >> 12);
    const int32_t R = 1 << (SHIFT - 1);
    y[0] = (O + T + L + M + R) >> SHIFT;
    y[1] = (F + H + V2 + R) >> SHIFT;
    y[2] = (F - H + V1 + R) >> SHIFT;
    y[3] = (O - T + A + D + R) >> SHIFT;
    y[4] = (O - T - A - D + R) >> SHIFT;
    y[5] = (F - H - V1 + R) >> SHIFT;
    y[6] = (F + H - V2 + R) >> SHIFT;
    y[7] = (O + T - L - M + R) >> SHIFT;
}

inline int32_t limit_idct(int32_t v) {
    if (v < -1024) v = -1024;
    if (v > 1023) v = 1023;
    return idct_limit[v + 1024];
}

void idct_row(int32_t* r) {
    if ((r[1] | r[3] | r[5] | r[7]) == 0) {
        if ((r[2] | r[4] | r[6]) == 0) {
            const int32_t v = (2896 * r[0] + 1024) >> 11;
            for (int i = 0; i < 8; ++i) r[i] = v;
            return;
        }
        const int32_t O = 2896 * (r[0] + r[4]) + 1024;
        const int32_t F = 2896 * (r[0] - r[4]) + 1024;
        const int32_t T = 3784 * r[2] + 1567 * r[6];
        const int32_t H = 1567 * r[2] - 3784 * r[6];
        r[0] = r[7] = (O + T) >> 11;
        r[1] = r[6] = (F + H) >> 11;
        r[2] = r[5] = (F - H) >> 11;
        r[3] = r[4] = (O - T) >> 11;
        return;
    }
    int32_t y[8];
    idct_1d<11>(r, 1, y);
    std::memcpy(r, y, sizeof(y));
}

// The value every pixel of a block whose only coefficient is the first gets.
int32_t idct_dc_only(int32_t x0) { return limit_idct((2896 * ((2896 * x0 + 1024) >> 11) + 16384) >> 15); }

}  // namespace

void predict(MpegDecoder* d) {
    bool wrote = false;
    if ((d->mb_flags & MB_FORWARD) || d->picture_type == PICTURE_P) {
        predict_direction(d, d->forward, false);
        wrote = true;
    }
    if (d->mb_flags & MB_BACKWARD) predict_direction(d, d->backward, wrote);
}

void idct(int32_t* block) {
    for (int row = 0; row < 8; ++row) idct_row(block + 8 * row);
    for (int c = 0; c < 8; ++c) {
        int32_t y[8];
        idct_1d<15>(block + c, 8, y);
        for (int row = 0; row < 8; ++row) block[8 * row + c] = limit_idct(y[row]);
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
    const uint8_t* table = pixel_limit + 512;
    if (d->mb_flags & MB_INTRA) {
        for (int row = 0; row < 8; ++row, out += stride, block += 8)
            for (int c = 0; c < 8; ++c) out[c] = table[block[c] + 128];
        return;
    }
    for (int row = 0; row < 8; ++row, out += stride, block += 8)
        for (int c = 0; c < 8; ++c) out[c] = table[out[c] + block[c]];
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
