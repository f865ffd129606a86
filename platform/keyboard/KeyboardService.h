// platform/keyboard: the session's keyboard server and its client (here),
// the names of keys (KeyNames.h) and the host's keys as key codes
// (HostKeys.h).
//
// The session's keyboard server is one long-lived process, so that every
// key it ever sent still counts as the server's when a busy program reads it
// late: the desktop while one runs, else `vorn keyboard`. `vorn key` and the
// screen ask whichever holds the role to send keys, and start `vorn keyboard`
// (this executable with the argument "keyboard") when none runs; it ends
// once no program has been registered for keys for a while.
#pragma once

#include <cstdint>
#include <set>

#include "Services.h"

// Its name in the session's process registry.
const char KEYBOARD_SERVICE_NAME[] = "vorn keyboard";

// Requests and answers between a vorn command and the service.
// arg1 key code, arg2 bit 0: pressed, arg3 the request's number, the same
// when it is asked again of another server: the key event carries it in its
// arg3, and a program that has had it takes it once (Messages.cpp).
const uint32_t MSG_SEND_KEY = 0x7E01;
// arg1 how many programs took it, arg2 how many are registered for keys.
const uint32_t MSG_KEY_SENT = 0x7E02;
// The request came from another executable than the service's own.
const uint32_t MSG_KEY_REFUSED = 0x7E03;

// The keyboard server's work, in whichever process holds the role.
class KeyboardServer {
public:
    // How long a program's full queue is waited on before its key is
    // dropped; after that, until it reads again, its keys are dropped
    // without waiting.
    explicit KeyboardServer(int patienceMs) : patienceMs(patienceMs) {}
    // Answers a request to send a key; false when `request` is none.
    bool answer(const MessageInfo& request);
    // Sends the key to every registered program; how many took it, and in
    // `registered` how many are registered. `request` is the asker's number
    // for it (MSG_SEND_KEY), 0 for none.
    int deliver(uint32_t code, bool pressed, uint32_t request = 0, int* registered = nullptr);

private:
    int patienceMs;
    std::set<uint32_t> stalled;
};

// Runs the keyboard server in this process (which has set up its session)
// until the session is idle or gone; the exit code, 1 when another process
// holds the role.
int serveKeyboard();

// The key event sent as the keyboard server, through the session's service
// (started when none runs). How many programs took it, or -1 when it could
// not be sent, which has been explained on stderr under `who`'s name; with
// `registered`, how many programs were registered for keys (those that did
// not take it do not read their messages). The caller has joined the session.
int sendKeyThroughService(uint32_t code, bool pressed, const char* who, int* registered = nullptr);
