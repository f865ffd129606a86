// The decoder's inverse DCT against a straightforward one (separable, with
// a table of cosines in double precision), on the same blocks.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Idct.h"
#include "MpegDecoder.h"

namespace {

// Times several inverse DCTs over one fixed set of coefficient blocks. sample_blocks builds the
// set before the timed loop, and BM_Idct copies each block into a work buffer and hands it to the
// transform given as its template argument. The rates are therefore comparable between transforms,
// and each includes the cost of that copy.
const int BLOCKS = 1024;

// Typical coded blocks: a few low-frequency coefficients, the rest zero.
std::vector<int16_t> sample_blocks() {
    // The fixed seed gives every benchmark of a run the same blocks.
    std::mt19937 random(11);
    std::uniform_int_distribution<int> value(-300, 300), count(1, 12), position(0, 20);
    std::vector<int16_t> blocks(BLOCKS * 64, 0);
    for (int b = 0; b < BLOCKS; ++b) {
        // Positions are multiples of 3 from 0 to 60. A position drawn twice keeps the later value,
        // so a block can hold fewer than n coefficients.
        int n = count(random);
        for (int i = 0; i < n; ++i) blocks[b * 64 + position(random) * 3 % 64] = static_cast<int16_t>(value(random));
    }
    return blocks;
}

struct Cosines {
    double c[8][8];
    Cosines() {
        // Each pass carries the factor 1/2 and, for u = 0, sqrt(0.5). A block holding only 80 at
        // index 0 becomes about 28.28 after the rows and 10 in every sample after the columns.
        for (int x = 0; x < 8; ++x)
            for (int u = 0; u < 8; ++u) c[x][u] = (u == 0 ? std::sqrt(0.5) : 1.0) * std::cos((2 * x + 1) * u * M_PI / 16) / 2;
    }
};
const Cosines cosines;

void straightforward_idct(int16_t* block) {
    // The first pass writes here, so the second can overwrite the block without losing its own
    // input.
    double rows[64];
    for (int v = 0; v < 8; ++v)
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int u = 0; u < 8; ++u) s += block[v * 8 + u] * cosines.c[x][u];
            rows[v * 8 + x] = s;
        }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int v = 0; v < 8; ++v) s += rows[v * 8 + x] * cosines.c[y][v];
            // Clamping happens on the long, before narrowing, so a large sum saturates at -256 or
            // 255 and does not wrap.
            long r = std::lround(s);
            block[y * 8 + x] = static_cast<int16_t>(r < -256 ? -256 : r > 255 ? 255 : r);
        }
}

template <void (*Transform)(int16_t*)>
void BM_Idct(benchmark::State& state) {
    const std::vector<int16_t> input = sample_blocks();
    int16_t work[64];
    for (auto _ : state) {
        for (int b = 0; b < BLOCKS; ++b) {
            // The transform overwrites its input, so each call needs a fresh copy.
            std::memcpy(work, input.data() + b * 64, sizeof(work));
            Transform(work);
            benchmark::DoNotOptimize(work);
        }
    }
    state.SetItemsProcessed(state.iterations() * BLOCKS);
}

#if defined(__SSE2__)
BENCHMARK(BM_Idct<idct_sse2>)->Name("idct/decoder_sse2");
#endif
#if VORNPEG_HAVE_IDCT_AVX2
BENCHMARK(BM_Idct<idct_avx2>)->Name("idct/decoder_avx2");
#endif
BENCHMARK(BM_Idct<idct_portable>)->Name("idct/decoder_portable");
BENCHMARK(BM_Idct<straightforward_idct>)->Name("idct/straightforward_double");

}  // namespace

BENCHMARK_MAIN();
