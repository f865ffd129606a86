// The log formatter against glibc's vsnprintf on the same mixed integer and
// string formats, in the same run; prints the time ratio at the end.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>

#include "netbuftest/stdio.h"

namespace {

using Formatter = int (*)(char* buffer, const char* format, va_list arguments);

int withVsformat(char* buffer, const char* format, va_list arguments) { return vsformat(buffer, format, arguments); }
int withVsnprintf(char* buffer, const char* format, va_list arguments) {
    return std::vsnprintf(buffer, 512, format, arguments);
}

int call(Formatter formatter, char* buffer, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int length = formatter(buffer, format, arguments);
    va_end(arguments);
    return length;
}

// Lines like the client's trace, with every integer form and a string.
void formatMixedLines(benchmark::State& state, Formatter formatter) {
    char buffer[512];
    int value = 1;
    for (auto _ : state) {
        value = value * 1103515245 + 12345;
        int total = call(formatter, buffer, "Add pcm.Handle=%d pcm.Owner=%d pcm.Size=%d\n", value, 4242, 1025);
        total += call(formatter, buffer, "use commonMem Handle = %d : Size = %d \n", value >> 7, 3104);
        total += call(formatter, buffer, "%08x %X %o %u|%-6d|%+5d\n", value, value, value & 0777, value, value & 63, -7);
        total += call(formatter, buffer, "%s: %s (%d)\n", "NESTO.EX5", "registration from client", value & 0xffff);
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(buffer);
    }
    state.SetItemsProcessed(state.iterations() * 4);
}

void BM_vsformat(benchmark::State& state) { formatMixedLines(state, withVsformat); }
void BM_vsnprintf(benchmark::State& state) { formatMixedLines(state, withVsnprintf); }
BENCHMARK(BM_vsformat);
BENCHMARK(BM_vsnprintf);

// The console report, plus the two times kept for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions the median stands for the benchmark.
        for (const Run& run : runs)
            if (run.aggregate_name.empty() || run.aggregate_name == "median")
                cpuTimes[run.run_name.function_name] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> cpuTimes;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto ours = reporter.cpuTimes.find("BM_vsformat");
    auto peer = reporter.cpuTimes.find("BM_vsnprintf");
    if (ours != reporter.cpuTimes.end() && peer != reporter.cpuTimes.end() && ours->second > 0)
        std::printf("vsnprintf time / vsformat time: %.2f (above 1: vsformat is faster)\n", peer->second / ours->second);
    return 0;
}
