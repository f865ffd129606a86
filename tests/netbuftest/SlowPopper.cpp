// A client that takes its reply, says so, and pops only when the test sends
// it SIGUSR1: it holds its turn for as long as the test wants.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "NetworkServer.h"
#include "ProgramEntry.h"
#include "netbuftest/SharedSocket.h"
#include "vornapi.h"

const intptr_t ProgramConstructors[] = {-1, 0};
const intptr_t ProgramDestructors[] = {-1, 0};

namespace {

// Unmapped and freed on every way out, so that the sanitizer build never
// reports the records as leaked, whatever the stack holds at exit.
struct MemoryRecordDeleter {
    void operator()(vornapi_cmemoryinfo* record) const {
        vornapi_cmemoryinfo_dispose(record);
        vornapi_cmemoryinfo_delete(record);
    }
};
using MemoryRecord = std::unique_ptr<vornapi_cmemoryinfo, MemoryRecordDeleter>;

}  // namespace

int ProgramMain(List<char*>*) {
    sigset_t go;
    sigemptyset(&go);
    sigaddset(&go, SIGUSR1);
    sigprocmask(SIG_BLOCK, &go, nullptr);
    uint32_t server = VornAPI::Message::lookupMainThread("NESTO.EX5");
    if (server == VornAPI::Message::NOT_RUNNING) return 1;
    MessageInfo message;
    VornAPI::Message::create(&message, MSG_NESTO_REGIST, 0, 1, 0, nullptr);
    if (VornAPI::Message::send(server, &message) != 0) return 1;
    do {
        if (VornAPI::Message::receive(&message) != 0) return 1;
    } while (message.header != MSG_NESTO_REGIST_REPLY || message.sender != server);
    MemoryRecord area(vornapi_cmemoryinfo_new());
    area->Handle = message.arg2;
    area->Size = message.arg3;
    if (vornapi_cmemoryinfo_map(area.get()) == 0) return 1;
    std::printf("has its reply\n");
    std::fflush(stdout);

    int signal = 0;
    sigwait(&go, &signal);
    BufferRecord record = static_cast<SharedSocket*>(area->Data)->getBuffer(SharedSocket::RECEIVE);
    MemoryRecord buffer(vornapi_cmemoryinfo_new());
    buffer->Handle = record.Handle;
    buffer->Size = record.Size;
    if (vornapi_cmemoryinfo_map(buffer.get()) == 0) return 1;
    std::printf("%.*s\n", static_cast<int>(strnlen(static_cast<const char*>(buffer->Data), record.Size)),
                static_cast<const char*>(buffer->Data));
    return 0;
}
