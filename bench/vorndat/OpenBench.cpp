// Opening a big thread, as a person does: the viewer, headless, started on a
// root of its own whose 02.DT2 holds a sample thread of 1,000, 10,000 and
// 100,000 posts. Prints the whole run's time and peak memory, in all and
// per post; the best of a few runs.
//
// usage: vorndat_open_bench [ROOT]   (ROOT: the build's root, by default the
//        one this benchmark was built with)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Bzip2.h"
#include "SampleThread.h"
#include "TemporaryFolder.h"

namespace fs = std::filesystem;

namespace {

const char BUNDLE[] = "APPS/VORNFRMS/VORNDAT.APP";
const int RUNS = 3;

const char USAGE[] = "usage: vorndat_open_bench [ROOT]   (ROOT: the build's root, by default %s)\n";

struct Run {
    bool succeeded;
    double seconds;
    long peakKiB;
};

bool Pack(const std::string& text, const fs::path& path) {
    std::string packed;
    if (!HostIo::Bzip2Compress(text, &packed)) return false;
    std::ofstream(path, std::ios::binary) << packed;
    return true;
}

// One headless run of the viewer of `root`; its wall time and peak memory.
// A failed run is reported here.
Run RunViewer(const fs::path& root) {
    std::string viewer = (root / BUNDLE / "VORNDAT.EX2").string();
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        setenv("VORN_ROOT", root.c_str(), 1);
        setenv("VORN_GUI", "headless", 1);
        setenv("VORN_SESSION", (root / "session").c_str(), 1);
        execl(viewer.c_str(), viewer.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "vorndat_open_bench: the viewer %s failed (wait status %d)\n", viewer.c_str(), status);
        return {false, 0, 0};
    }
    return {true, seconds, usage.ru_maxrss};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::printf(USAGE, VORN_BUILD_ROOT);
        return 0;
    }
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, USAGE, VORN_BUILD_ROOT);
        return 2;
    }
    fs::path installed = fs::path(argc > 1 ? argv[1] : VORN_BUILD_ROOT) / BUNDLE;
    for (const char* file : {"VORNDAT.EX2", "VORNLOGO.BM2"}) {
        std::error_code missing;
        if (!fs::is_regular_file(installed / file, missing)) {
            std::fprintf(stderr, "vorndat_open_bench: %s not found: give the build's root (built with the viewer)\n",
                         (installed / file).c_str());
            return 1;
        }
    }
    const TemporaryFolder folder("vorndat-open-bench");
    const fs::path& root = folder.path();
    fs::create_directories(root / BUNDLE);
    std::ofstream(root / VORN_ROOT_MARKER);
    for (const char* file : {"VORNDAT.EX2", "VORNLOGO.BM2"}) fs::copy_file(installed / file, root / BUNDLE / file);

    std::printf("%8s %10s %10s %12s %12s\n", "posts", "seconds", "peak MB", "us/post", "KB/post");
    for (int posts : {1000, 10000, 100000}) {
        if (!Pack(SampleThreadText(posts), root / BUNDLE / "02.DT2")) return 1;
        Run best{true, 1e9, 0};
        for (int k = 0; k < RUNS; k++) {
            Run run = RunViewer(root);
            if (!run.succeeded) return 1;
            best.seconds = std::min(best.seconds, run.seconds);
            best.peakKiB = std::max(best.peakKiB, run.peakKiB);
        }
        double bytes = static_cast<double>(best.peakKiB) * 1024;
        std::printf("%8d %10.3f %10.1f %12.2f %12.2f\n", posts, best.seconds, bytes / 1e6, best.seconds * 1e6 / posts,
                    bytes / 1e3 / posts);
        std::fflush(stdout);
    }
    return 0;
}
