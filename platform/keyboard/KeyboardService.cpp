// vorn keyboard: the session's keyboard server (see KeyboardService.h).
#include "KeyboardService.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Host.h"

namespace {

using Clock = std::chrono::steady_clock;

// Nothing to serve for this long, and no program registered: time to go.
const auto IDLE_LIMIT = std::chrono::seconds(3);
// See KeyboardServer: a separate process can afford to wait.
const int PATIENCE_MS = 5000;

const char DELETED_SUFFIX[] = " (deleted)";

// The file a process runs, as the kernel names it; a file replaced since the
// process started (a rebuild) keeps its name, without the kernel's mark.
std::string executableOf(const std::string& process) {
    char path[4096];
    ssize_t n = readlink(("/proc/" + process + "/exe").c_str(), path, sizeof(path) - 1);
    if (n <= 0) return "";
    std::string name(path, static_cast<size_t>(n));
    if (name.size() > sizeof(DELETED_SUFFIX) - 1 && name.ends_with(DELETED_SUFFIX))
        name.resize(name.size() - (sizeof(DELETED_SUFFIX) - 1));
    return name;
}

// Only another run of this very command, the file at our executable's path
// (rebuilt or not), may have keys sent in its name.
bool isVornCommand(uint32_t sender) {
    std::string own = executableOf("self");
    return !own.empty() && executableOf(std::to_string(sender)) == own;
}

// A rebuilt vorn is the one to serve keys: this older one makes way.
bool executableReplaced() {
    struct stat running;
    struct stat installed;
    std::string path = executableOf("self");
    return stat("/proc/self/exe", &running) == 0 &&
           (stat(path.c_str(), &installed) != 0 || running.st_dev != installed.st_dev || running.st_ino != installed.st_ino);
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
        if (VornHost::sessionGone() || executableReplaced()) return;
        if (Clock::now() - lastRequest > IDLE_LIMIT && VornHost::keyboardRegistrations().empty()) return;
    }
}

}  // namespace

bool KeyboardServer::answer(const MessageInfo& request) {
    if (request.header != MSG_SEND_KEY) return false;
    MessageInfo answer;
    if (isVornCommand(request.sender)) {
        int registered = 0;
        int reached = deliver(request.arg1, (request.arg2 & 1) != 0, request.arg3, &registered);
        VornAPI::Message::create(&answer, MSG_KEY_SENT, static_cast<uint32_t>(reached),
                                 static_cast<uint32_t>(registered), 0, nullptr);
    } else {
        VornAPI::Message::create(&answer, MSG_KEY_REFUSED, 0, 0, 0, nullptr);
    }
    VornHost::sendMessage(request.sender, answer, patienceMs);
    return true;
}

// A busy program is waited for; one that stopped reading loses keys
// rather than holding up everyone else's.
int KeyboardServer::deliver(uint32_t code, bool pressed, uint32_t request, int* registered) {
    MessageInfo key;
    VornAPI::Message::create(&key, MSG_KEYBOARD_EVENT, code, pressed ? 1u : 0u, request, nullptr);
    std::set<uint32_t> stillStalled;
    int reached = 0;
    std::vector<uint32_t> programs = VornHost::keyboardRegistrations();
    if (registered != nullptr) *registered = static_cast<int>(programs.size());
    for (uint32_t program : programs) {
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
