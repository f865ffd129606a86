// Inverse DCT accuracy, prediction kernels and clipping, block output.
#include <array>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "Idct.h"
#include "TestSupport.h"
#include "VlcTables.h"

namespace {

// ---- inverse DCT -----------------------------------------------------------

// basis[x][u] = c(u) cos((2x + 1) u pi / 16) / 2, so that both transforms
// are two passes of eight products.
struct Basis {
    double b[8][8];
    Basis() {
        for (int x = 0; x < 8; ++x)
            for (int u = 0; u < 8; ++u) b[x][u] = (u == 0 ? std::sqrt(0.5) : 1) * std::cos((2 * x + 1) * u * M_PI / 16) / 2;
    }
};
const Basis basis;

// out[y][x] = sum over v, u of in[v][u] basis[x][u] basis[y][v].
template <typename T>
void exact_idct(const T* in, double* out) {
    double rows[64];
    for (int v = 0; v < 8; ++v)
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int u = 0; u < 8; ++u) s += in[v * 8 + u] * basis.b[x][u];
            rows[v * 8 + x] = s;
        }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int v = 0; v < 8; ++v) s += rows[v * 8 + x] * basis.b[y][v];
            out[y * 8 + x] = s;
        }
}

void forward_dct(const double* in, double* out) {
    double rows[64];
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u) {
            double s = 0;
            for (int x = 0; x < 8; ++x) s += in[y * 8 + x] * basis.b[x][u];
            rows[y * 8 + u] = s;
        }
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            double s = 0;
            for (int y = 0; y < 8; ++y) s += rows[y * 8 + u] * basis.b[y][v];
            out[v * 8 + u] = s;
        }
}

int limit(double v, int lo, int hi) { return static_cast<int>(std::fmax(lo, std::fmin(hi, std::floor(v + 0.5)))); }

// The accuracy test of IEEE 1180: random pixel blocks in -range ... range,
// transformed exactly, quantised to integers; our transform of those against
// the exact one.
TEST(Idct, MeetsTheAccuracyOfIeee1180) {
    std::mt19937 random(1180);
    for (int range : {256, 5, 300}) {
        const int blocks = 4000;
        double error_sum[64] = {}, square_sum[64] = {};
        int peak = 0;
        for (int n = 0; n < blocks; ++n) {
            double pixels[64], coefficients[64], exact[64];
            std::uniform_int_distribution<int> sample(-range, range - 1);
            for (double& p : pixels) p = sample(random);
            forward_dct(pixels, coefficients);
            int16_t block[64];
            for (int i = 0; i < 64; ++i) block[i] = static_cast<int16_t>(limit(coefficients[i], -2048, 2047));
            exact_idct(block, exact);
            idct_portable(block);
            for (int i = 0; i < 64; ++i) {
                int e = block[i] - limit(exact[i], -256, 255);
                peak = std::max(peak, std::abs(e));
                error_sum[i] += e;
                square_sum[i] += e * e;
            }
        }
        double total_error = 0, total_square = 0;
        for (int i = 0; i < 64; ++i) {
            EXPECT_LE(std::fabs(error_sum[i] / blocks), 0.015) << "mean error at " << i << ", range " << range;
            EXPECT_LE(square_sum[i] / blocks, 0.06) << "mean square error at " << i << ", range " << range;
            total_error += error_sum[i];
            total_square += square_sum[i];
        }
        EXPECT_LE(peak, 1) << range;
        EXPECT_LE(std::fabs(total_error / (64.0 * blocks)), 0.0015) << range;
        EXPECT_LE(total_square / (64.0 * blocks), 0.02) << range;
    }
}

TEST(Idct, FirstCoefficientAloneGivesAFlatBlock) {
    struct Case {
        int16_t dc;
        int16_t value;
    };
    for (const Case& c : {Case{1024, 128}, Case{-1024, -128}, Case{0, 0}, Case{8, 1}, Case{2047, 255}, Case{-2048, -256}}) {
        int16_t block[64] = {c.dc};
        idct_portable(block);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(block[i], c.value) << c.dc << " at " << i;
    }
}

