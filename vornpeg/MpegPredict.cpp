// Motion-compensated prediction: half-pel kernels, bidirectional averaging
// and the clipping of vectors that leave the decoded planes.
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "MpegDecoder.h"

namespace {

const int LUMA_SIZE = 16;
const int CHROMA_SIZE = 8;

// ---- portable kernels --------------------------------------------------------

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

// q: destination with stride qs; p: source with stride ps; w x h pixels.
template <int K>
void kernel_area(uint8_t* q, int qs, const uint8_t* p, int ps, int w, int h) {
    for (int i = 0; i < h; ++i, q += qs, p += ps)
        for (int j = 0; j < w; ++j) q[j] = kernel_pixel<K>(p + j, ps, q[j]);
}

using AreaKernel = void (*)(uint8_t* q, int qs, const uint8_t* p, int ps, int w, int h);
const AreaKernel AREA_KERNELS[8] = {kernel_area<0>, kernel_area<1>, kernel_area<2>, kernel_area<3>,
                                    kernel_area<4>, kernel_area<5>, kernel_area<6>, kernel_area<7>};

// ---- vector kernels ------------------------------------------------------------

#if defined(__SSE2__)
// The kernels' sums in byte lanes, exactly: with avg(x, y) = (x + y + 1) >> 1
// (pavgb) and its truncating form, (a + b + c + d + 2) >> 2 is the average of
// the two pair averages less one where both rounded up from an odd sum, and
// each averaging kernel is avg(q, truncated average of its sources).
inline __m128i floor_avg(__m128i x, __m128i y) {
    return _mm_sub_epi8(_mm_avg_epu8(x, y), _mm_and_si128(_mm_xor_si128(x, y), _mm_set1_epi8(1)));
}

inline __m128i round_avg4(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i ab = _mm_avg_epu8(a, b);
    const __m128i cd = _mm_avg_epu8(c, d);
    const __m128i odd = _mm_or_si128(_mm_xor_si128(a, b), _mm_xor_si128(c, d));
    const __m128i fix = _mm_and_si128(_mm_and_si128(odd, _mm_xor_si128(ab, cd)), _mm_set1_epi8(1));
    return _mm_sub_epi8(_mm_avg_epu8(ab, cd), fix);
}

inline __m128i floor_avg4(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i one = _mm_set1_epi8(1);
    const __m128i low_ab = _mm_and_si128(_mm_xor_si128(a, b), one);
    const __m128i low_cd = _mm_and_si128(_mm_xor_si128(c, d), one);
    const __m128i fa = _mm_sub_epi8(_mm_avg_epu8(a, b), low_ab);
    const __m128i fc = _mm_sub_epi8(_mm_avg_epu8(c, d), low_cd);
    const __m128i fix = _mm_andnot_si128(_mm_and_si128(low_ab, low_cd), _mm_and_si128(_mm_xor_si128(fa, fc), one));
    return _mm_sub_epi8(_mm_avg_epu8(fa, fc), fix);
}

// a = p[0], b = p[1], c = p[s], d = p[s + 1], q the destination.
template <int K>
inline __m128i kernel_lanes(__m128i a, __m128i b, __m128i c, __m128i d, __m128i q) {
    if constexpr (K == 0) return a;
    if constexpr (K == 1) return _mm_avg_epu8(a, b);
    if constexpr (K == 2) return _mm_avg_epu8(a, c);
    if constexpr (K == 3) return round_avg4(a, b, c, d);
    if constexpr (K == 4) return _mm_avg_epu8(q, a);
    if constexpr (K == 5) return _mm_avg_epu8(q, floor_avg(a, b));
    if constexpr (K == 6) return _mm_avg_epu8(q, floor_avg(a, c));
    if constexpr (K == 7) return _mm_avg_epu8(q, floor_avg4(a, b, c, d));
}

constexpr bool uses_right(int k) { return (k & 1) != 0; }
constexpr bool uses_below(int k) { return (k & 2) != 0; }
constexpr bool averages(int k) { return k >= 4; }

// Sixteen bytes of one row (luminance), or eight of Cb beside eight of Cr.
struct LumaRow {
    static __m128i load(const uint8_t* p, ptrdiff_t) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(uint8_t* q, ptrdiff_t, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(q), v); }
};

struct ChromaRow {
    static __m128i load(const uint8_t* p, ptrdiff_t other) {
        return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + other)));
    }
    static void store(uint8_t* q, ptrdiff_t other, __m128i v) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(q), v);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(q + other), _mm_unpackhi_epi64(v, v));
    }
};

