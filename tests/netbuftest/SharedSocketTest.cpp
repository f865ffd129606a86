// The common area's stacks: order, counters, the trace lines, and that no
// counter value makes a push or pop touch memory outside the records.
#include <gtest/gtest.h>
#include <dirent.h>
#include <stdlib.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "../support/TemporaryFolder.h"
#include "Capture.h"
#include "netbuftest/SharedSocket.h"
#include "vornapi.h"

namespace {

// A session folder of the test's own, so the shared blocks land there.
class NetbufSharedSocket : public testing::Test {
protected:
    static void SetUpTestSuite() {
        temporary = std::make_unique<TemporaryFolder>("vorn-sharedsocket");
        sessionFolder = temporary->string();
        setenv("VORN_SESSION", sessionFolder.c_str(), 1);
    }
    static void TearDownTestSuite() { temporary.reset(); }
    void SetUp() override {
        std::memset(memory, 0xAB, sizeof(memory));
        socket = new (memory) SharedSocket();
    }
    void TearDown() override { releaseCreatedBuffers(); }

    int32_t counterAt(size_t offset) const {
        int32_t value;
        std::memcpy(&value, memory + offset, sizeof(value));
        return value;
    }
    void setCounterAt(size_t offset, int32_t value) { std::memcpy(memory + offset, &value, sizeof(value)); }

    // The text a pushed record's block holds, mapped as a client would.
    std::string blockText(const BufferRecord& record) {
        vornapi_cmemoryinfo* block = vornapi_cmemoryinfo_new();
        block->Handle = record.Handle;
        block->Size = record.Size;
        std::string text = vornapi_cmemoryinfo_map(block) ? std::string(static_cast<char*>(block->Data), record.Size)
                                                          : std::string("(not mapped)");
        vornapi_cmemoryinfo_dispose(block);
        vornapi_cmemoryinfo_delete(block);
        return text;
    }

    static int sharedBlockCount() {
        int count = 0;
        DIR* folder = opendir(sessionFolder.c_str());
        while (dirent* entry = readdir(folder)) count += std::strncmp(entry->d_name, "shm-", 4) == 0;
        closedir(folder);
        return count;
    }

    int push(const char* text, int rorsFlag = SharedSocket::RECEIVE) {
        int result = 1;
        captureStdout([&] { result = socket->addBuffer(text, static_cast<uint32_t>(std::strlen(text)), rorsFlag); });
        return result;
    }
    BufferRecord pop(int rorsFlag = SharedSocket::RECEIVE) {
        BufferRecord record{};
        captureStdout([&] { record = socket->getBuffer(rorsFlag); });
        return record;
    }

