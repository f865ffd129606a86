#include "SharedSocket.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "netbuftest/stdio.h"
#include "vornapi.h"

// The byte offsets both sides of the area rely on.
struct SharedSocketLayout {
    static_assert(offsetof(SharedSocket, recvBuffers) == 24);
    static_assert(offsetof(SharedSocket, sendBuffers) == 1560);
    static_assert(offsetof(SharedSocket, nowRecvBufCount) == 3096);
    static_assert(offsetof(SharedSocket, nowSendBufCount) == 3100);
    static_assert(sizeof(SharedSocket) == 3104);
};

namespace {

// The counters are changed by another process too: every access is one
// real load or store, so a checked value is the value used.
int32_t load(const int32_t& counter) {
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(counter)).load(std::memory_order_acquire);
}

void store(int32_t& counter, int32_t value) {
    std::atomic_ref<int32_t>(counter).store(value, std::memory_order_release);
}

bool namesSlot(int32_t index) { return index >= 0 && index < SharedSocket::STACK_CAPACITY; }

// Never destroyed, so the records stay reachable until released.
std::vector<vornapi_cmemoryinfo*>& createdBlocks() {
    static auto* blocks = new std::vector<vornapi_cmemoryinfo*>();
    return *blocks;
}

}  // namespace

SharedSocket::SharedSocket() {
    store(nowRecvBufCount, -1);
    store(nowSendBufCount, -1);
}

int32_t SharedSocket::receiveCount() const { return load(nowRecvBufCount); }
int32_t SharedSocket::sendCount() const { return load(nowSendBufCount); }

int SharedSocket::addBuffer(const void* data, uint32_t size, int rorsFlag) {
    int32_t& counter = rorsFlag == RECEIVE ? nowRecvBufCount : nowSendBufCount;
    int32_t top = load(counter);
    // A full stack (or a counter that was overwritten) has no slot to fill.
    if (top < -1 || top >= STACK_CAPACITY - 1 || size == UINT32_MAX) return 1;
    int32_t next = top + 1;

    vornapi_cmemoryinfo* block = vornapi_cmemoryinfo_new();
    if (vornapi_cmemoryinfo_create(block, size + 1, 0) == 0) {
        vornapi_cmemoryinfo_delete(block);
        return 1;
    }
    createdBlocks().push_back(block);
    if (size > 0) std::memcpy(block->Data, data, size);
    BufferRecord record = {block->Handle, block->Owner, block->Size};

    logprintf("Pre!!! if(rorsFlag == 0)\n");
    logprintf("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n");
    if (rorsFlag == RECEIVE) {
        logprintf("flag0 ON\n");
        // The record first, then the counter: a reader never sees a slot
        // that is counted but not yet written.
        recvBuffers[next] = record;
        store(nowRecvBufCount, next);
        logprintf("nowRecvBufCount=%d\n", next);
        logprintf("Add pcm.Handle=%d pcm.Owner=%d pcm.Size=%d\n", recvBuffers[next].Handle, recvBuffers[next].Owner,
                  recvBuffers[next].Size);
    } else {
        logprintf("flag1 ON\n");
        sendBuffers[next] = record;
        store(nowSendBufCount, next);
    }
    logprintf("After!!! pcm.Handle Set;\n");
    return 0;
}

BufferRecord SharedSocket::getBuffer(int rorsFlag) {
    BufferRecord record = {0, 0, 0};
    if (rorsFlag == RECEIVE) {
        int32_t top = load(nowRecvBufCount);
        if (namesSlot(top)) record = recvBuffers[top];
        logprintf("Get nowRecvBufCount=%d\n", top);
        logprintf("Get pcm.Handle=%d pcm.Owner=%d pcm.Size=%d\n", record.Handle, record.Owner, record.Size);
        if (namesSlot(top)) store(nowRecvBufCount, top - 1);
    } else {
        int32_t top = load(nowSendBufCount);
        if (namesSlot(top)) {
            record = sendBuffers[top];
            store(nowSendBufCount, top - 1);
        }
    }
    return record;
}

void releaseCreatedBuffers() {
    for (vornapi_cmemoryinfo* block : createdBlocks()) {
        vornapi_cmemoryinfo_dispose(block);
        vornapi_cmemoryinfo_delete(block);
    }
    createdBlocks().clear();
}