// ROWS rows of kernel K; the row below each row is the next row's own, so
// it is loaded once. `other` is the distance from Cb to Cr (source and
// destination alike: both planes of a picture lie at the same distance).
template <int K, typename Row, int ROWS>
void kernel_rows(uint8_t* q, const uint8_t* p, int stride, ptrdiff_t p_other, ptrdiff_t q_other) {
    __m128i a = Row::load(p, p_other);
    __m128i b = uses_right(K) ? Row::load(p + 1, p_other) : a;
    for (int i = 0; i < ROWS; ++i, p += stride, q += stride) {
        __m128i c = a, d = b;
        if constexpr (uses_below(K)) {
            c = Row::load(p + stride, p_other);
            if constexpr (uses_right(K)) d = Row::load(p + stride + 1, p_other);
        }
        const __m128i old = averages(K) ? Row::load(q, q_other) : a;
        Row::store(q, q_other, kernel_lanes<K>(a, b, c, d, old));
        if constexpr (uses_below(K)) {
            a = c;
            b = d;
        } else if (i + 1 < ROWS) {
            a = Row::load(p + stride, p_other);
            if constexpr (uses_right(K)) b = Row::load(p + stride + 1, p_other);
        }
    }
}

using RowsKernel = void (*)(uint8_t* q, const uint8_t* p, int stride, ptrdiff_t p_other, ptrdiff_t q_other);
template <typename Row, int ROWS>
struct RowsKernels {
    static constexpr RowsKernel table[8] = {kernel_rows<0, Row, ROWS>, kernel_rows<1, Row, ROWS>,
                                            kernel_rows<2, Row, ROWS>, kernel_rows<3, Row, ROWS>,
                                            kernel_rows<4, Row, ROWS>, kernel_rows<5, Row, ROWS>,
                                            kernel_rows<6, Row, ROWS>, kernel_rows<7, Row, ROWS>};
};
#endif

// ---- clipping ------------------------------------------------------------------

// One plane of a picture buffer: stride bytes per row, rows rows.
struct Plane {
    const uint8_t* reference;
    uint8_t* current;
    int stride;
    int rows;
};

int clamp_index(int v, int count) { return v < 0 ? 0 : v >= count ? count - 1 : v; }

// The area at (x, y), displaced from the block at (bx, by), lies inside the
// plane with the neighbours its kernel reads.
bool inside(const Plane& plane, int x, int y, int size, int hx, int hy) {
    return x >= 0 && y >= 0 && x + size + hx <= plane.stride && y + size + hy <= plane.rows;
}

// Predicts the part of the size x size block at (bx, by) whose source,
// displaced by (dx, dy), lies within the decoded plane: its padding beyond
// the picture's size holds decoded pixels too, and encoders point vectors
// into it. The block keeps its own place; the rest of it is not written.
void predict_clipped(const Plane& plane, int bx, int by, int dx, int dy, int size, int k) {
    const int hx = k & 1;
    const int hy = (k >> 1) & 1;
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
    // A half-pel neighbour beyond the plane's last column or row repeats the
    // edge pixel, so nothing is read outside the buffer.
    uint8_t padded[(LUMA_SIZE + 1) * (LUMA_SIZE + 1)];
    const int padded_stride = LUMA_SIZE + 1;
    for (int i = 0; i < h + hy; ++i) {
        const uint8_t* row = plane.reference + static_cast<ptrdiff_t>(clamp_index(y + i, plane.rows)) * plane.stride;
        for (int j = 0; j < w + hx; ++j) padded[i * padded_stride + j] = row[clamp_index(x + j, plane.stride)];
    }
    uint8_t* dst = plane.current + static_cast<ptrdiff_t>(by) * plane.stride + bx;
    AREA_KERNELS[k](dst, plane.stride, padded, padded_stride, w, h);
}

