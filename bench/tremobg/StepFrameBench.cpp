// Frames per second of stepFrame in each scene, against the floor of one
// plain fill of the same buffer (the fill every frame starts with).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "Boards.h"

namespace {

std::vector<uint8_t> canvas(CANVAS_BYTES);

void FillOnce() {
    std::memset(canvas.data(), 255, CANVAS_BYTES);
    benchmark::DoNotOptimize(canvas.data());
    benchmark::ClobberMemory();
}

// Seconds per plain fill, measured now, right next to the frames it is
// compared with.
double SecondsPerFill() {
    const int fills = 2000;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < fills; i++) FillOnce();
    std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / fills;
}

void PlainFill(benchmark::State& state) {
    for (auto _ : state) FillOnce();
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(PlainFill);

// The scene stays set up: the countdown never runs out while measuring, so
// every frame is one move and one render of scene k, as in the program.
void StepFrame(benchmark::State& state) {
    int scene = static_cast<int>(state.range(0));
    setupScene(scene);
    sceneIndex = scene;
    firstFrame = false;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        sceneCountdown = 1000000;
        stepFrame(canvas.data());
        benchmark::DoNotOptimize(canvas.data());
        benchmark::ClobberMemory();
    }
    std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    double secondsPerFrame = spent.count() / static_cast<double>(state.iterations());
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // How many plain fills one frame costs: the floor is 1.
    state.counters["fills_per_frame"] = secondsPerFrame / SecondsPerFill();
}
BENCHMARK(StepFrame)->DenseRange(0, SCENE_COUNT - 1)->ArgName("scene");

}  // namespace
