// vorn key NAME...: each key pressed and released, sent as the keyboard
// server. A running screen holds that role and is asked to send them;
// otherwise this command takes the role for as long as it sends.
#include <chrono>
#include <cstdio>
#include <thread>

#include "Commands.h"
#include "Environment.h"
#include "KeyNames.h"
#include "KeyRequests.h"
#include "Services.h"

namespace {

struct KeyEvent {
    uint32_t code;
    bool pressed;
};

enum class Answer { SENT, REFUSED, NONE };

// The screen's answer to one request.
Answer askScreen(uint32_t screen, const KeyEvent& event, int* reached) {
    MessageInfo request;
    VornAPI::Message::create(&request, MSG_SCREEN_SEND_KEY, event.code, event.pressed ? 1u : 0u, 0, nullptr);
    if (VornHost::sendMessage(screen, request, 2000) != 0) return Answer::NONE;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        MessageInfo answer;
        if (VornHost::receiveMessage(&answer, 100) != 0 || answer.sender != screen) continue;
        if (answer.header == MSG_SCREEN_KEY_REFUSED) return Answer::REFUSED;
        if (answer.header == MSG_SCREEN_KEY_SENT) {
            *reached = static_cast<int>(answer.arg1);
            return Answer::SENT;
        }
    }
    return Answer::NONE;
}

// How many programs the busiest event reached, or -1 on failure.
int sendEvents(const std::vector<KeyEvent>& events) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        int reached = 0;
        if (VornHost::claimKeyboardServer(VornHost::KeyboardRole::KEY_COMMAND)) {
            for (const KeyEvent& event : events)
                reached = std::max(reached, VornHost::sendKeyToRegisteredPrograms(event.code, event.pressed));
            VornHost::releaseKeyboardServer();
            return reached;
        }
        VornHost::KeyboardRole kind = VornHost::KeyboardRole::KEY_COMMAND;
        uint32_t holder = VornHost::keyboardServerTid(&kind);
        if (holder != VornAPI::Message::NOT_RUNNING && kind == VornHost::KeyboardRole::SCREEN) {
            for (const KeyEvent& event : events) {
                int count = 0;
                Answer answer = askScreen(holder, event, &count);
                if (answer == Answer::REFUSED) {
                    std::fprintf(stderr, "vorn key: the screen (process %u) takes keys only from its own vorn "
                                         "executable; use that one\n", holder);
                    return -1;
                }
                if (answer == Answer::NONE) {
                    std::fprintf(stderr, "vorn key: the screen (process %u) did not answer\n", holder);
                    return -1;
                }
                reached = std::max(reached, count);
            }
            return reached;
        }
        // Another vorn key is sending; it lets go in a moment.
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "vorn key: another process keeps the keyboard server role\n");
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

int keyCommand(const Words& words) {
    if (words.empty()) return usageError("key", "give at least one key name");
    std::vector<KeyEvent> events;
    for (const std::string& name : words) {
        uint32_t code = 0;
        if (!keyCodeOf(name, &code)) return usageError("key", "unknown key name " + name);
        events.push_back({code, true});
        events.push_back({code, false});
    }
    if (!setUpSession()) return 1;
    if (!VornHost::joinSession("vorn key")) {
        std::fprintf(stderr, "vorn key: cannot join the session\n");
        return 1;
    }
    int reached = sendEvents(events);
    if (reached < 0) return 1;
    if (reached == 0) std::fprintf(stderr, "vorn key: no program is registered for keys\n");
    return 0;
}