TEST(Idct, ResultsAreLimitedToNineBits) {
    int16_t block[64] = {2047, 2047, 2047, 0, 0, 0, 0, 0, 2047, 2047};
    idct_portable(block);
    for (int v : block) {
        EXPECT_GE(v, -256);
        EXPECT_LE(v, 255);
    }
}

// ---- prediction and output -------------------------------------------------

// A decoder of width x height pixels with its picture buffers, references
// filled with known patterns and the current picture with 0.
struct Pictures {
    DecoderPtr d{static_cast<MpegDecoder*>(std::calloc(1, sizeof(MpegDecoder)))};
    Bytes past, future, current;
    int stride = 0;
    Pictures(int width, int height) {
        d->width = width;
        d->height = height;
        d->mb_width = (width + 15) / 16;
        d->mb_height = (height + 15) / 16;
        d->mb_count = d->mb_width * d->mb_height;
        stride = d->mb_width * 16;
        size_t size = static_cast<size_t>(d->mb_count) * 384;
        past.resize(size);
        future.resize(size);
        current.assign(size, 0);
        for (size_t i = 0; i < size; ++i) {
            past[i] = static_cast<uint8_t>(i * 7 + (i / 97) * 13);
            future[i] = static_cast<uint8_t>(i * 11 + 5);
        }
        d->forward.reference = planes(past);
        d->backward.reference = planes(future);
        d->current = planes(current);
    }
    PlaneSet planes(Bytes& b) {
        size_t luma = static_cast<size_t>(d->mb_count) * 256;
        return PlaneSet{b.data(), b.data() + luma, b.data() + luma + luma / 4};
    }
    int y_at(const Bytes& b, int x, int y) const { return b[static_cast<size_t>(y) * stride + x]; }
    int cb_at(const Bytes& b, int x, int y) const {
        return b[static_cast<size_t>(d->mb_count) * 256 + static_cast<size_t>(y) * (stride / 2) + x];
    }
    void at_macroblock(int mbx, int mby, int type, int flags) {
        d->picture_type = type;
        d->mb_flags = flags;
        d->mb_x = mbx * 16;
        d->mb_y = mby * 16;
    }
};

// Prediction and reconstruction at the level UsingSimd chose.
void predict_here(MpegDecoder* d) { mpeg_code_path()->predict(d); }
void reconstruct_here(MpegDecoder* d) { mpeg_code_path()->reconstruct_blocks(d); }

TEST(Prediction, HalfPelVectorUsesTheFourPointKernelAndChromaHalvesTowardsZero) {
    for (SimdLevel level : SimdLevelsHere()) {
        const UsingSimd using_level(level);
        SCOPED_TRACE(simd_level_name(level));
        Pictures p(48, 48);
        p.at_macroblock(1, 1, PICTURE_P, MB_FORWARD);
        p.d->forward.mv_x = 3;
        p.d->forward.mv_y = -1;
        predict_here(p.d.get());
        // Luminance: full-pel offset (1, -1), both halves.
        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 16; ++j) {
                int x = 16 + j + 1, y = 16 + i - 1;
                int want = (p.y_at(p.past, x, y) + p.y_at(p.past, x + 1, y) + p.y_at(p.past, x, y + 1) +
                            p.y_at(p.past, x + 1, y + 1) + 2) >> 2;
                ASSERT_EQ(p.y_at(p.current, 16 + j, 16 + i), want) << i << "," << j;
            }
        // Chrominance vector (3 / 2, -1 / 2) = (1, 0) half pels: horizontal half only.
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j) {
                int x = 8 + j, y = 8 + i;
                int want = (p.cb_at(p.past, x, y) + p.cb_at(p.past, x + 1, y) + 1) >> 1;
                ASSERT_EQ(p.cb_at(p.current, x, y), want) << i << "," << j;
            }
    }
}

