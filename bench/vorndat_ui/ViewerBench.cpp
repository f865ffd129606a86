// The viewer's two speeds that users feel: one repaint per Page Down through
// the 1,024-post thread (peer: a plain white fill of the same post area), and
// start-up to the first painted thread with all ten bundled files (peer:
// only decompressing the same files).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Headless.h"
#include "MainForm.h"
#include "Pictures.h"
#include "vornapi.h"

using System::Pointer;
using System::Drawing::Graphics;
using namespace System::Vorn::Forms;

namespace {

const char BUNDLE[] = "/APPS/VORNFRMS/VORNDAT.APP";

// Number 3 reads 03.DT2 in the bundle. A file that cannot be loaded gives an empty Pointer, which
// the caller has to test.
Pointer<ThreadData> LoadBundled(int number) {
    char path[64];
    std::snprintf(path, sizeof(path), "%s/%02d.DT2", BUNDLE, number);
    vornapi_cmemoryinfo* record = vornapi_call_file_decompress_bz2_file(path, 0);
    if (record == nullptr) return Pointer<ThreadData>();
    Pointer<ThreadData> thread(new ThreadData(Array<unsigned char>(static_cast<unsigned char*>(record->Data), static_cast<int>(record->Size))));
    // Released only after the ThreadData is built, since its constructor reads the record's Data.
    // Dispose comes before delete because it still needs the record.
    vornapi_cmemoryinfo_dispose(record);
    vornapi_cmemoryinfo_delete(record);
    return thread;
}

void BM_PageDownRepaint(benchmark::State& state) {
    // Loaded before the form exists, so the early return has no form to dispose of.
    Pointer<ThreadData> thread = LoadBundled(3);
    if (!thread) {
        state.SkipWithError("03.DT2 is not in the build's root; build the vorndat_data target");
        return;
    }
    Pointer<MainForm> form(new MainForm());
    form->Show();
    ThreadView& view = *form->view;
    // The thread goes in before its tab, so it is already in the list when the tab appears.
    view.threads->Add(thread);
    view.tabBar->AddItem(System::String("3"));
    ScrollBar& bar = *view.vScrollBar;
    long repaints = 0;
    for (auto _ : state) {
        // At the end of the thread the bar goes back to the top with the clock stopped, so that
        // each timed key press has a page to move to.
        if (bar.value >= bar.maximum) {
            state.PauseTiming();
            bar.set_Value(0);
            state.ResumeTiming();
        }
        Headless::PressKey(Pointer<Form>(form), Keys::PageDown);
        repaints++;
    }
    // With a maximum of 3760 and a largeChange of 376 this gives 11: ten steps and the first page.
    // Read before the form is disposed of, as `bar` refers into it.
    state.counters["pages"] = static_cast<double>(bar.maximum / bar.largeChange + 1);
    state.SetItemsProcessed(repaints);
    form->Dispose();
}
BENCHMARK(BM_PageDownRepaint)->Unit(benchmark::kMicrosecond);

void BM_PlainFillOfThePostArea(benchmark::State& state) {
    Pointer<System::Drawing::Bitmap> bitmap(new System::Drawing::Bitmap(508, 396));
    Pointer<Graphics> g = Graphics::FromImage(bitmap);
    for (auto _ : state) {
        // The fill is 20 pixels narrower and 20 lower than the bitmap. Bitmap and Graphics are
        // made outside the loop, so only the fill is timed.
        g->FillRectangle(0xFFFFFFFF, 0, 0, 488, 376);
        benchmark::DoNotOptimize(bitmap->get_Pixels());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainFillOfThePostArea)->Unit(benchmark::kMicrosecond);

void BM_StartUpToFirstPaintedThread(benchmark::State& state) {
    // The form's construction, showing, loading and disposal are all timed, and each pass starts
    // with a new form.
    for (auto _ : state) {
        Pointer<MainForm> form(new MainForm());
        form->Show();
        LoadThreads(*form->view, BUNDLE);
        if (!form->view->currentThread) state.SkipWithError("02.DT2 did not load; build the vorndat_data target");
        form->Dispose();
    }
}
BENCHMARK(BM_StartUpToFirstPaintedThread)->Unit(benchmark::kMillisecond);

void BM_DecompressTheTenFilesOnly(benchmark::State& state) {
    for (auto _ : state) {
        // Files 02.DT2 to 11.DT2, from the same folder that the start-up benchmark gives to
        // LoadThreads.
        for (int number = 2; number <= 11; number++) {
            char path[64];
            std::snprintf(path, sizeof(path), "%s/%02d.DT2", BUNDLE, number);
            vornapi_cmemoryinfo* record = vornapi_call_file_decompress_bz2_file(path, 0);
            if (record == nullptr) {
                state.SkipWithError("a thread file is missing from the build's root");
                break;
            }
            benchmark::DoNotOptimize(record->Data);
            // Released within the pass, so memory does not grow with the number of iterations.
            vornapi_cmemoryinfo_dispose(record);
            vornapi_cmemoryinfo_delete(record);
        }
    }
}
BENCHMARK(BM_DecompressTheTenFilesOnly)->Unit(benchmark::kMillisecond);

// The console report, then each measured time against its peer of the same
// run (the median when the benchmarks are repeated).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Plain runs have an empty aggregate name. With repetitions the median is reported
            // after the single runs and overwrites their entry; mean and deviation are passed
            // over.
            if (run.aggregate_name.empty() || run.aggregate_name == "median") {
                // The adjusted time is per iteration in the benchmark's own unit, and the peers
                // use different ones (milliseconds, microseconds). Stored in seconds they can be
                // divided: 850 us becomes 0.00085.
                times[run.run_name.function_name] = run.GetAdjustedRealTime() * Seconds(run.time_unit);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Runs after the last benchmark has reported, so both sides of each ratio are known whatever
    // the order of registration.
    void Finalize() override {
        ConsoleReporter::Finalize();
        Ratio("BM_PageDownRepaint", "BM_PlainFillOfThePostArea");
        Ratio("BM_StartUpToFirstPaintedThread", "BM_DecompressTheTenFilesOnly");
        if (times.count("BM_PageDownRepaint") != 0) {
            std::printf("time per Page Down repaint: %.3f ms (target: under 2 ms)\n", times["BM_PageDownRepaint"] * 1e3);
        }
    }

private:
    static double Seconds(benchmark::TimeUnit unit) {
        switch (unit) {
        case benchmark::kNanosecond: return 1e-9;
        case benchmark::kMicrosecond: return 1e-6;
        case benchmark::kMillisecond: return 1e-3;
        default: return 1.0;
        }
    }
    void Ratio(const std::string& measured, const std::string& peer) {
        // A filter on the command line can leave out either side; then no ratio is printed. count
        // is asked first because operator[] would insert a zero entry for a missing name. 1.5 ms
        // against 0.05 ms prints 30.00.
        if (times.count(measured) == 0 || times.count(peer) == 0 || times[peer] <= 0) return;
        std::printf("ratio %s / %s = %.2f\n", measured.c_str(), peer.c_str(), times[measured] / times[peer]);
    }
    // Seconds per iteration, keyed by the function's name without arguments.
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    // The last argument 0 keeps a VORN_ROOT the caller has set, while the 1 below forces headless
    // mode in any case. Both are set before Application::Initialize, so they hold for everything
    // it starts.
    setenv("VORN_ROOT", VORN_BENCH_ROOT, 0);
    setenv("VORN_GUI", "headless", 1);
    Application::Initialize();
    // The pictures as the program makes them, with the viewer's own logo.
    MakePictures();
    // Set before the first form is made; the warm-up form and the benchmarks' forms all come after
    // it.
    logoBitmap = Pointer<System::Drawing::Bitmap>(new System::Drawing::Bitmap(System::String("/APPS/VORNFRMS/VORNDAT.APP/VORNLOGO.BM2")));
    // A process's first start-up also loads the font faces and renders every
    // glyph once; the benchmarks measure the start-ups after it.
    {
        // The inner block ends this form's life before any benchmark starts.
        Pointer<MainForm> warm(new MainForm());
        warm->Show();
        LoadThreads(*warm->view, BUNDLE);
        warm->Dispose();
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    // The reporter prints its ratios within this call. The benchmarks dispose of their own forms,
    // so none is left in use when Application::Dispose runs.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    Application::Dispose();
    return 0;
}
