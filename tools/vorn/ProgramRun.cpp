#include "ProgramRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "DesktopConnection.h"
#include "Environment.h"
#include "Host.h"
#include "HostSpawn.h"
#include "ScreenWindow.h"
#include "Spawn.h"

namespace {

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

// Waits until the program ends or says that it uses the screen, and opens
// the screen then; then for the program's end, which the screen's closing
// brings about.
int waitForProgram(pid_t program, int notice, ScreenForRuns& screen) {
    if (notice >= 0) {
        int exited = static_cast<int>(syscall(SYS_pidfd_open, program, 0));
        for (;;) {
            pollfd sources[2] = {{notice, POLLIN, 0}, {exited, POLLIN, 0}};
            // Without a pidfd (an old kernel) the program is looked at in turns.
            int ready = poll(sources, 2, exited < 0 ? 100 : -1);
            if (ready > 0 && (sources[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                char byte = 0;
                if (recv(notice, &byte, 1, MSG_DONTWAIT) == 1) screen.programUsesScreen();
                break;
            }
            if (exited >= 0 ? ready > 0 && (sources[1].revents & POLLIN) != 0
                            : waitpid(program, nullptr, WNOHANG | WNOWAIT) == program)
                break;
        }
        if (exited >= 0) close(exited);
        close(notice);
    }
    return waitPassingStops(program, screen.window());
}

}  // namespace

ScreenForRuns::ScreenForRuns(const std::string& command, ScreenChoice choice,
                             const std::vector<std::string>& environment)
    : command(command), choice(choice), environment(environment) {
    if (choice == ScreenChoice::ALWAYS) open();
    decided = choice != ScreenChoice::AUTOMATIC;
}

ScreenForRuns::~ScreenForRuns() {
    if (screen <= 0) return;
    kill(screen, SIGTERM);
    waitpid(screen, nullptr, 0);
}

void ScreenForRuns::programUsesScreen() {
    if (decided) return;
    decided = true;
    if (!screenIsRunning() && !VornHost::desktopRuns() &&
        displayOpens(command, "the program draws on the session's screen, which `vorn shot FILE.png` saves"))
        open();
}

void ScreenForRuns::open() {
    if (!screenIsRunning()) screen = startScreen(environment);
    opened = screen > 0;
}

int runProgram(VornHost::ProgramLaunch launch, ScreenForRuns& screen) {
    if (stopReceived() != 0) return 128 + stopReceived();
    int ends[2] = {-1, -1};
    if (screen.wantsNotice() && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
        // The program's end stays open across its exec; ours does not.
        fcntl(ends[1], F_SETFD, 0);
        launch.environment.push_back(std::string(VornHost::SCREEN_NOTICE_VARIABLE) + "=" + std::to_string(ends[1]));
    }
    pid_t program = spawnProgram(launch.hostPath, launch.arguments, launch.environment);
    if (ends[1] >= 0) close(ends[1]);
    if (program < 0) {
        if (ends[0] >= 0) close(ends[0]);
        return 1;
    }
    passStopsTo(program);
    int exitCode = waitForProgram(program, ends[0], screen);
    passStopsTo(0);
    return exitCode;
}