TEST(Prediction, BothDirectionsAverageInOneRounding) {
    for (SimdLevel level : SimdLevelsHere()) {
        const UsingSimd using_level(level);
        SCOPED_TRACE(simd_level_name(level));
        Pictures p(48, 48);
        p.at_macroblock(1, 1, PICTURE_B, MB_FORWARD | MB_BACKWARD);
        p.d->forward.mv_x = 0;
        p.d->forward.mv_y = 2;   // full pel (0, 1): kernel 0
        p.d->backward.mv_x = 1;  // half pel right: kernel 5
        p.d->backward.mv_y = 0;
        predict_here(p.d.get());
        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 16; ++j) {
                int x = 16 + j, y = 16 + i;
                int q = p.y_at(p.past, x, y + 1);
                int want = (2 * q + p.y_at(p.future, x, y) + p.y_at(p.future, x + 1, y) + 2) >> 2;
                ASSERT_EQ(p.y_at(p.current, x, y), want) << i << "," << j;
            }
    }
}

TEST(Prediction, SkippedMacroblockOfAPPictureCopiesThePast) {
    for (SimdLevel level : SimdLevelsHere()) {
        const UsingSimd using_level(level);
        SCOPED_TRACE(simd_level_name(level));
        Pictures p(32, 32);
        p.at_macroblock(0, 1, PICTURE_P, 0);
        predict_here(p.d.get());
        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 16; ++j) ASSERT_EQ(p.y_at(p.current, j, 16 + i), p.y_at(p.past, j, 16 + i));
    }
}

// Vectors that leave the picture write only the part that lies inside, at
// the block's own place; neighbours beyond the plane repeat its edge.
TEST(Prediction, VectorsOutsideThePictureAreClippedWithoutLeavingTheBuffer) {
    for (SimdLevel level : SimdLevelsHere()) {
        const UsingSimd using_level(level);
        SCOPED_TRACE(simd_level_name(level));
        Pictures p(32, 32);
        p.at_macroblock(1, 1, PICTURE_P, MB_FORWARD);
        p.d->forward.mv_x = 1;  // half pel right of the last column
        p.d->forward.mv_y = 1;  // and below the last row
        predict_here(p.d.get());
        for (int i = 0; i < 16; ++i) {
            int y = 16 + i, below = std::min(y + 1, 31);
            int want = (p.y_at(p.past, 31, y) * 2 + p.y_at(p.past, 31, below) * 2 + 2) >> 2;
            ASSERT_EQ(p.y_at(p.current, 31, y), want) << i;
        }

        Pictures q(48, 48);
        q.at_macroblock(1, 1, PICTURE_P, MB_FORWARD);
        q.d->forward.mv_x = -40;  // 20 pixels left and up: a 12 x 12 corner remains
        q.d->forward.mv_y = -40;
        predict_here(q.d.get());
        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 16; ++j) {
                int want = i < 12 && j < 12 ? q.y_at(q.past, j, i) : 0;
                ASSERT_EQ(q.y_at(q.current, 16 + j, 16 + i), want) << i << "," << j;
            }

        // 40 x 20 pixels decode into 48 x 32: a vector into the padding rows
        // and columns predicts from them like any other decoded pixels.
        Pictures pad(40, 20);
        pad.at_macroblock(1, 0, PICTURE_P, MB_FORWARD);
        pad.d->forward.mv_x = 32;  // 16 pixels right: columns 32 ... 47 of 48
        pad.d->forward.mv_y = 24;  // 12 pixels down: rows 12 ... 27 of 32
        predict_here(pad.d.get());
        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 16; ++j)
                ASSERT_EQ(pad.y_at(pad.current, 16 + j, i), pad.y_at(pad.past, 32 + j, 12 + i)) << i << "," << j;

        for (int far : {4000, -4000}) {
            Pictures r(32, 32);
            r.at_macroblock(1, 1, PICTURE_P, MB_FORWARD);
            r.d->forward.mv_x = far;
            r.d->forward.mv_y = far;
            predict_here(r.d.get());
            EXPECT_EQ(r.y_at(r.current, 16, 16), 0);
        }
    }
}

