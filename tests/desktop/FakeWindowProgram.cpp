// A windowed program as the desktop sees it: joins the session, opens one
// window (hidden: it stays out of the picture) and ends with 0 when the
// desktop asks it to close, with 3 when the desktop goes first.
//   fake_window SOCKET            the window at once
//   fake_window SOCKET on-signal  the window once SIGUSR1 comes: a program
//                                 still making its window when told
//   fake_window SOCKET never      no window: ends only by a signal
//   fake_window SOCKET stubborn   the window at once, and it stays: close
//                                 requests are counted, not obeyed
//   fake_window SOCKET leaving    the window at once; asked to close, it
//                                 destroys it but ends only once SIGUSR1
//                                 comes: a program slow to finish its close
// Each says "connected" once welcomed, "window made" once it has sent its
// window, and "asked to close" at a close request.
#include <poll.h>
#include <signal.h>

#include <cstdio>
#include <cstring>

#include "FakeClient.h"
#include "Services.h"

namespace {

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc == 3 ? argv[2] : "";
    const bool onSignal = std::strcmp(mode, "on-signal") == 0;
    const bool never = std::strcmp(mode, "never") == 0;
    const bool stubborn = std::strcmp(mode, "stubborn") == 0;
    const bool leaving = std::strcmp(mode, "leaving") == 0;
    if (argc < 2 || argc > 3 || (argc == 3 && !onSignal && !never && !stubborn && !leaving)) return 2;
    sigset_t told;
    sigemptyset(&told);
    sigaddset(&told, SIGUSR1);
    // Held from the start, so a signal sent before the wait is not lost.
    sigprocmask(SIG_BLOCK, &told, nullptr);
    if (!VornHost::joinSession("FAKEWINDOW.EX2")) return 2;
    FakeClient client(argv[1]);
    if (!client.connected() || !client.hello()) return 2;
    say("connected");
    if (never) {
        for (;;) pause();
    }
    int signal = 0;
    if (onSignal) sigwait(&told, &signal);
    Desktop::DesktopMessage create = Desktop::MakeMessage(Desktop::MessageType::CREATE_WINDOW, 1);
    create.width = 100;
    create.height = 80;
    create.extra = 255;
    client.sendRecord(create);
    say("window made");
    size_t seen = 0;
    for (;;) {
        if (!client.read()) return 3;
        for (; seen < client.received.size(); seen++) {
            if (client.received[seen].type != Desktop::MessageType::CLOSE_REQUEST) continue;
            say("asked to close");
            if (stubborn) continue;
            if (leaving) {
                client.simple(Desktop::MessageType::DESTROY_WINDOW, 1);
                sigwait(&told, &signal);
            }
            return 0;
        }
        poll(nullptr, 0, 5);
    }
}
