// A 512 × 400 form full of text rows (Japanese and ASCII), painted headless,
// against the floor of one plain copy of the same number of pixels. Prints
// the ratios at the end.
#include <benchmark/benchmark.h>
#include <cstdlib>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Forms.h"
#include "Headless.h"

using namespace System;
using namespace System::Vorn::Forms;

namespace {

// Every benchmark here works on a surface of this one size, so the times divided by each other at
// the end cover the same number of pixels.
const int WIDTH = 512;
const int HEIGHT = 400;
// 512 * 400 = 204800 pixels; at four bytes each, PlainCopy moves 819200 bytes an iteration.
const size_t PIXELS = static_cast<size_t>(WIDTH) * HEIGHT;

// Rows as a thread view shows them: header lines and body text.
const char* const ROW_TEXTS[] = {
    "1 名前：名無しさん 投稿日：2026/12/31(木) 06:23:51 ID:Vorn0001",
    "このスレッドは窓の描画の速さを測るためのものです。漢字とかなと ASCII text 123",
    ">>1 ありがとうございます。The quick brown fox jumps over the lazy dog.",
};

// Holds the rows, their font and the glyph count that both text benchmarks use: PaintTextForm puts
// it on a form, DrawStringRows only borrows its data.
class TextPage : public Control {
public:
    TextPage() {
        // A row is added while its top is above the bottom edge, so the last one may be cut off: a
        // height of 16 gives 25 rows, a height of 12 gives 34, the last at y = 396. The font
        // height must be positive or the loop does not end.
        for (int i = 0; i * font->get_Height() < HEIGHT; i++) rows.push_back(String(ROW_TEXTS[i % 3]));
        for (const String& row : rows) {
            int x = 0;
            // Counts a glyph when it starts left of WIDTH, so one that starts at 508 counts even
            // if the edge cuts it.
            for (int i = 0; i < row.length && x < WIDTH; i++, glyphs++) x += font->GetSize(row[i]);
        }
    }
    void OnPaint() override {
        Pointer<Drawing::Graphics> g = CreateGraphics();
        g->FillRectangle(0xFFFFFFFF, 0, 0, width, height);
        int y = 0;
        for (const String& row : rows) {
            g->DrawString(row, font, 0xFF000000, 0, y);
            y += font->get_Height();
        }
    }
    // Initialised before the constructor body runs, which already measures with it.
    Pointer<Drawing::Font> font = get_DefaultFont();
    std::vector<String> rows;
    long glyphs = 0;  // glyphs that land inside the page
};

void PaintTextForm(benchmark::State& state) {
    Pointer<Form> form(new Form());
    form->set_ClientSize(WIDTH, HEIGHT);
    Pointer<TextPage> page(new TextPage());
    page->set_Bounds(0, 0, WIDTH, HEIGHT);
    form->controls->Add(page);
    form->Show();
    for (auto _ : state) {
        form->Refresh();
        benchmark::DoNotOptimize(form->bitmap->get_Pixels());
        benchmark::ClobberMemory();
    }
    state.counters["glyphs"] = static_cast<double>(page->glyphs);
    // The whole paint (fills and copies included) divided by the glyphs.
    state.counters["ns_per_glyph"] = benchmark::Counter(
        static_cast<double>(page->glyphs), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
        benchmark::Counter::OneK::kIs1000);
    form->Dispose();
}
BENCHMARK(PaintTextForm)->Unit(benchmark::kMicrosecond);

// The text alone: the same rows drawn on a bitmap that is not cleared.
void DrawStringRows(benchmark::State& state) {
    // Never added to a form; it only supplies rows, font and glyph count.
    Pointer<TextPage> page(new TextPage());
    Pointer<Drawing::Bitmap> image(new Drawing::Bitmap(WIDTH, HEIGHT));
    Pointer<Drawing::Graphics> g = Drawing::Graphics::FromImage(image);
    for (auto _ : state) {
        int y = 0;
        for (const String& row : page->rows) {
            g->DrawString(row, page->font, 0xFF000000, 0, y);
            y += page->font->get_Height();
        }
        benchmark::DoNotOptimize(image->get_Pixels());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_glyph"] = benchmark::Counter(
        static_cast<double>(page->glyphs), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
        benchmark::Counter::OneK::kIs1000);
}
BENCHMARK(DrawStringRows)->Unit(benchmark::kMicrosecond);

void FillRectangleWhole(benchmark::State& state) {
    Pointer<Drawing::Bitmap> image(new Drawing::Bitmap(WIDTH, HEIGHT));
    Drawing::Graphics g(image);
    for (auto _ : state) {
        // The same colour and area as PlainFillLoop, the floor this is divided by.
        g.FillRectangle(0xFF336699, 0, 0, WIDTH, HEIGHT);
        benchmark::DoNotOptimize(image->get_Pixels());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(FillRectangleWhole)->Unit(benchmark::kMicrosecond);

// The floor: one plain copy of as many pixels as the form has.
void PlainCopy(benchmark::State& state) {
    // Both vectors are filled here, so their memory is already written to before the timing
    // starts.
    std::vector<unsigned int> from(PIXELS, 0xFF123456), to(PIXELS);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), PIXELS * 4);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(PlainCopy)->Unit(benchmark::kMicrosecond);

void PlainFillLoop(benchmark::State& state) {
    std::vector<unsigned int> to(PIXELS);
    for (auto _ : state) {
        for (size_t i = 0; i < PIXELS; i++) to[i] = 0xFF336699;
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(PlainFillLoop)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's time per iteration so that ratios can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Aggregates such as mean or median are left out, and with repetitions the last one
            // stays. The time is in the benchmark's own unit, so the ratios hold only while all of
            // them register the same one, here microseconds.
            if (run.run_type == Run::RT_Iteration) times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        // The base class finishes its own output first, so the ratios come after the table.
        ConsoleReporter::Finalize();
        Ratio("PaintTextForm", "PlainCopy");
        Ratio("DrawStringRows", "PlainCopy");
        Ratio("FillRectangleWhole", "PlainFillLoop");
    }

private:
    void Ratio(const std::string& measured, const std::string& floor) {
        // A benchmark left out by a filter has no entry, and its ratio is skipped. Counting first
        // also keeps operator[] from inserting a zero time.
        if (times.count(measured) == 0 || times.count(floor) == 0 || times[floor] <= 0) return;
        std::printf("ratio %s / %s = %.2f\n", measured.c_str(), floor.c_str(), times[measured] / times[floor]);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    // Set before any benchmark creates a form, and it replaces a value already in the environment.
    setenv("VORN_GUI", "headless", 1);
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows from argv, so whatever remains is reported and
    // ends the run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
