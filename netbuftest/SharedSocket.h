// The network server's common area as the client uses it: the push and the
// pop of its two stacks, with their trace lines.
#pragma once

#include <cstdint>

#include "NetworkServer.h"

class SharedSocket : private CommonAreaLayout {
public:
    using CommonAreaLayout::STACK_CAPACITY;
    static const int RECEIVE = 0;  // rorsFlag of the receive stack
    static const int SEND = 1;     // rorsFlag of the send stack

    // Both stacks empty; the record slots are left as they are.
    SharedSocket() {}

    // Copies the data into a new shared block one byte longer than the data
    // and pushes its record. 0 on success; 1 when the block cannot be created
    // or the stack is full, and then the stacks are unchanged.
    int addBuffer(const void* data, uint32_t size, int rorsFlag);
    // Pops the newest record. An empty stack (or a counter that names no
    // slot) gives a zeroed record and stays as it is.
    BufferRecord getBuffer(int rorsFlag);

    // The counters as they stand now (for tests).
    int32_t receiveCount() const;
    int32_t sendCount() const;
};
static_assert(sizeof(SharedSocket) == sizeof(CommonAreaLayout));

// The blocks that addBuffer created in this process stay alive; this
// disposes all of them, for a producer that stops.
void releaseCreatedBuffers();