// One plane of the model below: w x h pixels from index start of a buffer.
struct ModelPlane {
    int start, w, h;
};

// The source span of a block along one axis: from the displaced start
// within the plane, as many pixels as lie inside.
struct Span {
    int from, count;
    Span(int start, int size, int limit) : from(std::max(start, 0)), count(std::min(size, limit - start)) {
        if (start < 0) count += start;
    }
};

// Prediction pixel by pixel: the part of the displaced area that lies inside
// the plane is predicted at the block's own place, half-pel neighbours beyond
// the plane repeat its edge; the rest keeps its value. Averaging (the second
// direction of a bidirectional block) rounds the four-point sum and the value
// there once: (4 q + sum + 4) / 8.
void model_prediction(const Bytes& reference, Bytes& out, ModelPlane plane, int bx, int by, int size, int vx,
                      int vy, bool averaging = false) {
    const int hx = vx & 1, hy = vy & 1;
    auto at = [&](int x, int y) {
        const int row = std::min(y, plane.h - 1), column = std::min(x, plane.w - 1);
        return reference[static_cast<size_t>(plane.start + row * plane.w + column)];
    };
    const Span across(bx + (vx >> 1), size, plane.w), down(by + (vy >> 1), size, plane.h);
    for (int i = 0; i < down.count; ++i)
        for (int j = 0; j < across.count; ++j) {
            const int x = across.from + j, y = down.from + i;
            const int sum = at(x, y) + at(x + hx, y) + at(x, y + hy) + at(x + hx, y + hy);
            uint8_t& q = out[static_cast<size_t>(plane.start + (by + i) * plane.w + bx + j)];
            q = static_cast<uint8_t>(averaging ? (4 * q + sum + 4) >> 3 : (sum + 2) >> 2);
        }
}

// Vectors around every edge of the plane, where prediction passes between
// its whole-block path and its clipped one, against the model: luminance
// and both chrominance planes.
TEST(Prediction, VectorsAroundThePlaneEdgesMatchAPixelModel) {
    for (SimdLevel level : SimdLevelsHere()) {
        const UsingSimd using_level(level);
        SCOPED_TRACE(simd_level_name(level));
        const int size = 48;
        for (int mb : {0, 2})
            for (int vx = -36; vx <= 36; ++vx)
                for (int vy : {-35, -33, -32, -3, -2, -1, 0, 1, 2, 3, 32, 33, 35}) {
                    Pictures p(size, size);
                    p.at_macroblock(mb, 2 - mb, PICTURE_P, MB_FORWARD);
                    p.d->forward.mv_x = vx;
                    p.d->forward.mv_y = vy;
                    predict_here(p.d.get());
                    Bytes want(p.current.size(), 0);
                    const int luma = size * size, chroma = luma / 4;
                    model_prediction(p.past, want, {0, size, size}, p.d->mb_x, p.d->mb_y, 16, vx, vy);
                    for (int start : {luma, luma + chroma})
                        model_prediction(p.past, want, {start, size / 2, size / 2}, p.d->mb_x / 2, p.d->mb_y / 2, 8,
                                         vx / 2, vy / 2);
                    ASSERT_EQ(p.current, want) << "macroblock " << mb << " vector " << vx << "," << vy;
                }
    }
}

