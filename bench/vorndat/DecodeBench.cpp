// DecodeSjis against glibc's iconv from CP932 to UTF-32 on the same bytes:
// board-like text in short runs (argument 0), and a whole thread file as the
// viewer reads it (argument 1).
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <vector>

#include "Decode.h"
#include "SampleText.h"
#include "SampleThread.h"

namespace {

const size_t TEXT_SIZE = 1 << 20;

const int THREAD_POSTS = 1000;

const std::string& Text(int64_t kind) {
    static const std::string runs = SampleSjisText(TEXT_SIZE);
    static const std::string thread = SampleThreadText(THREAD_POSTS);
    return kind == 0 ? runs : thread;
}

void BM_DecodeSjis(benchmark::State& state) {
    const std::string& text = Text(state.range(0));
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (auto _ : state) {
        System::String decoded = DecodeSjis(bytes, 0, static_cast<int>(text.size()));
        benchmark::DoNotOptimize(decoded.data);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// iconv into a buffer of the worst-case size, allocated per run like
// DecodeSjis's result.
void BM_IconvCp932(benchmark::State& state) {
    const std::string& text = Text(state.range(0));
    iconv_t cd = iconv_open("UTF-32LE", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("glibc has no CP932 converter");
        return;
    }
    for (auto _ : state) {
        std::vector<unsigned int> out(text.size());
        char* in = const_cast<char*>(text.data());
        size_t inLeft = text.size();
        char* outPointer = reinterpret_cast<char*>(out.data());
        size_t outLeft = out.size() * sizeof(unsigned int);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &in, &inLeft, &outPointer, &outLeft) == static_cast<size_t>(-1)) {
            state.SkipWithError("iconv rejected the sample text");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_DecodeSjis)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IconvCp932)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
