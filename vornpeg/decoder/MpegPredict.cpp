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

// One direction's source rows for kernel K, a row at a time; the row below
// each row is the next row's own, so it is loaded once. `other` is the
// distance from Cb to Cr.
template <int K, typename Row>
class SourceRows {
public:
    SourceRows(const uint8_t* p, int stride, ptrdiff_t other) : p_(p), stride_(stride), other_(other) {
        a_ = Row::load(p_, other_);
        b_ = uses_right(K) ? Row::load(p_ + 1, other_) : a_;
        c_ = a_;
        d_ = b_;
    }

    // The kernel over the current row; q is what averaging kernels average with.
    __m128i lanes(__m128i q) {
        if constexpr (uses_below(K)) {
            c_ = Row::load(p_ + stride_, other_);
            if constexpr (uses_right(K)) d_ = Row::load(p_ + stride_ + 1, other_);
        }
        return kernel_lanes<K>(a_, b_, c_, d_, q);
    }

    // On to the next row; `more` is false after the last, whose next row
    // may lie beyond the plane.
    void step(bool more) {
        p_ += stride_;
        if constexpr (uses_below(K)) {
            a_ = c_;
            b_ = d_;
        } else if (more) {
            a_ = Row::load(p_, other_);
            if constexpr (uses_right(K)) b_ = Row::load(p_ + 1, other_);
        }
    }

private:
    const uint8_t* p_;
    int stride_;
    ptrdiff_t other_;
    __m128i a_, b_, c_, d_;
};