    static inline std::unique_ptr<TemporaryFolder> temporary;
    static inline std::string sessionFolder;
    alignas(8) unsigned char memory[4096];
    SharedSocket* socket = nullptr;
};

const size_t RECEIVE_COUNTER = 3096;
const size_t SEND_COUNTER = 3100;

TEST_F(NetbufSharedSocket, ConstructionEmptiesBothStacksAndLeavesTheSlots) {
    EXPECT_EQ(counterAt(RECEIVE_COUNTER), -1);
    EXPECT_EQ(counterAt(SEND_COUNTER), -1);
    for (size_t i = 0; i < RECEIVE_COUNTER; i++) ASSERT_EQ(memory[i], 0xAB) << "byte " << i << " was changed";
    for (size_t i = SEND_COUNTER + 4; i < sizeof(memory); i++) ASSERT_EQ(memory[i], 0xAB) << "byte " << i << " was changed";
}

TEST_F(NetbufSharedSocket, PushThenPopReturnsTheRecordOfACopiedBlock) {
    ASSERT_EQ(push("first datagram"), 0);
    EXPECT_EQ(counterAt(RECEIVE_COUNTER), 0);
    BufferRecord slot;
    std::memcpy(&slot, memory + 24, sizeof(slot));

    BufferRecord record = pop();
    EXPECT_EQ(counterAt(RECEIVE_COUNTER), -1);
    EXPECT_EQ(record.Handle, slot.Handle);
    EXPECT_EQ(record.Owner, static_cast<uint32_t>(getpid()));
    EXPECT_EQ(record.Size, 15u) << "the block is one byte longer than the data";
    EXPECT_EQ(blockText(record), std::string("first datagram\0", 15));
}

TEST_F(NetbufSharedSocket, PopsComeLastInFirstOut) {
    ASSERT_EQ(push("one"), 0);
    ASSERT_EQ(push("two"), 0);
    EXPECT_EQ(counterAt(RECEIVE_COUNTER), 1);
    EXPECT_EQ(blockText(pop()), std::string("two\0", 4));
    EXPECT_EQ(counterAt(RECEIVE_COUNTER), 0);
    EXPECT_EQ(blockText(pop()), std::string("one\0", 4));
}

TEST_F(NetbufSharedSocket, TheStacksAreSeparate) {
    ASSERT_EQ(push("sent", SharedSocket::SEND), 0);
    EXPECT_EQ(counterAt(SEND_COUNTER), 0);
    EXPECT_EQ(counterAt(RECEIVE_COUNTER), -1);
    BufferRecord slot;
    std::memcpy(&slot, memory + 1560, sizeof(slot));
    EXPECT_EQ(blockText(slot), std::string("sent\0", 5));
    EXPECT_EQ(blockText(pop(SharedSocket::SEND)), std::string("sent\0", 5));
    EXPECT_EQ(counterAt(SEND_COUNTER), -1);
}

TEST_F(NetbufSharedSocket, PushAndPopWriteTheirTraceLines) {
    std::string pushed = captureStdout([&] { socket->addBuffer("x", 1, SharedSocket::RECEIVE); });
    BufferRecord slot;
    std::memcpy(&slot, memory + 24, sizeof(slot));
    char add[128];
    std::snprintf(add, sizeof(add), "Add pcm.Handle=%d pcm.Owner=%d pcm.Size=%d\n", static_cast<int>(slot.Handle),
                  static_cast<int>(slot.Owner), static_cast<int>(slot.Size));
    EXPECT_EQ(pushed, std::string("Pre!!! if(rorsFlag == 0)\n"
                                  "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n"
                                  "flag0 ON\n"
                                  "nowRecvBufCount=0\n") +
                          add + "After!!! pcm.Handle Set;\n");

    std::string popped = captureStdout([&] { socket->getBuffer(SharedSocket::RECEIVE); });
    EXPECT_EQ(popped, std::string("Get nowRecvBufCount=0\nGet ") + (add + 4));

    std::string sent = captureStdout([&] { socket->addBuffer("y", 1, SharedSocket::SEND); });
    EXPECT_EQ(sent, "Pre!!! if(rorsFlag == 0)\nAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\nflag1 ON\nAfter!!! pcm.Handle Set;\n");
    EXPECT_EQ(captureStdout([&] { socket->getBuffer(SharedSocket::SEND); }), "");
}

TEST_F(NetbufSharedSocket, PopFromAnEmptyStackGivesAZeroRecordAndKeepsTheCounter) {
    BufferRecord record{1, 2, 3};
    std::string trace = captureStdout([&] { record = socket->getBuffer(SharedSocket::RECEIVE); });
    EXPECT_EQ(record.Handle, 0u);
    EXPECT_EQ(record.Size, 0u);
    EXPECT_EQ(counterAt(RECEIVE_COUNTER), -1);
    EXPECT_EQ(trace, "Get nowRecvBufCount=-1\nGet pcm.Handle=0 pcm.Owner=0 pcm.Size=0\n");
    EXPECT_EQ(pop(SharedSocket::SEND).Handle, 0u);
    EXPECT_EQ(counterAt(SEND_COUNTER), -1);
}

TEST_F(NetbufSharedSocket, PushOntoAFullStackIsRefusedWithoutANewBlock) {
    for (int i = 0; i < SharedSocket::STACK_CAPACITY; i++) ASSERT_EQ(push("fill"), 0) << "push " << i;
    EXPECT_EQ(counterAt(RECEIVE_COUNTER), 127);
    int blocks = sharedBlockCount();
    EXPECT_EQ(push("one too many"), 1);
    EXPECT_EQ(counterAt(RECEIVE_COUNTER), 127);
    EXPECT_EQ(sharedBlockCount(), blocks);
    EXPECT_EQ(counterAt(SEND_COUNTER), -1) << "the send counter lies right after the receive records";
}

TEST_F(NetbufSharedSocket, CountersThatNameNoSlotAreNeverUsedAsIndices) {
    const int32_t wild[] = {128, 5000, -2, INT32_MIN, INT32_MAX};
    for (int32_t value : wild) {
        setCounterAt(RECEIVE_COUNTER, value);
        setCounterAt(SEND_COUNTER, value);
        EXPECT_EQ(pop().Handle, 0u) << "counter " << value;
        EXPECT_EQ(pop(SharedSocket::SEND).Handle, 0u) << "counter " << value;
        EXPECT_EQ(counterAt(RECEIVE_COUNTER), value);
        EXPECT_EQ(push("x"), 1) << "counter " << value;
        EXPECT_EQ(push("x", SharedSocket::SEND), 1) << "counter " << value;
        EXPECT_EQ(counterAt(SEND_COUNTER), value);
    }
}

TEST_F(NetbufSharedSocket, ReleasingRemovesTheCreatedBlocks) {
    ASSERT_EQ(push("a"), 0);
    ASSERT_EQ(push("b"), 0);
    ASSERT_GE(sharedBlockCount(), 2);
    releaseCreatedBuffers();
    EXPECT_EQ(sharedBlockCount(), 0);
}

}  // namespace
