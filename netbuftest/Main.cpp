// Traces the hand-over of a received network buffer from the network
// server: register by message, map the common area from the reply, pop the
// newest receive buffer, map it and print its text.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "NetworkServer.h"
#include "ProgramEntry.h"
#include "SharedSocket.h"
#include "netbuftest/stdio.h"
#include "vornapi.h"

const intptr_t ProgramConstructors[] = {-1, 0};
const intptr_t ProgramDestructors[] = {-1, 0};

namespace {

const uint32_t REGISTRATION_PARAMETER = 2600;
const uint32_t TEXT_LIMIT = 1024;

// Waits for the server's reply; failed receives, other headers and anything
// not sent by the server's thread are dropped.
void receiveReply(uint32_t server, MessageInfo* message) {
    for (;;) {
        if (VornAPI::Message::receive(message) != 0) continue;
        if (message->header == MSG_NESTO_REGIST_REPLY && message->sender == server) return;
    }
}

// Maps the block a record names; the program cannot go on without it.
vornapi_cmemoryinfo* mapOrExit(uint32_t handle, uint32_t size, const char* what) {
    vornapi_cmemoryinfo* record = vornapi_cmemoryinfo_new();
    record->Handle = handle;
    record->Size = size;
    if (vornapi_cmemoryinfo_map(record) == 0) {
        logprintf("%s map error (Handle = %d : Size = %d)\n", what, handle, size);
        std::exit(1);
    }
    return record;
}

// At most the first 1024 bytes of the buffer, up to its first NUL.
void printBufferText(const vornapi_cmemoryinfo* buffer) {
    char text[TEXT_LIMIT];
    uint32_t copied = buffer->Size < TEXT_LIMIT ? buffer->Size : TEXT_LIMIT;
    std::memcpy(text, buffer->Data, copied);
    std::printf("%.*s\n", static_cast<int>(strnlen(text, copied)), text);
}

}  // namespace

// Mapped until the program ends.
vornapi_cmemoryinfo* commonMem = nullptr;

int ProgramMain(List<char*>*) {
    uint32_t server = VornAPI::Message::lookupMainThread("NESTO.EX5");
    if (server == VornAPI::Message::NOT_RUNNING) {
        logprintf("NESTO.EX5 not found\n");
        std::exit(1);
    }

    MessageInfo message;
    VornAPI::Message::create(&message, MSG_NESTO_REGIST, 0, REGISTRATION_PARAMETER, 0, nullptr);
    if (VornAPI::Message::send(server, &message) != 0) logprintf("MSG_NESTO_REGIST error\n");
    receiveReply(server, &message);
    logprintf("Reply \n");
    logprintf("use commonMem Handle = %d : Size = %d \n", message.arg2, message.arg3);

    // The area must hold the whole layout, or reading it would leave the mapping.
    if (message.arg3 < sizeof(SharedSocket)) {
        logprintf("commonMem too small (Size = %d, need %d)\n", message.arg3, static_cast<int>(sizeof(SharedSocket)));
        std::exit(1);
    }
    commonMem = mapOrExit(message.arg2, message.arg3, "commonMem");
    SharedSocket* soc = static_cast<SharedSocket*>(commonMem->Data);

    BufferRecord pcm = soc->getBuffer(SharedSocket::RECEIVE);
    logprintf("pcm = soc->getBuffer(0);Call!! \n");
    logprintf("use Pcm Handle = %d : Size = %d \n", pcm.Handle, pcm.Size);

    vornapi_cmemoryinfo* buffer = mapOrExit(pcm.Handle, pcm.Size, "Pcm");
    printBufferText(buffer);
    std::fflush(stdout);
    vornapi_cmemoryinfo_dispose(buffer);
    vornapi_cmemoryinfo_delete(buffer);
    return 0;
}