// Bidirectional blocks with each direction inside the plane or leaving it
// across an edge, whole and half pel: the fused path where both lie inside,
// the direction by direction one otherwise, against the model.
TEST(Prediction, BidirectionalVectorsAroundThePlaneEdgesMatchAPixelModel) {
    for (SimdLevel level : SimdLevelsHere()) {
        const UsingSimd using_level(level);
        SCOPED_TRACE(simd_level_name(level));
        const int size = 48;
        const int vectors[][2] = {{0, 0}, {1, 1}, {-1, 2}, {3, -1}, {-33, 0}, {-32, -3}, {33, 33}, {35, -35}, {2, 31}};
        for (int mb : {0, 1, 2})
            for (const auto& f : vectors)
                for (const auto& b : vectors) {
                    Pictures p(size, size);
                    p.at_macroblock(mb, 2 - mb, PICTURE_B, MB_FORWARD | MB_BACKWARD);
                    p.d->forward.mv_x = f[0];
                    p.d->forward.mv_y = f[1];
                    p.d->backward.mv_x = b[0];
                    p.d->backward.mv_y = b[1];
                    predict_here(p.d.get());
                    Bytes want(p.current.size(), 0);
                    const int luma = size * size, chroma = luma / 4;
                    for (bool backward : {false, true}) {
                        const Bytes& reference = backward ? p.future : p.past;
                        const int vx = backward ? b[0] : f[0], vy = backward ? b[1] : f[1];
                        model_prediction(reference, want, {0, size, size}, p.d->mb_x, p.d->mb_y, 16, vx, vy, backward);
                        for (int start : {luma, luma + chroma})
                            model_prediction(reference, want, {start, size / 2, size / 2}, p.d->mb_x / 2, p.d->mb_y / 2,
                                             8, vx / 2, vy / 2, backward);
                    }
                    ASSERT_EQ(p.current, want) << "macroblock " << mb << " forward " << f[0] << "," << f[1]
                                               << " backward " << b[0] << "," << b[1];
                }
    }
}

// Every kernel of the vector form against the portable one, on random
// pictures and on the extremes where rounding and carries go wrong.
// A reference of the extremes where rounding and carries go wrong, or random.
Bytes kernel_fill(int fill, std::mt19937& random, size_t size, int phase) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = fill == 0   ? 255
               : fill == 1 ? ((i >> phase) & 1 ? 255 - phase : phase)
                           : static_cast<uint8_t>(random());
    return b;
}

#if defined(__SSE2__)
TEST(Prediction, VectorKernelsMatchThePortableOnes) {
    const int stride = 48, rows = 40;
    std::mt19937 random(7);
    for (int fill = 0; fill < 4; ++fill) {
        const size_t size = static_cast<size_t>(stride) * rows * 2;
        const Bytes reference = kernel_fill(fill, random, size, 0), start = kernel_fill(fill, random, size, 1);
        const size_t chroma = static_cast<size_t>(stride) * rows;  // Cr lies this far after Cb
        for (int k = 0; k < 8; ++k) {
            for (int x : {0, 3, 17}) {
                Bytes vector = start, portable = start;
                const size_t at = static_cast<size_t>(x + 2 * stride);
                const uint8_t* p = reference.data() + at + 5 + 3 * stride;
                predict_luma_sse2(k, vector.data() + at, p, stride);
                predict_luma_portable(k, portable.data() + at, p, stride);
                predict_chroma_sse2(k, vector.data() + at + 20, p, vector.data() + at + 20 + chroma, p + chroma, stride);
                predict_chroma_portable(k, portable.data() + at + 20, p, portable.data() + at + 20 + chroma,
                                        p + chroma, stride);
                ASSERT_EQ(vector, portable) << "kernel " << k << " fill " << fill << " x " << x;
            }
        }
    }
}

