// vorn view FILE...: the thread viewer with a person's own thread files as
// its tabs 2, 3, ... The viewer runs from a private root of its own, a copy
// of its bundle with those files as its threads, so the install tree is
// never touched; the copy is removed when the viewer ends or is stopped.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Bzip2.h"
#include "Commands.h"
#include "DesktopConnection.h"
#include "Environment.h"
#include "Host.h"
#include "Services.h"
#include "Spawn.h"
#include "ThreadFile.h"
#include "ThreadFiles.h"

namespace fs = std::filesystem;

namespace {

// Every file as the viewer's thread text, or every problem of every file.
bool readThreads(const Words& paths, std::vector<ThreadFile>* threads) {
    std::vector<std::string> problems;
    for (const std::string& path : paths) {
        ThreadFile file;
        if (!ReadThreadFile(path, ThreadFileUse::FOR_VIEWER, &file, &problems)) continue;
        if (!HasPostLine(file.cp932)) {
            problems.push_back(path + ": no line of a thread (name<>mail<>date<>body<>title) in this " +
                               ThreadFileKindName(file.kind));
            continue;
        }
        threads->push_back(std::move(file));
    }
    for (const std::string& problem : problems) std::fprintf(stderr, "vorn view: %s\n", problem.c_str());
    return problems.empty();
}

bool isThreadFileName(const std::string& name) {
    return name.size() == 6 && std::isdigit(static_cast<unsigned char>(name[0])) &&
           std::isdigit(static_cast<unsigned char>(name[1])) && name.compare(2, 4, ".DT2") == 0;
}

bool writeFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    return !out.fail();
}

// The bundle without its threads, then ours as 02.DT2, 03.DT2, ...
bool layOutBundle(const fs::path& installBundle, const fs::path& bundle, const std::vector<ThreadFile>& threads) {
    std::error_code error;
    fs::create_directories(bundle, error);
    if (error) {
        std::fprintf(stderr, "vorn view: cannot make %s: %s\n", bundle.c_str(), error.message().c_str());
        return false;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(installBundle, error)) {
        std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || isThreadFileName(name)) continue;
        if (!fs::copy_file(entry.path(), bundle / name, error)) {
            std::fprintf(stderr, "vorn view: cannot copy %s: %s\n", entry.path().c_str(), error.message().c_str());
            return false;
        }
    }
    if (error) {
        std::fprintf(stderr, "vorn view: cannot list %s: %s\n", installBundle.c_str(), error.message().c_str());
        return false;
    }
    for (size_t k = 0; k < threads.size(); k++) {
        char path[4096];
        FormatThreadPath(path, sizeof path, bundle.c_str(), FIRST_THREAD_FILE + static_cast<int>(k));
        std::string packed = threads[k].packed;
        if (threads[k].kind != ThreadFileKind::PACKED && !HostIo::Bzip2Compress(threads[k].cp932, &packed)) {
            std::fprintf(stderr, "vorn view: out of memory while packing a thread\n");
            return false;
        }
        if (!writeFile(path, packed)) {
            std::fprintf(stderr, "vorn view: cannot write %s\n", path);
            return false;
        }
    }
    return true;
}

fs::path makePrivateRoot() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/vorn-view-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "vorn view: cannot make a folder in %s: set TMPDIR to a writable folder\n",
                     fs::path(pattern).parent_path().c_str());
        return fs::path();
    }
    writeFile(fs::path(pattern) / VornHost::ROOT_MARKER, "");
    return pattern;
}

// The viewer of the private root, in this session, with our environment.
int runViewer(const fs::path& root) {
    std::string viewer = std::string(VIEWER_BUNDLE) + "/" + VIEWER_PROGRAM;
    VornHost::ProgramLaunch launch;
    if (!VornHost::prepareLaunch(std::vector<std::string>{viewer}, &launch)) {
        std::fprintf(stderr, "vorn view: no viewer at %s under %s; build it first\n", viewer.c_str(),
                     VornHost::rootDirectory().c_str());
        return 1;
    }
    launch.hostPath = root.string() + viewer;
    launch.arguments[0] = launch.hostPath;
    for (std::string& entry : launch.environment) {
        if (entry.rfind("VORN_ROOT=", 0) == 0) entry = "VORN_ROOT=" + root.string();
    }
    pid_t pid = spawnProgram(launch.hostPath, launch.arguments, launch.environment);
    if (pid < 0) return 1;
    return waitPassingStops(pid);
}

}  // namespace

int viewCommand(const CommandLine& line) {
    const Words& words = line.operands;
    if (words.empty()) return usageError("view", "give one thread file or more");
    if (words.size() > static_cast<size_t>(THREAD_FILE_COUNT)) {
        std::fprintf(stderr, "vorn view: %zu files given; the viewer has tabs for at most %d\n", words.size(),
                     THREAD_FILE_COUNT);
        return 1;
    }
    std::vector<ThreadFile> threads;
    if (!readThreads(words, &threads)) return 1;
    if (!setUpRoot() || !setUpSession()) return 1;
    fs::path installBundle = VornHost::resolvePath(VIEWER_BUNDLE);

    // The viewer ends first; this process stays to remove the private root.
    passStopsToChild();
    fs::path root = makePrivateRoot();
    if (root.empty()) return 1;
    int exitCode = 1;
    if (layOutBundle(installBundle, root.string() + VIEWER_BUNDLE, threads) && stopReceived() == 0) {
        for (size_t k = 0; k < threads.size(); k++)
            std::printf("tab %d: %s (%s)\n", FIRST_THREAD_FILE + static_cast<int>(k), words[k].c_str(),
                        ThreadFileKindName(threads[k].kind));
        const char* backend = getenv("VORN_GUI");
        bool offscreen = (backend != nullptr && std::string(backend) == "headless") ||
                         (!displayExists() && !VornHost::desktopRuns());
        if (offscreen && getenv("VORN_GUI_SHOT") == nullptr)
            std::printf("no window: the viewer runs offscreen and ends at once; set VORN_GUI_SHOT=FILE.png to keep "
                        "its picture\n");
        std::fflush(stdout);
        exitCode = runViewer(root);
    }
    std::error_code error;
    fs::remove_all(root, error);
    if (error) std::fprintf(stderr, "vorn view: cannot remove %s: %s\n", root.c_str(), error.message().c_str());
    return stopReceived() != 0 && exitCode == 0 ? 128 + stopReceived() : exitCode;
}
