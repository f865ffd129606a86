// A windowed program as the desktop sees it: joins the session, opens one
// window (hidden: it stays out of the picture) and ends with 0 when the
// desktop asks it to close, with 3 when the desktop goes first.
#include <poll.h>

#include <cstdio>

#include "FakeClient.h"
#include "Services.h"

int main(int argc, char** argv) {
    if (argc != 2 || !VornHost::joinSession("FAKEWINDOW.EX2")) return 2;
    FakeClient client(argv[1]);
    if (!client.connected() || !client.hello()) return 2;
    Desktop::DesktopMessage create = Desktop::MakeMessage(Desktop::MessageType::CREATE_WINDOW, 1);
    create.width = 100;
    create.height = 80;
    create.extra = 255;
    client.sendRecord(create);
    std::printf("window made\n");
    std::fflush(stdout);
    for (;;) {
        if (!client.read()) return 3;
        if (client.find(Desktop::MessageType::CLOSE_REQUEST, 1)) return 0;
        poll(nullptr, 0, 5);
    }
}
