// The network server's common area: two stacks of buffer records that the
// server pushes and a client pops, laid out word for word as both sides
// expect. It carries no lock.
#pragma once

#include <cstddef>
#include <cstdint>

struct BufferRecord {
    uint32_t Handle;  // shared memory handle of the buffer
    uint32_t Owner;   // owner word of that shared memory
    uint32_t Size;    // the buffer's size in bytes
};
static_assert(sizeof(BufferRecord) == 12);

class SharedSocket {
public:
    static const int STACK_CAPACITY = 128;
    static const int RECEIVE = 0;  // rorsFlag of the receive stack
    static const int SEND = 1;     // rorsFlag of the send stack

    // Both stacks empty; the record slots are left as they are.
    SharedSocket();

    // Copies the data into a new shared block one byte longer than the data
    // and pushes its record. 0 on success; 1 when the block cannot be created
    // or the stack is full, and then the stacks are unchanged.
    int addBuffer(const void* data, uint32_t size, int rorsFlag);
    // Pops the newest record. An empty stack (or a counter that names no
    // slot) gives a zeroed record and stays as it is.
    BufferRecord getBuffer(int rorsFlag);

    // The counters as they stand now (for the server's log and for tests).
    int32_t receiveCount() const;
    int32_t sendCount() const;

private:
    friend struct SharedSocketLayout;
    uint8_t reserved[24];
    BufferRecord recvBuffers[STACK_CAPACITY];
    BufferRecord sendBuffers[STACK_CAPACITY];
    int32_t nowRecvBufCount;
    int32_t nowSendBufCount;
};

// The blocks that addBuffer created in this process stay alive; this
// disposes all of them, for a producer that stops.
void releaseCreatedBuffers();