// ROWS rows of kernel K. Both planes of a picture lie at the same distance
// from Cb to Cr, so one `other` per picture serves.
template <int K, typename Row, int ROWS>
void kernel_rows(uint8_t* q, const uint8_t* p, int stride, ptrdiff_t p_other, ptrdiff_t q_other) {
    SourceRows<K, Row> source(p, stride, p_other);
    for (int i = 0; i < ROWS; ++i, q += stride) {
        const __m128i old = averages(K) ? Row::load(q, q_other) : _mm_setzero_si128();
        Row::store(q, q_other, source.lanes(old));
        source.step(i + 1 < ROWS);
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

// ROWS rows of both directions at once: the forward kernel KF, then the
// backward one averaged into it (KB + 4), without the destination's round
// trip between them. Each picture has its own Cb to Cr distance.
template <int KF, int KB, typename Row, int ROWS>
void kernel_rows_both(uint8_t* q, const uint8_t* pf, const uint8_t* pb, int stride, const ptrdiff_t other[3]) {
    SourceRows<KF, Row> forward(pf, stride, other[0]);
    SourceRows<KB + 4, Row> backward(pb, stride, other[1]);
    for (int i = 0; i < ROWS; ++i, q += stride) {
        Row::store(q, other[2], backward.lanes(forward.lanes(_mm_setzero_si128())));
        forward.step(i + 1 < ROWS);
        backward.step(i + 1 < ROWS);
    }
}

using BothKernel = void (*)(uint8_t* q, const uint8_t* pf, const uint8_t* pb, int stride, const ptrdiff_t other[3]);
template <typename Row, int ROWS, int KF>
constexpr BothKernel both_kernel(int kb) {
    return kb == 0   ? kernel_rows_both<KF, 0, Row, ROWS>
           : kb == 1 ? kernel_rows_both<KF, 1, Row, ROWS>
           : kb == 2 ? kernel_rows_both<KF, 2, Row, ROWS>
                     : kernel_rows_both<KF, 3, Row, ROWS>;
}
template <typename Row, int ROWS>
struct BothKernels {
    // Indexed by 4 * forward kernel + backward kernel.
    static constexpr BothKernel table[16] = {
        both_kernel<Row, ROWS, 0>(0), both_kernel<Row, ROWS, 0>(1), both_kernel<Row, ROWS, 0>(2),
        both_kernel<Row, ROWS, 0>(3), both_kernel<Row, ROWS, 1>(0), both_kernel<Row, ROWS, 1>(1),
        both_kernel<Row, ROWS, 1>(2), both_kernel<Row, ROWS, 1>(3), both_kernel<Row, ROWS, 2>(0),
        both_kernel<Row, ROWS, 2>(1), both_kernel<Row, ROWS, 2>(2), both_kernel<Row, ROWS, 2>(3),
        both_kernel<Row, ROWS, 3>(0), both_kernel<Row, ROWS, 3>(1), both_kernel<Row, ROWS, 3>(2),
        both_kernel<Row, ROWS, 3>(3)};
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

// Cuts the span [*start, *start + *length) to [0, limit); false when
// nothing of it is left.
bool clip_span(int* start, int* length, int limit) {
    if (*length > limit - *start) *length = limit - *start;
    if (*start < 0) {
        *length += *start;
        *start = 0;
    }
    return *length > 0;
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
    if (!clip_span(&x, &w, plane.stride)) return;
    int y = by + dy;
    int h = size;
    if (!clip_span(&y, &h, plane.rows)) return;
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

// Where one direction's whole-block prediction reads, and with which kernels.
struct Source {
    bool inside;  // false: the clipped path predicts it
    int lk, ck;   // luminance and chrominance kernels, without averaging
    const uint8_t* y;
    const uint8_t* cb;
    const uint8_t* cr;
};

// Forced inline, as is predict_direction: both run for every predicted
// macroblock, where their calls cost measurably.
[[gnu::always_inline]] inline Source locate(const MpegDecoder* d, const MotionDirection& dir) {
    const int y_stride = d->mb_width * 16;
    const int hx = dir.mv_x & 1;
    const int hy = dir.mv_y & 1;
    const int x = d->mb_x + (dir.mv_x >> 1);
    const int y = d->mb_y + (dir.mv_y >> 1);
    Source s{};
    s.lk = 2 * hy + hx;
    // Planes are whole macroblocks: a luminance area inside its plane has its
    // chrominance areas inside theirs, so one test serves all three.
    const Plane luma{dir.reference.y, d->current.y, y_stride, d->mb_height * 16};
    s.inside = inside(luma, x, y, LUMA_SIZE, hx, hy);
    if (!s.inside) return s;
    s.y = dir.reference.y + static_cast<ptrdiff_t>(y) * y_stride + x;
    // Chrominance vectors are half the luminance ones, truncated towards zero.
    const int cx = dir.mv_x / 2;
    const int cy = dir.mv_y / 2;
    s.ck = 2 * (cy & 1) + (cx & 1);
    const int c_stride = y_stride / 2;
    // Macroblock positions are never negative: shifts halve them.
    const ptrdiff_t from = static_cast<ptrdiff_t>((d->mb_y >> 1) + (cy >> 1)) * c_stride + (d->mb_x >> 1) + (cx >> 1);
    s.cb = dir.reference.cb + from;
    s.cr = dir.reference.cr + from;
    return s;
}

// The luminance and chrominance destinations of the current macroblock.
struct Destination {
    uint8_t* y;
    uint8_t* cb;
    uint8_t* cr;
};

Destination destination(const MpegDecoder* d) {
    const int y_stride = d->mb_width * 16;
    const ptrdiff_t c_at = static_cast<ptrdiff_t>(d->mb_y >> 1) * (y_stride / 2) + (d->mb_x >> 1);
    return {d->current.y + static_cast<ptrdiff_t>(d->mb_y) * y_stride + d->mb_x, d->current.cb + c_at,
            d->current.cr + c_at};
}

// One direction's prediction at level L: the vector kernels, or the portable
// ones where the level has none.
template <SimdLevel L>
struct Kernels {
    static void luma(int k, uint8_t* q, const uint8_t* p, int stride) {
#if defined(__SSE2__)
        if constexpr (L >= SimdLevel::Sse2) return predict_luma_sse2(k, q, p, stride);
#endif
        predict_luma_portable(k, q, p, stride);
    }
    static void chroma(int k, uint8_t* q_cb, const uint8_t* p_cb, uint8_t* q_cr, const uint8_t* p_cr, int stride) {
#if defined(__SSE2__)
        if constexpr (L >= SimdLevel::Sse2) return predict_chroma_sse2(k, q_cb, p_cb, q_cr, p_cr, stride);
#endif
        predict_chroma_portable(k, q_cb, p_cb, q_cr, p_cr, stride);
    }
    static void luma_both(int kf, int kb, uint8_t* q, const uint8_t* pf, const uint8_t* pb, int stride) {
#if defined(__SSE2__)
        if constexpr (L >= SimdLevel::Sse2) return predict_luma_both_sse2(kf, kb, q, pf, pb, stride);
#endif
        predict_luma_both_portable(kf, kb, q, pf, pb, stride);
    }
    static void chroma_both(int kf, int kb, ChromaBlocks q, ChromaSources pf, ChromaSources pb, int stride) {
#if defined(__SSE2__)
        if constexpr (L >= SimdLevel::Sse2) return predict_chroma_both_sse2(kf, kb, q, pf, pb, stride);
#endif
        predict_chroma_both_portable(kf, kb, q, pf, pb, stride);
    }
};

template <SimdLevel L>
[[gnu::always_inline]] inline void predict_direction(MpegDecoder* d, const MotionDirection& dir, bool averaging) {
    const int add = averaging ? 4 : 0;
    const Source s = locate(d, dir);
    if (__builtin_expect(!s.inside, 0)) {
        predict_clipped_planes(d, dir, add + s.lk);
        return;
    }
    const Destination q = destination(d);
    const int y_stride = d->mb_width * 16;
    Kernels<L>::luma(add + s.lk, q.y, s.y, y_stride);
    Kernels<L>::chroma(add + s.ck, q.cb, s.cb, q.cr, s.cr, y_stride / 2);
}

// Both directions, fused where neither needs the clipped path.
template <SimdLevel L>
void predict_both(MpegDecoder* d) {
    const Source f = locate(d, d->forward);
    const Source b = locate(d, d->backward);
    if (__builtin_expect(!f.inside || !b.inside, 0)) {
        predict_direction<L>(d, d->forward, false);
        predict_direction<L>(d, d->backward, true);
        return;
    }
    const Destination q = destination(d);
    const int y_stride = d->mb_width * 16;
    Kernels<L>::luma_both(f.lk, b.lk, q.y, f.y, b.y, y_stride);
    Kernels<L>::chroma_both(f.ck, b.ck, {q.cb, q.cr}, {f.cb, f.cr}, {b.cb, b.cr}, y_stride / 2);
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

void predict_luma_both_portable(int kf, int kb, uint8_t* q, const uint8_t* pf, const uint8_t* pb, int stride) {
    predict_luma_portable(kf, q, pf, stride);
    predict_luma_portable(kb + 4, q, pb, stride);
}

void predict_chroma_both_portable(int kf, int kb, ChromaBlocks q, ChromaSources pf, ChromaSources pb, int stride) {
    predict_chroma_portable(kf, q.cb, pf.cb, q.cr, pf.cr, stride);
    predict_chroma_portable(kb + 4, q.cb, pb.cb, q.cr, pb.cr, stride);
}

#if defined(__SSE2__)
void predict_luma_sse2(int k, uint8_t* q, const uint8_t* p, int stride) {
    RowsKernels<LumaRow, LUMA_SIZE>::table[k](q, p, stride, 0, 0);
}

void predict_chroma_sse2(int k, uint8_t* q_cb, const uint8_t* p_cb, uint8_t* q_cr, const uint8_t* p_cr, int stride) {
    RowsKernels<ChromaRow, CHROMA_SIZE>::table[k](q_cb, p_cb, stride, p_cr - p_cb, q_cr - q_cb);
}

void predict_luma_both_sse2(int kf, int kb, uint8_t* q, const uint8_t* pf, const uint8_t* pb, int stride) {
    const ptrdiff_t other[3] = {0, 0, 0};
    BothKernels<LumaRow, LUMA_SIZE>::table[4 * kf + kb](q, pf, pb, stride, other);
}

void predict_chroma_both_sse2(int kf, int kb, ChromaBlocks q, ChromaSources pf, ChromaSources pb, int stride) {
    const ptrdiff_t other[3] = {pf.cr - pf.cb, pb.cr - pb.cb, q.cr - q.cb};
    BothKernels<ChromaRow, CHROMA_SIZE>::table[4 * kf + kb](q.cb, pf.cb, pb.cb, stride, other);
}
#endif

namespace {

// ---- the next row of macroblocks ---------------------------------------------

// A row of macroblocks of a large picture takes tens of microseconds, and the
// reference rows the next row's vectors mostly reach lie just below this one:
// they are asked for into the second-level cache a row ahead, with the
// current picture's rows that the next row writes. Once for each cache line
// of luminance (four macroblocks) and of chrominance (eight).
const int LINE_BYTES = 64;

template <bool WRITE>
void prefetch_rows_below(const MpegDecoder* d, const PlaneSet& picture) {
    const int y_stride = d->mb_width * 16;
    const int below = d->mb_y + 16;
    if (below >= d->mb_height * 16) return;
    const uint8_t* luma = picture.y + static_cast<ptrdiff_t>(below) * y_stride + d->mb_x;
    for (int row = 0; row < LUMA_SIZE; ++row) __builtin_prefetch(luma + row * y_stride, WRITE, 2);
    if ((d->mb_x & (2 * LINE_BYTES - 1)) != 0) return;
    const int c_stride = y_stride / 2;
    const ptrdiff_t at = static_cast<ptrdiff_t>(below / 2) * c_stride + d->mb_x / 2;
    for (int row = 0; row < CHROMA_SIZE; ++row) {
        __builtin_prefetch(picture.cb + at + row * c_stride, WRITE, 2);
        __builtin_prefetch(picture.cr + at + row * c_stride, WRITE, 2);
    }
}

void prefetch_next_row(const MpegDecoder* d) {
    prefetch_rows_below<false>(d, d->forward.reference);
    if (d->picture_type == PICTURE_B) prefetch_rows_below<false>(d, d->backward.reference);
    prefetch_rows_below<true>(d, d->current);
}

}  // namespace

template <SimdLevel L>
void predict(MpegDecoder* d) {
    if ((d->mb_x & (LINE_BYTES - 1)) == 0) prefetch_next_row(d);
    const bool forward = (d->mb_flags & MB_FORWARD) || d->picture_type == PICTURE_P;
    const bool backward = (d->mb_flags & MB_BACKWARD) != 0;
    if (forward && backward)
        predict_both<L>(d);
    else if (forward)
        predict_direction<L>(d, d->forward, false);
    else if (backward)
        predict_direction<L>(d, d->backward, false);
}

template void predict<SimdLevel::None>(MpegDecoder* d);
template void predict<SimdLevel::Sse2>(MpegDecoder* d);
template void predict<SimdLevel::Avx2>(MpegDecoder* d);