// The fused bidirectional kernels against the portable forward-then-backward
// ones, every pair of half-pel kernels, sources at the last rows and columns
// their kernels may read (Cr of each picture at its own distance from Cb).
TEST(Prediction, FusedBidirectionalKernelsMatchThePortableOnes) {
    const int stride = 48, rows = 40;
    std::mt19937 random(11);
    for (int fill = 0; fill < 4; ++fill) {
        const size_t size = static_cast<size_t>(stride) * rows * 2;
        const Bytes past = kernel_fill(fill, random, size, 0), future = kernel_fill(fill, random, size, 2);
        const size_t past_cr = static_cast<size_t>(stride) * rows, future_cr = past_cr - 7 * stride;
        for (int kf = 0; kf < 4; ++kf)
            for (int kb = 0; kb < 4; ++kb)
                for (const auto& place : {std::array<int, 4>{0, 0, 0, 0}, {3, 5, 17, 1}, {31, 23, 0, 31},
                                          {32 - (kf & 1), 24 - (kf >> 1), 32 - (kb & 1), 24 - (kb >> 1)}}) {
                    const uint8_t* pf = past.data() + place[0] + place[1] * stride;
                    const uint8_t* pb = future.data() + place[2] + place[3] * stride;
                    Bytes fused(size, 9), portable(size, 9);
                    const size_t at = 5 + 2 * stride;
                    predict_luma_both_sse2(kf, kb, fused.data() + at, pf, pb, stride);
                    predict_luma_both_portable(kf, kb, portable.data() + at, pf, pb, stride);
                    // Chroma blocks sit 8 rows apart from Cb to Cr in the destination.
                    const size_t q_cr = at + 20 + 8 * stride;
                    predict_chroma_both_sse2(kf, kb, {fused.data() + at + 20, fused.data() + q_cr},
                                        {pf, pf + past_cr}, {pb, pb + future_cr}, stride);
                    predict_chroma_both_portable(kf, kb, {portable.data() + at + 20, portable.data() + q_cr},
                                                 {pf, pf + past_cr}, {pb, pb + future_cr}, stride);
                    ASSERT_EQ(fused, portable) << "kernels " << kf << "," << kb << " fill " << fill << " at "
                                               << place[0] << "," << place[1] << " and " << place[2] << ","
                                               << place[3];
                }
    }
}

#endif

// Transformed values are added to the prediction, or to 128 in intra
// blocks, and saturate to 0 ... 255: flat blocks of the full transform
// (flagged as no shortcut) at every level.
TEST(Output, ResidualsSaturateAndIntraBlocksAreOffsetBy128) {
    struct Case {
        bool intra;
        int16_t dc;  // 8 times the value each pixel gets
        uint8_t before;
        uint8_t after;
    };
    const Case cases[] = {{false, 160, 250, 255}, {false, -80, 3, 0},     {false, 40, 100, 105},
                          {true, 0, 77, 128},     {true, -1600, 77, 0}, {true, 1600, 77, 255}};
    for (SimdLevel level : SimdLevelsHere()) {
        const UsingSimd using_level(level);
        for (const Case& c : cases) {
            Pictures p(16, 16);
            p.at_macroblock(0, 0, c.intra ? PICTURE_I : PICTURE_P, c.intra ? MB_INTRA : MB_FORWARD);
            std::fill(p.current.begin(), p.current.end(), c.before);
            std::memset(p.d->blocks, 0, sizeof(p.d->blocks));
            p.d->blocks[0][0] = c.dc;
            p.d->coded_blocks = 1;
            reconstruct_here(p.d.get());
            for (int row = 0; row < 8; ++row)
                for (int column = 0; column < 8; ++column)
                    ASSERT_EQ(p.y_at(p.current, column, row), c.after)
                        << simd_level_name(level) << (c.intra ? " intra " : " predicted ") << c.dc << " at "
                        << column << "," << row;
            if (c.intra) {
                ASSERT_EQ(p.y_at(p.current, 8, 0), 128) << "an uncoded intra block is 128";
            }
        }
    }
}

