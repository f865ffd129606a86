/*
 * Pushes and pops buffer records on the receive and send stacks of the common area. A push copies
 * the bytes into a fresh memory block, writes the block's handle, owner and size into the next
 * slot and then moves the counter onto that slot; a pop copies the slot the counter names and
 * moves the counter back by one. The blocks are also kept in a list private to this process until
 * releaseCreatedBuffers empties it.
 */
#include "SharedSocket.h"

#include <cstring>
#include <vector>

#include "netbuftest/stdio.h"
#include "vornapi.h"

namespace {

// Never destroyed, so the records stay reachable until released.
std::vector<vornapi_cmemoryinfo*>& createdBlocks() {
    static auto* blocks = new std::vector<vornapi_cmemoryinfo*>();
    return *blocks;
}

}  // namespace

int32_t SharedSocket::receiveCount() const { return StackCounter::load(nowRecvBufCount); }
int32_t SharedSocket::sendCount() const { return StackCounter::load(nowSendBufCount); }

int SharedSocket::addBuffer(const void* data, uint32_t size, int rorsFlag) {
    int32_t& counter = rorsFlag == RECEIVE ? nowRecvBufCount : nowSendBufCount;
    // Read once, so the room check and the slot index rest on the same value.
    int32_t top = StackCounter::load(counter);
    // The block is one byte longer than the data, so a size of UINT32_MAX would wrap to 0.
    if (!StackCounter::hasRoom(top) || size == UINT32_MAX) return 1;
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
        // The slot is filled before the counter names it: with the counter at 4 the record goes to
        // slot 5, then the counter becomes 5.
        recvBuffers[next] = record;
        StackCounter::store(nowRecvBufCount, next);
        logprintf("nowRecvBufCount=%d\n", next);
        logprintf("Add pcm.Handle=%d pcm.Owner=%d pcm.Size=%d\n", recvBuffers[next].Handle, recvBuffers[next].Owner,
                  recvBuffers[next].Size);
    } else {
        logprintf("flag1 ON\n");
        sendBuffers[next] = record;
        StackCounter::store(nowSendBufCount, next);
    }
    logprintf("After!!! pcm.Handle Set;\n");
    return 0;
}

BufferRecord SharedSocket::getBuffer(int rorsFlag) {
    BufferRecord record = {0, 0, 0};
    if (rorsFlag == RECEIVE) {
        int32_t top = StackCounter::load(nowRecvBufCount);
        if (StackCounter::namesSlot(top)) record = recvBuffers[top];
        logprintf("Get nowRecvBufCount=%d\n", top);
        logprintf("Get pcm.Handle=%d pcm.Owner=%d pcm.Size=%d\n", record.Handle, record.Owner, record.Size);
        if (StackCounter::namesSlot(top)) StackCounter::store(nowRecvBufCount, top - 1);
    } else {
        int32_t top = StackCounter::load(nowSendBufCount);
        if (StackCounter::namesSlot(top)) {
            record = sendBuffers[top];
            StackCounter::store(nowSendBufCount, top - 1);
        }
    }
    return record;
}

void releaseCreatedBuffers() {
    for (vornapi_cmemoryinfo* block : createdBlocks()) {
        vornapi_cmemoryinfo_dispose(block);
        vornapi_cmemoryinfo_delete(block);
    }
    // Emptying the list keeps a later call from disposing the same blocks again.
    createdBlocks().clear();
}
