// vorn view FILE...: the thread viewer with a person's own thread files as
// its tabs 2, 3, ... The installed viewer runs with the files laid over its
// bundle, whose own threads are hidden, so the install tree is never touched.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Bzip2.h"
#include "Commands.h"
#include "DesktopConnection.h"
#include "Environment.h"
#include "Host.h"
#include "OwnFiles.h"
#include "ProgramRun.h"
#include "Services.h"
#include "Spawn.h"
#include "ThreadFile.h"
#include "ThreadFiles.h"

namespace fs = std::filesystem;

namespace {

// Every file as the viewer's thread text, or every problem of every file.
bool readThreads(const Words& paths, std::vector<ThreadFile>* threads) {
    // Problems are gathered instead of ending at the first, so one run reports them all. When
    // there are none, threads holds one entry per path in the same order, which viewCommand needs
    // to pair words[k] with threads[k].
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
    // The size test comes first, so the indexing and the compare stay in range. Case matters:
    // 02.DT2 passes, 2.DT2 and 02.dt2 do not.
    return name.size() == 6 && std::isdigit(static_cast<unsigned char>(name[0])) &&
           std::isdigit(static_cast<unsigned char>(name[1])) && name.compare(2, 4, ".DT2") == 0;
}

// The bundle's own files but its program and its threads, then ours as
// 02.DT2, 03.DT2, ...
bool layOutBundle(const fs::path& installBundle, OwnFiles& files, const std::vector<ThreadFile>& threads) {
    if (!files.hide(VIEWER_BUNDLE)) return false;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(installBundle, error)) {
        std::string name = entry.path().filename().string();
        // Leaving out the bundle's threads keeps, say, its 05.DT2 from showing up beside a single
        // file given by the user.
        if (!entry.is_regular_file() || isThreadFileName(name) || name == VIEWER_PROGRAM) continue;
        if (!files.bring(std::string(VIEWER_BUNDLE) + "/" + name, entry.path())) return false;
    }
    // A folder that cannot be opened gives an end iterator, so the loop runs zero times and the
    // failure shows only here.
    if (error) {
        std::fprintf(stderr, "vorn view: cannot list %s: %s\n", installBundle.c_str(), error.message().c_str());
        return false;
    }
    for (size_t k = 0; k < threads.size(); k++) {
        char path[64];
        // The number is the same sum that viewCommand prints as the tab, so the two must change
        // together.
        FormatThreadPath(path, sizeof path, VIEWER_BUNDLE, FIRST_THREAD_FILE + static_cast<int>(k));
        // A file that came packed is written with the bytes it has; for the other kinds the
        // compressed cp932 text replaces this copy.
        std::string packed = threads[k].packed;
        if (threads[k].kind != ThreadFileKind::PACKED && !HostIo::Bzip2Compress(threads[k].cp932, &packed)) {
            std::fprintf(stderr, "vorn view: out of memory while packing a thread\n");
            return false;
        }
        if (!files.write(path, packed)) return false;
    }
    return true;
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
    // The files are read before the root and the session are set up, so a bad one ends the command
    // with nothing laid out.
    if (!readThreads(words, &threads)) return 1;
    if (!setUpRoot() || !setUpSession()) return 1;
    fs::path installBundle = VornHost::resolveInstalledPath(VIEWER_BUNDLE);
    std::string viewer = std::string(VIEWER_BUNDLE) + "/" + VIEWER_PROGRAM;
    VornHost::ProgramLaunch launch;
    if (!VornHost::prepareLaunch(std::vector<std::string>{viewer}, &launch)) {
        std::fprintf(stderr, "vorn view: no viewer at %s under %s; build it first\n", viewer.c_str(),
                     VornHost::rootDirectory().c_str());
        return 1;
    }

    // The viewer ends first; this process stays to remove the files.
    passStopsToChild();
    // With the handlers in place, a stop during the laying out is only recorded, and control still
    // reaches the end of this object's scope.
    OwnFiles files("vorn view");
    if (!files.create() || !layOutBundle(installBundle, files, threads)) return 1;
    // The environment was prepared before these files existed, so they are entered into it here,
    // ahead of the start.
    files.setIn(&launch.environment);
    for (size_t k = 0; k < threads.size(); k++)
        std::printf("tab %d: %s (%s)\n", FIRST_THREAD_FILE + static_cast<int>(k), words[k].c_str(),
                    ThreadFileKindName(threads[k].kind));
    const char* backend = getenv("VORN_GUI");
    // With neither a display nor the desktop there, the run counts as offscreen whatever VORN_GUI
    // says.
    bool offscreen = (backend != nullptr && std::string(backend) == "headless") ||
                     (!displayExists() && !VornHost::desktopRuns());
    if (offscreen && getenv("VORN_GUI_SHOT") == nullptr)
        std::printf("no window: the viewer runs offscreen and ends at once; set VORN_GUI_SHOT=FILE.png to keep "
                    "its picture\n");
    // When stdout is a pipe or a file, unflushed lines would come out after the viewer's own
    // output.
    std::fflush(stdout);
    ScreenForRuns noScreen("vorn view", ScreenChoice::NEVER, launch.environment);
    int exitCode = runProgram(launch, noScreen);
    // A viewer that closes normally on a stop returns 0, which would hide the stop, so 128 plus
    // the signal is returned: 130 for SIGINT (2), 143 for SIGTERM (15). A nonzero exit code is
    // passed on unchanged.
    return stopReceived() != 0 && exitCode == 0 ? 128 + stopReceived() : exitCode;
}
