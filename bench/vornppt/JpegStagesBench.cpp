// The pixel stages alone, at every SIMD level this processor runs: the
// colour conversion of a group of MCUs, and a block's reconstruction
// (dequantisation, transform, upsampling) into its rectangle. Each reports
// pixels per second as items_per_second; the level is the argument
// (0 none, 1 sse2, 2 avx2).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "JpegDecoder.h"
#include "JpegSimd.h"

namespace {

// Samples of a photograph's spread: luminance near the middle, chrominance
// near 0.
void fillSamples(JpegDecoder& decoder) {
    std::mt19937 random(5);
    std::normal_distribution<double> luma(0, 50), chroma(0, 20);
    for (int c = 0; c < 3; c++) {
        decoder.component_buffer[c] = decoder.samples + JpegDecoder::COMPONENT_SAMPLES * c;
        for (int i = 0; i < JpegDecoder::COMPONENT_SAMPLES; i++)
            decoder.component_buffer[c][i] = int32_t(c == 0 ? luma(random) : chroma(random));
    }
}

bool takeLevel(benchmark::State& state) {
    const SimdLevel wanted = SimdLevel(state.range(0));
    if (jpeg_use_simd(wanted) != wanted) {
        state.SkipWithError("this processor lacks the level");
        return false;
    }
    state.SetLabel(simd_level_name(wanted));
    return true;
}

// Four 16 x 8 MCUs side by side, as a 2x1 picture's group.
void Colour(benchmark::State& state) {
    if (!takeLevel(state)) return;
    auto decoder = std::make_unique<JpegDecoder>();
    decoder->reset();
    decoder->mcu_width = 16;
    decoder->mcu_height = 8;
    decoder->width = JpegDecoder::GROUP_WIDTH;
    decoder->height = 8;
    fillSamples(*decoder);
    std::vector<uint8_t> out(size_t(JpegDecoder::GROUP_WIDTH) * 8 * 3);
    for (auto _ : state) {
        decoder->convert_mcus(0, 4, 0, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * JpegDecoder::GROUP_WIDTH * 8);
}

// A block with a few coefficients, as smooth photographs have them, to its
// w x r rectangle.
void Reconstruct(benchmark::State& state) {
    if (!takeLevel(state)) return;
    const int w = int(state.range(1)), r = int(state.range(2));
    int16_t coefficients[64] = {-40, 12, -3, 0, 0, 0, 0, 0, 7, -2, 0, 0, 0, 0, 0, 0, 1};
    int32_t quant[64];
    for (int k = 0; k < 64; k++) quant[k] = 2 + k / 4;
    std::vector<int32_t> buffer(size_t(JpegDecoder::GROUP_WIDTH) * 32);
    const auto reconstruct = jpeg_code_path()->reconstruct_block;
    for (auto _ : state) {
        reconstruct(coefficients, quant, buffer.data(), 0, 0, w, r);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * w * r);
}

}  // namespace

BENCHMARK(Colour)->DenseRange(0, 2);
BENCHMARK(Reconstruct)->ArgsProduct({{0, 1, 2}, {8, 16}, {8, 16}});

BENCHMARK_MAIN();
