// Building a thread against only decompressing its file, and how building
// grows with the number of posts.
#include <benchmark/benchmark.h>

#include <string>

#include "Bzip2.h"
#include "Pictures.h"
#include "SampleThread.h"
#include "ThreadData.h"

namespace {

const int POSTS = 1000;

// Keeps the text of one post count, so repeated calls of a benchmark with the same argument do not
// generate it again. The reference is to the cache itself: a call with another count replaces the
// text behind references handed out earlier.
const std::string& Text(int posts) {
    static std::string cached;
    static int cachedPosts = -1;
    if (cachedPosts != posts) {
        cached = SampleThreadText(posts);
        cachedPosts = posts;
    }
    return cached;
}

void BuildThread(const std::string& text) {
    // The cast is there only because Array takes a non-const pointer. Making the Array is part of
    // the measured time.
    Array<unsigned char> bytes(reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
                               static_cast<int>(text.size()));
    System::Pointer<ThreadData> thread(new ThreadData(bytes));
    benchmark::DoNotOptimize(thread->height);
}

void BM_BuildThread(benchmark::State& state) {
    const std::string& text = Text(static_cast<int>(state.range(0)));
    BuildThread(text);  // the pictures and the font's glyph cache
    for (auto _ : state) BuildThread(text);
    // Counts the plain text's bytes, as the decompression benchmark does, so the two rates can be
    // compared directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.SetComplexityN(state.range(0));
}

void BM_DecompressThreadFile(benchmark::State& state) {
    const std::string& text = Text(POSTS);
    std::string packed;
    // Packed once, outside the timed loop; only decompression is measured.
    if (!HostIo::Bzip2Compress(text, &packed)) {
        state.SkipWithError("bzip2 could not pack the sample");
        return;
    }
    for (auto _ : state) {
        // A new output object in each pass, so no pass reuses the buffer of the one before.
        HostIo::Bzip2Output plain;
        HostIo::Bzip2Decompress(packed.data(), packed.size(), HostIo::BZIP2_OUTPUT_LIMIT, &plain);
        benchmark::DoNotOptimize(plain.Data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_BuildThread)->Arg(POSTS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompressThreadFile)->Unit(benchmark::kMillisecond);
// Runs 1000, 10000 and 100000 posts and fits the times to a straight line, using the N given to
// SetComplexityN. The fit needs the spread of sizes, hence this second registration.
BENCHMARK(BM_BuildThread)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
