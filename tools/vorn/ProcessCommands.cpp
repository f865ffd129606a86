// vorn run and vorn ps.
#include <signal.h>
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
#include "DesktopConnection.h"
#include "Environment.h"
#include "Host.h"
#include "ScreenWindow.h"
#include "Spawn.h"
#include "HostFile.h"
#include "Services.h"

namespace {

// A program that draws on the frame buffer carries the screen's constructor.
bool drawsOnScreen(const std::string& hostPath) {
    static const char SCREEN_SYMBOL[] = "_ZN7VornAPI6ScreenC";
    HostIo::RegularFile file;
    if (!file.Open(hostPath, HostIo::Links::Follow) || file.Size() == 0) return false;
    size_t size = static_cast<size_t>(file.Size());
    void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.Descriptor(), 0);
    if (data == MAP_FAILED) return false;
    bool found = memmem(data, size, SCREEN_SYMBOL, sizeof(SCREEN_SYMBOL) - 1) != nullptr;
    munmap(data, size);
    return found;
}

bool screenIsRunning() { return VornAPI::Message::lookupMainThread(SCREEN_NAME) != VornAPI::Message::NOT_RUNNING; }

// A screen of our own, once it has joined the session; -1 when it could not
// start (no window, say), which the program can do without.
pid_t startScreen(const std::vector<std::string>& environment) {
    pid_t screen = spawnProgram(VornHost::executablePath(), {"vorn", "screen"}, environment);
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

}  // namespace

int runCommand(const CommandLine& line) {
    enum class ScreenChoice { AUTOMATIC, ALWAYS, NEVER } choice = ScreenChoice::AUTOMATIC;
    for (const std::string& option : line.options)
        choice = option == "--screen" ? ScreenChoice::ALWAYS : ScreenChoice::NEVER;
    if (line.operands.empty()) return usageError("run", "give the program's path on the system's disk");
    if (!setUpRoot() || !setUpSession()) return 1;
    // What a killed run left (its program's entry, blocks and endpoint)
    // goes now.
    VornHost::runningProcesses();
    // Ctrl-C, SIGTERM and SIGHUP reach the program; this process stays to
    // report and clean up.
    passStopsToChild();
    const Words& command = line.operands;
    VornHost::ProgramLaunch launch;
    std::string failure;
    if (!VornHost::prepareLaunch(command, &launch, &failure)) {
        std::fprintf(stderr, "vorn run: %s is not a program under %s (%s)\n", command[0].c_str(),
                     VornHost::rootDirectory().c_str(), failure.c_str());
        return 1;
    }
    // A desktop shows the frame buffer itself.
    bool wantScreen = choice == ScreenChoice::ALWAYS ||
                      (choice == ScreenChoice::AUTOMATIC && displayExists() && !VornHost::desktopRuns() &&
                       drawsOnScreen(launch.hostPath));
    pid_t screen = wantScreen && !screenIsRunning() ? startScreen(launch.environment) : -1;

    pid_t program = spawnProgram(launch.hostPath, launch.arguments, launch.environment);
    // A show with nothing to show it on ends with the screen it was given.
    int exitCode = program > 0 ? waitPassingStops(program, &screen) : 1;
    if (screen > 0) {
        kill(screen, SIGTERM);
        waitpid(screen, nullptr, 0);
    }
    return exitCode;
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