// The flat-block shortcut gives what the transform gives, for every value,
// on its own (intra) and added to a prediction of every pixel value.
TEST(Output, FirstCoefficientOnlyBlocksMatchTheFullTransform) {
    for (SimdLevel level : SimdLevelsHere()) {
        const UsingSimd using_level(level);
        SCOPED_TRACE(simd_level_name(level));
        for (int16_t dc = -2048; dc < 2048; ++dc) {
            const bool intra = dc % 2 == 0;
            Pictures full(16, 16), quick(16, 16);
            for (Pictures* p : {&full, &quick}) {
                p->at_macroblock(0, 0, intra ? PICTURE_I : PICTURE_P, intra ? MB_INTRA : MB_FORWARD);
                for (size_t i = 0; i < p->current.size(); ++i) p->current[i] = static_cast<uint8_t>(i + dc);
                std::memset(p->d->blocks, 0, sizeof(p->d->blocks));
                p->d->blocks[3][0] = dc;
                p->d->coded_blocks = 63;
            }
            quick.d->dc_only_blocks = 1 << 3;
            reconstruct_here(full.d.get());
            reconstruct_here(quick.d.get());
            ASSERT_EQ(full.current, quick.current) << dc;
            // Both leave the blocks clear for the next macroblock.
            for (Pictures* p : {&full, &quick})
                for (const auto& block : p->d->blocks)
                    for (int16_t v : block) ASSERT_EQ(v, 0) << dc;
        }
    }
}

}  // namespace

