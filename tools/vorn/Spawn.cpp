/*
 * Starts a child program and waits for it while SIGINT, SIGTERM and SIGHUP are handed on to it.
 * The handler and the waiting code share the last stop and the pid to signal. With the handlers
 * installed before the start, an early stop is kept and sent once the wait names the child.
 */
#include "Spawn.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

#include <cstdio>

#include "HostSpawn.h"

namespace {

const int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t stopSignal = 0;
volatile pid_t stoppedChild = 0;

void passOnStop(int signalNumber) {
    stopSignal = signalNumber;
    if (stoppedChild > 0) kill(stoppedChild, signalNumber);
}

}  // namespace

pid_t spawnProgram(const std::string& path, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment) {
    HostIo::SpawnOptions options;
    options.defaultSignals.assign(std::begin(STOP_SIGNALS), std::end(STOP_SIGNALS));
    options.parentDeathSignal = SIGTERM;
    options.environment = &environment;
    HostIo::Result<pid_t> started = HostIo::Spawn(path, arguments, options);
    if (!started) {
        std::fprintf(stderr, "vorn: %s\n", started.Failure().Message().c_str());
        return -1;
    }
    return started.Value();
}

void passStopsToChild() {
    // The flags stay zero, so without SA_RESTART a stop interrupts waitpid with EINTR and the loop
    // in waitPassingStops goes round again.
    struct sigaction action {};
    action.sa_handler = passOnStop;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : STOP_SIGNALS) sigaction(signalNumber, &action, nullptr);
}

void passStopsTo(pid_t child) {
    stoppedChild = child;
    // The pid is stored before stopSignal is read: a stop between the two may be sent twice, but
    // none is lost.
    if (child > 0 && stopSignal != 0) kill(child, stopSignal);
}

int waitPassingStops(pid_t child, pid_t* companion) {
    passStopsTo(child);
    while (companion != nullptr && *companion > 0) {
        int status = 0;
        pid_t ended = waitpid(-1, &status, 0);
        if (ended < 0 && errno == EINTR) continue;
        if (ended < 0) break;
        if (ended == *companion) {
            *companion = -1;
            kill(child, SIGTERM);
        } else if (ended == child) {
            // Once reaped, the pid may pass to another process, so the handler must not signal it.
            stoppedChild = 0;
            return HostIo::ExitCodeOf(status);
        }
    }
    int exitCode = HostIo::WaitForExit(child);
    stoppedChild = 0;
    return exitCode;
}

int stopReceived() { return stopSignal; }
