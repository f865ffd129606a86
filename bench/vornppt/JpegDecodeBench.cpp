// Decoding a 3840 x 2160 4:2:0 picture: our decoder in this process, and,
// in the same run, whole processes of jpegdec and of libjpeg-turbo's djpeg
// with its SIMD code and without it (JSIMD_FORCENONE=1). Every benchmark
// reports megapixels per second as items_per_second, but the transform's,
// which reports blocks.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "JpegDecoder.h"
#include "JpegSimd.h"
#include "JpegTransform.h"

// Measures decoding of one picture file in this process and in child processes, and the inverse
// transform by itself on generated blocks. The picture's pixel count is taken before the timed
// loop and scales iterations into a rate. A child's time covers its whole life, from start to
// exit, while the in-process figure leaves out reading the file. Transform switches the decoder's
// SIMD level and sets the starting level again after its loop, because the decoding benchmark
// registered after it uses the same decoder code.
extern char** environ;

namespace {

const char* const PICTURE = VORNPPT_BENCH_PICTURE;

std::vector<uint8_t> readPicture() {
    // A file that cannot be opened gives an empty vector, not an error.
    std::ifstream in(PICTURE, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int64_t pixelsOf(const std::vector<uint8_t>& file) {
    JpegDecoder decoder;
    decoder.reset();
    // 0 stands for a picture that did not open; DecodeInProcess checks for it before sizing its
    // buffer.
    if (decoder.open(file.data(), uint32_t(file.size())) != 0) return 0;
    int32_t width = 0, height = 0;
    decoder.getSize(&width, &height);
    // Widening one factor first makes the product 64-bit: 3840 x 2160 gives 8294400, and the RGB
    // buffer takes three times that in bytes.
    return int64_t(width) * height;
}

void DecodeInProcess(benchmark::State& state) {
    const std::vector<uint8_t> file = readPicture();
    const int64_t pixels = pixelsOf(file);
    if (pixels == 0) {
        state.SkipWithError("the benchmark picture is missing or not baseline");
        return;
    }
    std::vector<uint8_t> rgb(size_t(pixels) * 3);
    for (auto _ : state) {
        // A new decoder for each iteration puts its allocation, reset and the opening of the
        // picture inside the measured time.
        auto decoder = std::make_unique<JpegDecoder>();
        decoder->reset();
        decoder->open(file.data(), uint32_t(file.size()));
        decoder->decode(rgb.data());
        // Together with the clobber, this makes the compiler treat the pixels as read, so the
        // stores cannot be dropped.
        benchmark::DoNotOptimize(rgb.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * pixels);
}

// Runs a command to its end; false when it could not run or failed.
bool runProcess(std::vector<std::string> words, const std::vector<std::string>& extraEnvironment) {
    // Both arrays hold pointers into the strings, so the string vectors must not grow once the
    // pointers are taken. That is why the environment is completed before envp is filled. Each
    // array ends with a null pointer, as posix_spawn requires.
    std::vector<char*> argv, envp;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // The extra entries come before the inherited ones, so a lookup that takes the first match
    // finds them.
    std::vector<std::string> environment(extraEnvironment);
    for (char** entry = environ; *entry != nullptr; entry++) environment.push_back(*entry);
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so the first word must be a path to the program. It
    // returns an error number, 0 meaning the child was started.
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return false;
    int status = 0;
    // Waiting also reaps the child. Death by a signal counts as failure, as does a nonzero exit
    // code.
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Process(benchmark::State& state, std::vector<std::string> command, std::vector<std::string> environment) {
    const int64_t pixels = pixelsOf(readPicture());
    for (auto _ : state) {
        if (!runProcess(command, environment)) {
            state.SkipWithError(("cannot run " + command[0]).c_str());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * pixels);
}

// The inverse transform alone at one SIMD level (0 none, 1 sse2, 2 avx2),
// on blocks of usual values: every coefficient (dense) or the first 3 x 3
// (as most blocks of a photograph are).
void Transform(benchmark::State& state, int used) {
    const SimdLevel level = SimdLevel(state.range(0));
    // The call returns the level actually in force, which differs from the request when that level
    // is unavailable.
    if (jpeg_use_simd(level) != level) {
        state.SkipWithError("the processor has not got this level");
        return;
    }
    const int count = 4096;
    std::vector<int32_t> columns(64 * size_t(count)), out(64 * size_t(count));
    std::vector<unsigned> rows(count), acRows(count);
    std::mt19937 random(1);
    std::uniform_int_distribution<int32_t> value(-300, 300);
    for (int b = 0; b < count; b++) {
        int32_t block[64] = {};
        // With used = 3 only indices 0-2, 8-10 and 16-18 are filled; with 8 all 64 are.
        for (int i = 0; i < 64; i++)
            if (i / 8 < used && i % 8 < used) block[i] = value(random);
        // Reordering is done here, outside the timed loop. The row values it yields are kept per
        // block because the transform takes them along with the coefficients.
        rows[b] = JpegTransform::toColumnOrder(block, &columns[64 * size_t(b)], &acRows[b]);
    }
    // Fetched after the level is set, since the code path depends on it.
    const auto transform = jpeg_code_path()->idct_columns;
    for (auto _ : state) {
        for (int b = 0; b < count; b++) transform(&columns[64 * size_t(b)], &out[64 * size_t(b)], rows[b], acRows[b]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
    jpeg_use_simd(simd_level_at_start());
}

BENCHMARK_CAPTURE(Transform, dense, 8)->DenseRange(0, 2);
BENCHMARK_CAPTURE(Transform, first_3x3, 3)->DenseRange(0, 2);
BENCHMARK(DecodeInProcess)->Unit(benchmark::kMillisecond);
// The work happens in the child while this process waits, so the rate must rest on wall time, not
// on this process's CPU time.
BENCHMARK_CAPTURE(Process, jpegdec, {VORNPPT_JPEGDEC, "--bench", PICTURE}, {})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Process, djpeg_simd, {VORNPPT_DJPEG, "-outfile", "/dev/null", PICTURE}, {})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Process, djpeg_no_simd, {VORNPPT_DJPEG, "-outfile", "/dev/null", PICTURE}, {"JSIMD_FORCENONE=1"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