// All three planes through the clipped path: the luminance area leaves its
// plane, and the chrominance areas may leave theirs.
void predict_clipped_planes(MpegDecoder* d, const MotionDirection& dir, int lk) {
    const int y_stride = d->mb_width * 16;
    const Plane luma{dir.reference.y, d->current.y, y_stride, d->mb_height * 16};
    predict_clipped(luma, d->mb_x, d->mb_y, dir.mv_x >> 1, dir.mv_y >> 1, LUMA_SIZE, lk);
    const int cx = dir.mv_x / 2;
    const int cy = dir.mv_y / 2;
    const int ck = (lk & 4) + 2 * (cy & 1) + (cx & 1);
    const int c_stride = d->mb_width * 8;
    const Plane cb{dir.reference.cb, d->current.cb, c_stride, d->mb_height * 8};
    const Plane cr{dir.reference.cr, d->current.cr, c_stride, d->mb_height * 8};
    predict_clipped(cb, d->mb_x / 2, d->mb_y / 2, cx >> 1, cy >> 1, CHROMA_SIZE, ck);
    predict_clipped(cr, d->mb_x / 2, d->mb_y / 2, cx >> 1, cy >> 1, CHROMA_SIZE, ck);
}

void predict_direction(MpegDecoder* d, const MotionDirection& dir, bool averaging) {
    const int add = averaging ? 4 : 0;
    const int y_stride = d->mb_width * 16;
    const int hx = dir.mv_x & 1;
    const int hy = dir.mv_y & 1;
    const int lk = add + 2 * hy + hx;
    const int x = d->mb_x + (dir.mv_x >> 1);
    const int y = d->mb_y + (dir.mv_y >> 1);
    // Planes are whole macroblocks: a luminance area inside its plane has its
    // chrominance areas inside theirs, so one test serves all three.
    const Plane luma{dir.reference.y, d->current.y, y_stride, d->mb_height * 16};
    if (__builtin_expect(!inside(luma, x, y, LUMA_SIZE, hx, hy), 0)) {
        predict_clipped_planes(d, dir, lk);
        return;
    }
    const ptrdiff_t at = static_cast<ptrdiff_t>(d->mb_y) * y_stride + d->mb_x;
    predict_luma(lk, d->current.y + at, dir.reference.y + static_cast<ptrdiff_t>(y) * y_stride + x, y_stride);

    // Chrominance vectors are half the luminance ones, truncated towards zero.
    const int cx = dir.mv_x / 2;
    const int cy = dir.mv_y / 2;
    const int ck = add + 2 * (cy & 1) + (cx & 1);
    const int c_stride = y_stride / 2;
    // Macroblock positions are never negative: shifts halve them.
    const ptrdiff_t c_at = static_cast<ptrdiff_t>(d->mb_y >> 1) * c_stride + (d->mb_x >> 1);
    const ptrdiff_t from = c_at + static_cast<ptrdiff_t>(cy >> 1) * c_stride + (cx >> 1);
    predict_chroma(ck, d->current.cb + c_at, dir.reference.cb + from, d->current.cr + c_at, dir.reference.cr + from,
                   c_stride);
}

}  // namespace

void predict_luma_portable(int k, uint8_t* q, const uint8_t* p, int stride) {
    AREA_KERNELS[k](q, stride, p, stride, LUMA_SIZE, LUMA_SIZE);
}

void predict_chroma_portable(int k, uint8_t* q_cb, const uint8_t* p_cb, uint8_t* q_cr, const uint8_t* p_cr,
                             int stride) {
    AREA_KERNELS[k](q_cb, stride, p_cb, stride, CHROMA_SIZE, CHROMA_SIZE);
    AREA_KERNELS[k](q_cr, stride, p_cr, stride, CHROMA_SIZE, CHROMA_SIZE);
}

#if defined(__SSE2__)
void predict_luma(int k, uint8_t* q, const uint8_t* p, int stride) {
    RowsKernels<LumaRow, LUMA_SIZE>::table[k](q, p, stride, 0, 0);
}

void predict_chroma(int k, uint8_t* q_cb, const uint8_t* p_cb, uint8_t* q_cr, const uint8_t* p_cr, int stride) {
    RowsKernels<ChromaRow, CHROMA_SIZE>::table[k](q_cb, p_cb, stride, p_cr - p_cb, q_cr - q_cb);
}
#else
void predict_luma(int k, uint8_t* q, const uint8_t* p, int stride) { predict_luma_portable(k, q, p, stride); }

void predict_chroma(int k, uint8_t* q_cb, const uint8_t* p_cb, uint8_t* q_cr, const uint8_t* p_cr, int stride) {
    predict_chroma_portable(k, q_cb, p_cb, q_cr, p_cr, stride);
}
#endif

void predict(MpegDecoder* d) {
    bool wrote = false;
    if ((d->mb_flags & MB_FORWARD) || d->picture_type == PICTURE_P) {
        predict_direction(d, d->forward, false);
        wrote = true;
    }
    if (d->mb_flags & MB_BACKWARD) predict_direction(d, d->backward, wrote);
}