namespace {

// The vector transforms this processor runs.
struct VectorIdct {
    const char* name;
    void (*transform)(int16_t* block);
};
std::vector<VectorIdct> vector_transforms_here() {
    std::vector<VectorIdct> found;
#if defined(__SSE2__)
    found.push_back({"sse2", idct_sse2});
#endif
#if VORNPEG_HAVE_IDCT_AVX2
    if (processor_simd_level() >= SimdLevel::Avx2) found.push_back({"avx2", idct_avx2});
#endif
    return found;
}

// Each vector transform gives what the portable one gives.
TEST(Idct, VectorTransformsMatchThePortableOne) {
    for (const VectorIdct& vector : vector_transforms_here()) {
        std::mt19937 random(7);
        std::uniform_int_distribution<int> value(-2048, 2047), sparse(0, 3), small(-300, 300);
        for (int n = 0; n < 20000; ++n) {
            int16_t a[64], b[64];
            for (int i = 0; i < 64; ++i)
                a[i] = b[i] = static_cast<int16_t>(n % 2 && sparse(random) ? 0 : n % 3 ? small(random) : value(random));
            vector.transform(a);
            idct_portable(b);
            ASSERT_EQ(std::memcmp(a, b, sizeof(a)), 0) << vector.name << " block " << n;
        }
    }
}

// Every level reconstructs what the portable path does: blocks of every
// kind the slice decoder flags (random, sparse, only the first coefficient),
// intra and added to a prediction, in each of the six places.
TEST(Output, EveryLevelReconstructsAsThePortablePath) {
    std::mt19937 random(11);
    // Coefficients of any size, and of the sizes real pictures have.
    std::uniform_int_distribution<int> any(-2048, 2047), usual(-200, 200), sparse(0, 3);
    for (int n = 0; n < 4000; ++n) {
        const int flags = n % 2 ? MB_INTRA : MB_FORWARD;
        auto& value = n % 4 ? usual : any;
        const int kind = n % 3;  // 0 any coefficients, 1 at 0, 1 and 8 only, 2 the first only
        Pictures start(16, 16);
        for (uint8_t& pixel : start.current) pixel = static_cast<uint8_t>(random());
        int16_t blocks[6][64] = {};
        int coded = 0;
        for (int b = 0; b < 6; ++b) {
            if (random() % 4 == 0) continue;
            coded |= 1 << b;
            for (int i = 0; i < 64; ++i) {
                const bool used = kind == 0 ? !(n % 3 && sparse(random)) : kind == 1 ? i == 0 || i == 1 || i == 8 : i == 0;
                blocks[b][i] = static_cast<int16_t>(used ? value(random) : 0);
            }
        }
        Bytes portable;
        for (SimdLevel level : SimdLevelsHere()) {
            const UsingSimd using_level(level);
            Pictures p(16, 16);
            p.current = start.current;
            p.d->current = p.planes(p.current);
            p.at_macroblock(0, 0, PICTURE_P, flags);
            std::memcpy(p.d->blocks, blocks, sizeof(blocks));
            p.d->coded_blocks = coded;
            p.d->sparse_blocks = kind == 1 ? coded : 0;
            p.d->dc_only_blocks = kind == 2 ? coded : 0;
            reconstruct_here(p.d.get());
            if (level == SimdLevel::None)
                portable = p.current;
            else
                ASSERT_EQ(p.current, portable) << simd_level_name(level) << " block set " << n;
            for (const auto& block : p.d->blocks)
                for (int16_t v : block) ASSERT_EQ(v, 0) << simd_level_name(level) << " leaves a block unclear";
        }
    }
}

// Blocks with coefficients at natural positions 0, 1 and 8 alone take a
// shortcut of their own: the same pixels as the full transform, intra and
// added to a prediction, at random values and at the extremes.
TEST(Output, SparseBlocksMatchTheFullTransform) {
    for (SimdLevel level : SimdLevelsHere()) {
        const UsingSimd using_level(level);
        SCOPED_TRACE(simd_level_name(level));
        std::mt19937 random(5);
        std::uniform_int_distribution<int> value(-2048, 2047);
        const int extremes[] = {-2048, -1, 0, 1, 2047};
        for (int n = 0; n < 3000; ++n) {
            const bool intra = n % 2 == 0;
            Pictures full(16, 16), quick(16, 16);
            int16_t c[3];
            for (int k = 0; k < 3; ++k)
                c[k] = static_cast<int16_t>(n < 125 ? extremes[(n / (k == 0 ? 1 : k == 1 ? 5 : 25)) % 5] : value(random));
            for (Pictures* p : {&full, &quick}) {
                p->at_macroblock(0, 0, intra ? PICTURE_I : PICTURE_P, intra ? MB_INTRA : MB_FORWARD);
                for (size_t i = 0; i < p->current.size(); ++i) p->current[i] = static_cast<uint8_t>(i * 37 + n);
                p->d->blocks[2][0] = c[0];
                p->d->blocks[2][1] = c[1];
                p->d->blocks[2][8] = c[2];
                p->d->coded_blocks = 1 << 2;
            }
            quick.d->sparse_blocks = 1 << 2;
            reconstruct_here(full.d.get());
            reconstruct_here(quick.d.get());
            ASSERT_EQ(full.current, quick.current) << c[0] << " " << c[1] << " " << c[2] << (intra ? " intra" : "");
            for (int16_t v : quick.d->blocks[2]) ASSERT_EQ(v, 0);
        }
    }
}

}  // namespace

namespace {

// Blocks of the largest magnitudes, in every sign pattern of a row and a
// column: the sums stay within 32 bits (the sanitizer build checks) and the
// transforms agree, also where the row pass leaves 16 bits.
TEST(Idct, ExtremeCoefficientsStayWithin32Bits) {
    for (int pattern = 0; pattern < 256; ++pattern) {
        int16_t block[64];
        for (int i = 0; i < 64; ++i) {
            bool negative = ((pattern >> (i % 8)) ^ (pattern >> (i / 8))) & 1;
            block[i] = static_cast<int16_t>(negative ? -2048 : 2047);
        }
        int16_t portable[64];
        std::memcpy(portable, block, sizeof(block));
        idct_portable(portable);
        for (const VectorIdct& vector : vector_transforms_here()) {
            int16_t copy[64];
            std::memcpy(copy, block, sizeof(block));
            vector.transform(copy);
            ASSERT_EQ(std::memcmp(copy, portable, sizeof(copy)), 0) << vector.name << " pattern " << pattern;
        }
    }
}

}  // namespace
