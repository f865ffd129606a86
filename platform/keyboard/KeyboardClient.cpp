// Asking the session's keyboard service to send a key, and starting it.
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Host.h"
#include "HostSpawn.h"
#include "KeyboardService.h"

namespace {

using Clock = std::chrono::steady_clock;

// Generous: on a loaded machine a start or an answer can take seconds.
const auto START_LIMIT = std::chrono::seconds(30);
const auto ANSWER_LIMIT = std::chrono::seconds(60);
// A service may end just as it is asked; a new one is started that often.
const int ATTEMPTS = 5;

// The holder of the role, once it has joined the session: the desktop, or
// a `vorn keyboard`.
bool findService(VornHost::ProcessIdentity* service) {
    const uint32_t holder = VornHost::keyboardServerTid();
    if (holder == VornAPI::Message::NOT_RUNNING) return false;
    for (const VornHost::ProcessEntry& entry : VornHost::runningProcesses()) {
        if (entry.tid == holder) {
            *service = VornHost::ProcessIdentity{static_cast<pid_t>(entry.tid), entry.startTime};
            return true;
        }
    }
    return false;
}

// `vorn keyboard` in a session of its own with no terminal, so that neither
// Ctrl-C nor whoever reads this command's output waits on it.
pid_t spawnService(const char* who) {
    std::string path = VornHost::executablePath();
    // Detached: no one has to wait for it, so it never lingers as a child.
    HostIo::SpawnOptions options;
    options.detached = true;
    options.ownSession = true;
    options.quiet = true;
    HostIo::Result<pid_t> started = HostIo::Spawn(path, {"vorn", "keyboard"}, options);
    if (!started) {
        std::fprintf(stderr, "%s: the keyboard server: %s\n", who, started.Failure().Message().c_str());
        return -1;
    }
    return started.Value();
}

// The running service, or a new one once it is registered. A new one that
// ends at once has lost the race to another; that one is found next time.
bool findOrStartService(VornHost::ProcessIdentity* service, const char* who) {
    if (findService(service)) return true;
    pid_t started = spawnService(who);
    if (started < 0) return false;
    Clock::time_point deadline = Clock::now() + START_LIMIT;
    while (!findService(service)) {
        if (VornHost::processGone(started)) return findService(service);
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

enum class Outcome { SENT, REFUSED, GONE, SILENT };

Outcome ask(const VornHost::ProcessIdentity& service, uint32_t code, bool pressed, uint32_t serial, int* reached,
            int* registered) {
    const uint32_t tid = static_cast<uint32_t>(service.pid);
    MessageInfo request;
    VornAPI::Message::create(&request, MSG_SEND_KEY, code, pressed ? 1u : 0u, serial, nullptr);
    if (VornHost::sendMessage(tid, request, 5000) != 0) return Outcome::GONE;
    Clock::time_point deadline = Clock::now() + ANSWER_LIMIT;
    while (Clock::now() < deadline) {
        MessageInfo answer;
        if (VornHost::receiveMessage(&answer, 50) == 0) {
            if (answer.sender != tid) continue;
            if (answer.header == MSG_KEY_REFUSED) return Outcome::REFUSED;
            if (answer.header == MSG_KEY_SENT) {
                *reached = static_cast<int>(answer.arg1);
                *registered = static_cast<int>(answer.arg2);
                return Outcome::SENT;
            }
        } else if (!VornHost::isRunning(service)) {
            // It ended before it read the request, so no key went out.
            return Outcome::GONE;
        }
    }
    return Outcome::SILENT;
}

// A request's number, not 0, so that a server that asks again after one
// died half way does not deliver the key twice.
uint32_t newRequestNumber() {
    uint32_t number = 0;
    while (number == 0) {
        if (getrandom(&number, sizeof(number), 0) != static_cast<ssize_t>(sizeof(number))) number = 0;
    }
    return number;
}

bool sessionGone(const char* who) {
    if (!VornHost::sessionGone()) return false;
    std::fprintf(stderr, "%s: the session folder %s has gone (removed?); no key can be sent in it\n", who,
                 VornHost::sessionDirectory().c_str());
    return true;
}

}  // namespace

int sendKeyThroughService(uint32_t code, bool pressed, const char* who, int* registered) {
    const uint32_t serial = newRequestNumber();
    for (int attempt = 0; attempt < ATTEMPTS; attempt++) {
        if (sessionGone(who)) return -1;
        VornHost::ProcessIdentity service;
        if (!findOrStartService(&service, who)) continue;
        int reached = 0;
        int listening = 0;
        switch (ask(service, code, pressed, serial, &reached, &listening)) {
            case Outcome::SENT:
                if (registered != nullptr) *registered = listening;
                return reached;
            case Outcome::GONE: break;
            case Outcome::REFUSED:
                std::fprintf(stderr, "%s: the keyboard server (process %d) takes keys only from its own vorn executable; "
                                     "use that one\n", who, service.pid);
                return -1;
            case Outcome::SILENT:
                std::fprintf(stderr, "%s: the keyboard server (process %d) did not answer\n", who, service.pid);
                return -1;
        }
    }
    std::fprintf(stderr, "%s: the keyboard server could not be started; see 'vorn keyboard'\n", who);
    return -1;
}
