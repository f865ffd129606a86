// platform/nesto: the stand-in for the network server NESTO.EX5 (Main.cpp).
//
// The hand-over of receive buffers through the common area. The area has no
// lock and a client pops from it once it has its reply, so the server pushes
// only while no client may be popping: datagrams wait in a queue, and each
// registration in turn gets the queued datagrams pushed, then its reply; the
// next one waits until that client has ended (or had ample time to pop).
// A block is freed once it has left the stack and the client that may have
// popped it has ended, so blocks and mappings stay flat however long it runs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "NetworkServer.h"
#include "vornapi.h"

class HandOver {
public:
    // `area` is the mapped common area (handle and size for the replies);
    // `udp` the socket whose datagrams become receive buffers.
    HandOver(vornapi_cmemoryinfo* area, int udp);
    HandOver(const HandOver&) = delete;
    HandOver& operator=(const HandOver&) = delete;

    // Pushes a buffer before any client has registered.
    void pushNow(const std::string& data);
    // Moves the datagrams waiting on the socket into the queue.
    void readDatagrams();
    // A registration from `sender`; at most one per sender waits at a time.
    // Senders that are not programs of the session are refused.
    void addRegistration(uint32_t sender, uint32_t parameter);
    // Serves registrations until stop(); then no push or reply follows.
    void serve();
    // Ends serve() and disposes every buffer this server pushed.
    void stop();

private:
    void readWaitingDatagrams();
    void queueDatagram(const char* data, size_t size);
    void pushQueued();
    bool pushReceiveBuffer(const std::string& data);
    bool reply(uint32_t sender, uint32_t parameter);
    // Whether the client ended within its time.
    bool awaitPop(uint32_t client, int processWatch);
    // Takes the pushed blocks that are no longer on the receive stack.
    std::vector<vornapi_cmemoryinfo*> takePoppedBlocks();
    // Frees the blocks held by clients that have ended since their turn.
    void freeBlocksOfEndedClients();
    static void freeBlocks(const std::vector<vornapi_cmemoryinfo*>& blocks);

    vornapi_cmemoryinfo* area;
    CommonAreaLayout* layout;
    int udp;
    int stopSignal;
    uint32_t lostSoFar = 0;

    std::mutex lock;
    std::condition_variable registered;
    std::deque<std::string> datagrams;
    std::deque<std::pair<uint32_t, uint32_t>> registrations;  // sender, parameter
    uint32_t poppingClient = 0;  // has its reply and may be popping; 0 for none
    bool stopping = false;
    std::vector<vornapi_cmemoryinfo*> pushedBlocks;
    // Blocks popped by a client still running after its turn, with a
    // descriptor that tells when it has ended.
    struct HeldBlocks {
        int watch;
        std::vector<vornapi_cmemoryinfo*> blocks;
    };
    std::vector<HeldBlocks> heldByRunningClients;
};
