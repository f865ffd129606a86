// A test server that registers as NESTO.EX5 like the real one but answers a
// registration only when told: first it sends the client messages with
// other headers, then it waits for the test's go-ahead, then it replies. Its
// lines on standard output tell the test where it is.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "FakeServer.h"
#include "ProgramEntry.h"
#include "netbuftest/SharedSocket.h"
#include "vornapi.h"

const intptr_t ProgramConstructors[] = {-1, 0};
const intptr_t ProgramDestructors[] = {-1, 0};

namespace {

void say(const char* line, uint32_t value) {
    std::printf("%s %u\n", line, value);
    std::fflush(stdout);
}

// The next message with this header; everything else is dropped.
MessageInfo waitFor(uint32_t header) {
    MessageInfo message;
    while (VornAPI::Message::receive(&message) != 0 || message.header != header) {
    }
    return message;
}

}  // namespace

int ProgramMain(List<char*>*) {
    vornapi_cmemoryinfo* area = vornapi_cmemoryinfo_new();
    if (vornapi_cmemoryinfo_create(area, sizeof(SharedSocket), 0) == 0) return -1;
    SharedSocket* socket = new (area->Data) SharedSocket();
    if (socket->addBuffer(FAKE_SERVER_TEXT, sizeof(FAKE_SERVER_TEXT) - 1, SharedSocket::RECEIVE) != 0) return -1;
    say("ready", area->Handle);

    MessageInfo registration = waitFor(7);
    uint32_t client = registration.sender;
    MessageInfo other;
    VornAPI::Message::create(&other, 12, 0, 1, 2, "not the reply");
    VornAPI::Message::send(client, &other);
    VornAPI::Message::create(&other, 10, 0, 1, 2, nullptr);
    VornAPI::Message::send(client, &other);
    say("registered", client);

    waitFor(FAKE_SERVER_GO);
    MessageInfo reply;
    VornAPI::Message::create(&reply, 11, 0, area->Handle, area->Size, nullptr);
    say("replied", VornAPI::Message::send(client, &reply));

    // The area stays until the test stops this server.
    waitFor(FAKE_SERVER_STOP);
    releaseCreatedBuffers();
    vornapi_cmemoryinfo_dispose(area);
    vornapi_cmemoryinfo_delete(area);
    return 0;
}
