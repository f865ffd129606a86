// What the network server NESTO.EX5 and its clients agree on: the
// registration messages, the record of one buffer, and the layout of the
// common area that the server shares, word for word.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// Client to server: second argument, a registration parameter.
const uint32_t MSG_NESTO_REGIST = 7;
// Server to client: second argument the common area's handle, third its size.
const uint32_t MSG_NESTO_REGIST_REPLY = 11;

struct BufferRecord {
    uint32_t Handle;  // shared memory handle of the buffer
    uint32_t Owner;   // owner word of that shared memory
    uint32_t Size;    // the buffer's size in bytes
};
static_assert(sizeof(BufferRecord) == 12);

// Two stacks of buffer records, without a lock. Each counter names the
// record pushed last, -1 when its stack is empty. A push writes the record
// before the counter, so a counted slot is always a written one.
struct CommonAreaLayout {
    static const int STACK_CAPACITY = 128;

    // Both stacks empty; the record slots are left as they are.
    CommonAreaLayout();

    uint8_t reserved[24];
    BufferRecord recvBuffers[STACK_CAPACITY];
    BufferRecord sendBuffers[STACK_CAPACITY];
    int32_t nowRecvBufCount;
    int32_t nowSendBufCount;
};
static_assert(offsetof(CommonAreaLayout, recvBuffers) == 24);
static_assert(offsetof(CommonAreaLayout, sendBuffers) == 1560);
static_assert(offsetof(CommonAreaLayout, nowRecvBufCount) == 3096);
static_assert(offsetof(CommonAreaLayout, nowSendBufCount) == 3100);
static_assert(sizeof(CommonAreaLayout) == 3104);

namespace StackCounter {

// The counters are changed by another process too: every access is one
// real load or store, so a checked value is the value used.
inline int32_t load(const int32_t& counter) {
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(counter)).load(std::memory_order_acquire);
}

inline void store(int32_t& counter, int32_t value) {
    std::atomic_ref<int32_t>(counter).store(value, std::memory_order_release);
}

// Whether a counter value is the index of a record.
inline bool namesSlot(int32_t top) { return top >= 0 && top < CommonAreaLayout::STACK_CAPACITY; }

// Whether a push can go on top of this counter value (a counter that was
// overwritten with anything else has no slot to fill).
inline bool hasRoom(int32_t top) { return top >= -1 && top < CommonAreaLayout::STACK_CAPACITY - 1; }

}  // namespace StackCounter

inline CommonAreaLayout::CommonAreaLayout() {
    StackCounter::store(nowRecvBufCount, -1);
    StackCounter::store(nowSendBufCount, -1);
}
