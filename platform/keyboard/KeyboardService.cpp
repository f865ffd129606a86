// vorn keyboard: the session's keyboard server (see KeyboardService.h).
#include "KeyboardService.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>

#include "Host.h"

namespace {

using Clock = std::chrono::steady_clock;

// Nothing to serve for this long, and no program registered: time to go.
const auto IDLE_LIMIT = std::chrono::seconds(3);
// See KeyboardServer: a separate process can afford to wait.
const int PATIENCE_MS = 5000;

// Only another run of this very command may have keys sent in its name.
bool isVornCommand(uint32_t sender) {
    struct stat self;
    struct stat other;
    return stat("/proc/self/exe", &self) == 0 && stat(("/proc/" + std::to_string(sender) + "/exe").c_str(), &other) == 0 &&
           self.st_dev == other.st_dev && self.st_ino == other.st_ino;
}

// Until the session is idle or gone.
void serveUntilIdle() {
    KeyboardServer server(PATIENCE_MS);
    Clock::time_point lastRequest = Clock::now();
    for (;;) {
        MessageInfo request;
        int received = VornHost::receiveMessage(&request, 500);
        if (received < 0) return;
        if (received == 0) {
            if (server.answer(request)) lastRequest = Clock::now();
            continue;
        }
        struct stat session;
        if (stat(VornHost::sessionDirectory().c_str(), &session) != 0) return;
        if (Clock::now() - lastRequest > IDLE_LIMIT && VornHost::keyboardRegistrations().empty()) return;
    }
}

}  // namespace

bool KeyboardServer::answer(const MessageInfo& request) {
    if (request.header != MSG_SEND_KEY) return false;
    MessageInfo answer;
    if (isVornCommand(request.sender)) {
        int reached = deliver(request.arg1, (request.arg2 & 1) != 0);
        VornAPI::Message::create(&answer, MSG_KEY_SENT, static_cast<uint32_t>(reached), 0, 0, nullptr);
    } else {
        VornAPI::Message::create(&answer, MSG_KEY_REFUSED, 0, 0, 0, nullptr);
    }
    VornHost::sendMessage(request.sender, answer, patienceMs);
    return true;
}

// A busy program is waited for; one that stopped reading loses keys
// rather than holding up everyone else's.
int KeyboardServer::deliver(uint32_t code, bool pressed) {
    MessageInfo key;
    VornAPI::Message::create(&key, MSG_KEYBOARD_EVENT, code, pressed ? 1u : 0u, 0, nullptr);
    std::set<uint32_t> stillStalled;
    int reached = 0;
    for (uint32_t program : VornHost::keyboardRegistrations()) {
        bool wasStalled = stalled.count(program) != 0;
        if (VornHost::sendMessage(program, key, wasStalled ? 0 : patienceMs) == 0) {
            reached++;
        } else {
            stillStalled.insert(program);
        }
    }
    stalled = stillStalled;
    return reached;
}

int serveKeyboard() {
    // The role before the registry entry: whoever finds the service by name
    // finds the keyboard server.
    if (!VornHost::claimKeyboardServer()) {
        std::fprintf(stderr, "vorn keyboard: a keyboard server already runs in this session (process %u)\n",
                     VornHost::keyboardServerTid());
        return 1;
    }
    if (!VornHost::joinSession(KEYBOARD_SERVICE_NAME)) {
        std::fprintf(stderr, "vorn keyboard: cannot join the session\n");
        return 1;
    }
    serveUntilIdle();
    return 0;
}
