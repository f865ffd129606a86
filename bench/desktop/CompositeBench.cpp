// The desktop's compositor on a 1024 × 768 desktop of eight windows (the
// launcher translucent at 0.8 over tremobg, two viewers and a pop-up,
// Halvik, two more): a full frame composed, with and without the copy to a
// real host window (when DISPLAY names an X server); a pointer moving over
// them, which must compose nothing; and what a video frame on the held
// frame buffer costs the desktop.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Compositor.h"
#include "FrameBuffer.h"
#include "HostScreen.h"
#include "WindowManager.h"

namespace {

using namespace Desktop;

class Sink final : public WindowOwner {
public:
    void sendEvent(const DesktopMessage&) override { events++; }
    const std::string& programName() const override { return name; }
    long events = 0;
    std::string name = "BENCH.EX2";
};

struct WindowSpec {
    Rect outer;
    uint32_t flags;
    uint8_t opacity;
};

const std::vector<WindowSpec> EIGHT_WINDOWS = {
    {{128, 128, 260, 282}, 0, 255},             // tremobg
    {{48, 16, 516, 426}, 0, 255},               // viewer
    {{68, 36, 516, 426}, 0, 255},               // second viewer
    {{200, 300, 320, 96}, FRAMELESS, 255},      // its pop-up
    {{200, 64, 116, 90}, 0, 255},               // Halvik
    {{600, 400, 300, 200}, 0, 255},             // more
    {{650, 450, 300, 200}, 0, 179},             // a translucent one
    {{892, 0, 132, 104}, 0, 204},               // the launcher at 0.8
};

// The scene's windows with surfaces in memfds, as clients make them.
class Scene {
public:
    Scene() : compositor(1024, 768), manager(compositor) {
        for (size_t i = 0; i < EIGHT_WINDOWS.size(); i++) {
            const WindowSpec& placed = EIGHT_WINDOWS[i];
            auto window = std::make_unique<Window>(sink, static_cast<uint32_t>(i + 1), placed.outer, placed.flags,
                                                   placed.opacity, "Window " + std::to_string(i + 1));
            Rect client = window->client();
            int fd = memfd_create("bench-surface", MFD_CLOEXEC | MFD_ALLOW_SEALING);
            size_t bytes = static_cast<size_t>(client.width) * client.height * 4;
            if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) std::abort();
            fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK);
            auto* pixels = static_cast<uint32_t*>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
            for (size_t p = 0; p < bytes / 4; p++) pixels[p] = 0xFF000000u | static_cast<uint32_t>(p * 2654435761u);
            munmap(pixels, bytes);
            std::string why;
            window->attach(Surface::map(fd, client.width, client.height, client.width * 4, &why));
            close(fd);
            manager.add(*window);
            manager.show(*window, true);
            windows.push_back(std::move(window));
        }
        compositor.compose(manager.stack(), manager.focused());
    }

    Sink sink;
    Compositor compositor;
    WindowManager manager;
    std::vector<std::unique_ptr<Window>> windows;
};

void BM_FullFrameComposite(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        scene.compositor.invalidateAll();
        Region changed = scene.compositor.compose(scene.manager.stack(), scene.manager.focused());
        benchmark::DoNotOptimize(changed.empty());
    }
}
BENCHMARK(BM_FullFrameComposite)->Unit(benchmark::kMillisecond);

void BM_FullFrameCompositeAndHostCopy(benchmark::State& state) {
    const char* display = getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') {
        state.SkipWithError("no X display (DISPLAY) for the host window");
        return;
    }
    std::string why;
    std::unique_ptr<HostScreen> host = OpenHostWindow(1024, 768, &why);
    if (!host) {
        state.SkipWithError(why.c_str());
        return;
    }
    Scene scene;
    std::vector<HostEvent> events;
    for (auto _ : state) {
        scene.compositor.invalidateAll();
        Region changed = scene.compositor.compose(scene.manager.stack(), scene.manager.focused());
        host->show(scene.compositor.picture(), changed);
        host->takeEvents(&events);
        events.clear();
    }
}
BENCHMARK(BM_FullFrameCompositeAndHostCopy)->Unit(benchmark::kMillisecond);

void BM_PointerMoveOverStillWindows(benchmark::State& state) {
    Scene scene;
    const uint64_t before = scene.compositor.compositions();
    int x = 0;
    for (auto _ : state) {
        scene.manager.pointerMoved(x, 200 + x % 300);
        x = (x + 7) % 1024;
        if (scene.compositor.hasDamage()) scene.compositor.compose(scene.manager.stack(), scene.manager.focused());
    }
    state.counters["compositions"] = static_cast<double>(scene.compositor.compositions() - before);
    state.counters["events_sent"] = static_cast<double>(scene.sink.events);
}
BENCHMARK(BM_PointerMoveOverStillWindows);

// A 352 × 240 picture drawn into the held 16-bit frame buffer, found by
// looking and copied into the desktop's picture.
// The platform takes the session folder once a process; it goes at exit.
char benchSession[] = "/tmp/vorn-bench-session-XXXXXX";

void UseBenchSession() {
    static bool made = false;
    if (made) return;
    if (mkdtemp(benchSession) == nullptr) std::abort();
    setenv("VORN_SESSION", benchSession, 1);
    std::atexit([] { rmdir(benchSession); });
    made = true;
}

void BM_VideoFrameOnTheHeldScreen(benchmark::State& state) {
    UseBenchSession();
    Compositor compositor(1024, 768);
    {
        FrameBuffer frameBuffer;
        std::string why;
        if (!frameBuffer.create(1024, 768, 16, &why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        frameBuffer.load(compositor.pictureImage());
        VornHost::ScreenMapping screen;
        if (!VornHost::mapScreen(&screen, true)) {
            state.SkipWithError("the frame buffer just made cannot be mapped");
            return;
        }
        auto* pixels = reinterpret_cast<uint16_t*>(screen.pixels);
        uint16_t shade = 0;
        for (auto _ : state) {
            shade++;
            for (int y = 264; y < 504; y++)
                for (int x = 336; x < 688; x++) pixels[y * 1024 + x] = static_cast<uint16_t>(shade + x);
            Region changed = frameBuffer.changedSinceLastLook();
            for (const Rect& part : changed.rects()) frameBuffer.show(part, compositor.pictureImage());
        }
        VornHost::unmapScreen(&screen);
    }
}
BENCHMARK(BM_VideoFrameOnTheHeldScreen)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
