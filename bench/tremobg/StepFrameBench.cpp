// Frames per second of stepFrame in each scene, against the floor of one
// plain fill of the same buffer (the fill every frame starts with).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Boards.h"

namespace {

std::vector<uint8_t> canvas(CANVAS_BYTES);

void PlainFill(benchmark::State& state) {
    for (auto _ : state) {
        std::memset(canvas.data(), 255, CANVAS_BYTES);
        benchmark::DoNotOptimize(canvas.data());
        benchmark::ClobberMemory();
    }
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
    for (auto _ : state) {
        sceneCountdown = 1000000;
        stepFrame(canvas.data());
        benchmark::DoNotOptimize(canvas.data());
        benchmark::ClobberMemory();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(StepFrame)->DenseRange(0, SCENE_COUNT - 1)->ArgName("scene");

}  // namespace
