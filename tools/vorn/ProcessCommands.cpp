// vorn run and vorn ps.
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "Commands.h"
#include "Environment.h"
#include "Host.h"
#include "HostFile.h"
#include "Services.h"

namespace {

// A program that draws on the frame buffer carries the screen's constructor.
bool drawsOnScreen(const std::string& hostPath) {
    static const char SCREEN_SYMBOL[] = "_ZN7VornAPI6ScreenC";
    HostIo::RegularFile file;
    std::string reason;
    if (!file.Open(hostPath, HostIo::Links::Follow, &reason) || file.Size() == 0) return false;
    size_t size = static_cast<size_t>(file.Size());
    void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.Descriptor(), 0);
    if (data == MAP_FAILED) return false;
    bool found = memmem(data, size, SCREEN_SYMBOL, sizeof(SCREEN_SYMBOL) - 1) != nullptr;
    munmap(data, size);
    return found;
}

bool displayExists() {
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && x11[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
}

bool screenIsRunning() { return VornAPI::Message::lookupMainThread(SCREEN_NAME) != VornAPI::Message::NOT_RUNNING; }

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Children get the default handling of the signals this process ignores.
pid_t spawn(const std::string& path, std::vector<std::string> arguments, std::vector<std::string> environment) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv = pointersTo(arguments);
    std::vector<char*> envp = pointersTo(environment);
    pid_t pid = -1;
    int error = posix_spawn(&pid, path.c_str(), nullptr, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        std::fprintf(stderr, "vorn run: cannot start %s: %s\n", path.c_str(), std::strerror(error));
        return -1;
    }
    return pid;
}

// A screen of our own, once it has joined the session; -1 when it could not
// start (no window, say), which the program can do without.
pid_t startScreen(const std::vector<std::string>& environment) {
    pid_t screen = spawn(toolPath(), {"vorn", "screen"}, environment);
    if (screen < 0) return -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (VornAPI::Message::lookupMainThread(SCREEN_NAME) == static_cast<uint32_t>(screen)) return screen;
        if (waitpid(screen, nullptr, WNOHANG) == screen) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(screen, SIGTERM);
    waitpid(screen, nullptr, 0);
    return -1;
}

int exitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

}  // namespace

int runCommand(const CommandLine& line) {
    enum class ScreenChoice { AUTOMATIC, ALWAYS, NEVER } choice = ScreenChoice::AUTOMATIC;
    for (const std::string& option : line.options)
        choice = option == "--screen" ? ScreenChoice::ALWAYS : ScreenChoice::NEVER;
    if (line.operands.empty()) return usageError("run", "give the program's path on the system's disk");
    if (!setUpRoot() || !setUpSession()) return 1;
    const Words& command = line.operands;
    VornHost::ProgramLaunch launch;
    if (!VornHost::prepareLaunch(command, &launch)) {
        std::fprintf(stderr, "vorn run: %s is not a program under %s\n", command[0].c_str(),
                     VornHost::rootDirectory().c_str());
        return 1;
    }
    bool wantScreen = choice == ScreenChoice::ALWAYS ||
                      (choice == ScreenChoice::AUTOMATIC && displayExists() && drawsOnScreen(launch.hostPath));
    pid_t screen = wantScreen && !screenIsRunning() ? startScreen(launch.environment) : -1;

    // Ctrl-C reaches the program; this process stays to report and clean up.
    signal(SIGINT, SIG_IGN);
    pid_t program = spawn(launch.hostPath, launch.arguments, launch.environment);
    int status = 0;
    if (program > 0) {
        while (waitpid(program, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (screen > 0) {
        kill(screen, SIGTERM);
        waitpid(screen, nullptr, 0);
    }
    return program > 0 ? exitCodeOf(status) : 1;
}

int psCommand(const CommandLine& line) {
    const Words& words = line.operands;
    if (!words.empty()) return usageError("ps", "takes no arguments");
    if (!setUpSession()) return 1;
    std::printf("%7s  %s\n", "TID", "NAME");
    for (const VornHost::ProcessEntry& entry : VornHost::runningProcesses())
        std::printf("%7u  %s\n", entry.tid, entry.name.c_str());
    return 0;
}
