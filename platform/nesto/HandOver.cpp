#include "HandOver.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "Services.h"

namespace {

// How long a client that has its reply may take to pop and end before the
// next one is served: far more than a client needs, and what a client that
// never ends costs the others.
const int POP_WAIT_MS = 2000;
// A flood of datagrams is read in rounds, so that a hand-over never waits long.
const int DATAGRAMS_PER_READ = 4 * CommonAreaLayout::STACK_CAPACITY;

__attribute__((format(printf, 1, 2))) void say(const char* format, ...) {
    va_list values;
    va_start(values, format);
    std::vprintf(format, values);
    va_end(values);
    std::fflush(stdout);
}

bool listedInSession(uint32_t sender) {
    for (const VornHost::ProcessEntry& entry : VornHost::runningProcesses())
        if (entry.tid == sender) return true;
    return false;
}

bool hasEnded(int watch) {
    pollfd source{watch, POLLIN, 0};
    return poll(&source, 1, 0) > 0;
}

// A descriptor that becomes readable when the process ends (a zombie has
// ended too); -1 when it has already gone or cannot be watched.
int watchProcess(uint32_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
}

}  // namespace

HandOver::HandOver(vornapi_cmemoryinfo* area, int udp)
    : area(area),
      layout(static_cast<CommonAreaLayout*>(area->Data)),
      udp(udp),
      stopSignal(eventfd(0, EFD_CLOEXEC)) {}

void HandOver::pushNow(const std::string& data) {
    std::lock_guard<std::mutex> hold(lock);
    pushReceiveBuffer(data);
}

void HandOver::readDatagrams() {
    std::lock_guard<std::mutex> hold(lock);
    readWaitingDatagrams();
}

void HandOver::readWaitingDatagrams() {
    static char data[65536];
    for (int round = 0; round < DATAGRAMS_PER_READ; round++) {
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint32_t))];
        iovec part{data, sizeof(data)};
        msghdr header{};
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof(control);
        ssize_t length = recvmsg(udp, &header, MSG_DONTWAIT);
        if (length < 0) return;
        // The system's count of datagrams it dropped on this socket, so far.
        for (cmsghdr* item = CMSG_FIRSTHDR(&header); item != nullptr; item = CMSG_NXTHDR(&header, item)) {
            if (item->cmsg_level != SOL_SOCKET || item->cmsg_type != SO_RXQ_OVFL) continue;
            uint32_t lost;
            std::memcpy(&lost, CMSG_DATA(item), sizeof(lost));
            if (lost != lostSoFar) say("NESTO.EX5: %u datagrams lost before they could be read\n", lost - lostSoFar);
            lostSoFar = lost;
        }
        queueDatagram(data, static_cast<size_t>(length));
    }
}

// The queue never holds more than the stack can take.
void HandOver::queueDatagram(const char* data, size_t size) {
    if (datagrams.size() >= static_cast<size_t>(CommonAreaLayout::STACK_CAPACITY)) {
        say("NESTO.EX5: datagram of %zu bytes dropped (queue of datagrams waiting for a registration full)\n", size);
        return;
    }
    datagrams.emplace_back(data, size);
}

void HandOver::pushQueued() {
    for (const std::string& datagram : datagrams) pushReceiveBuffer(datagram);
    datagrams.clear();
}

// The data in a new shared block one byte longer (so that text ends in a
// NUL), its record on the receive stack; false when it was dropped.
bool HandOver::pushReceiveBuffer(const std::string& data) {
    int32_t top = StackCounter::load(layout->nowRecvBufCount);
    if (!StackCounter::hasRoom(top)) {
        say("NESTO.EX5: datagram of %zu bytes dropped (receive stack full)\n", data.size());
        return false;
    }
    vornapi_cmemoryinfo* block = vornapi_cmemoryinfo_new();
    if (vornapi_cmemoryinfo_create(block, static_cast<uint32_t>(data.size() + 1), 0) == 0) {
        vornapi_cmemoryinfo_delete(block);
        say("NESTO.EX5: datagram of %zu bytes dropped (no shared block: is the session folder full?)\n", data.size());
        return false;
    }
    pushedBlocks.push_back(block);
    std::memcpy(block->Data, data.data(), data.size());
    layout->recvBuffers[top + 1] = BufferRecord{block->Handle, block->Owner, block->Size};
    StackCounter::store(layout->nowRecvBufCount, top + 1);
    say("NESTO.EX5: buffer of %zu bytes pushed (receive stack at %d)\n", data.size(), top + 1);
    return true;
}

// Never waits: a client whose queue is full does not hold up the others.
bool HandOver::reply(uint32_t sender, uint32_t parameter) {
    MessageInfo message;
    VornAPI::Message::create(&message, MSG_NESTO_REGIST_REPLY, 0, area->Handle, area->Size, nullptr);
    bool sent = VornHost::sendMessage(sender, message, 0) == 0;
    say("NESTO.EX5: registration from %u (parameter %u), reply %s\n", sender, parameter,
        sent ? "sent" : "not delivered (its queue is full or it has gone)");
    return sent;
}

void HandOver::addRegistration(uint32_t sender, uint32_t parameter) {
    if (!listedInSession(sender)) {
        say("NESTO.EX5: registration from %u refused: not a program of this session\n", sender);
        return;
    }
    std::lock_guard<std::mutex> hold(lock);
    if (stopping) return;
    // The client that may be popping already has the area: answering it
    // again lets no one else pop.
    if (sender == poppingClient) {
        reply(sender, parameter);
        return;
    }
    for (const auto& waiting : registrations)
        if (waiting.first == sender) return;
    registrations.emplace_back(sender, parameter);
    registered.notify_one();
}

void HandOver::serve() {
    for (;;) {
        uint32_t client;
        int processWatch;
        {
            std::unique_lock<std::mutex> hold(lock);
            registered.wait(hold, [this] { return stopping || !registrations.empty(); });
            if (stopping) return;
            auto [sender, parameter] = registrations.front();
            registrations.pop_front();
            freeBlocksOfEndedClients();
            // Datagrams sent before the registration are pushed for it.
            readWaitingDatagrams();
            pushQueued();
            // Watched before the reply, so its id cannot have been reused yet.
            processWatch = watchProcess(sender);
            bool gone = processWatch < 0 && errno == ESRCH;
            if (!reply(sender, parameter) || gone) {
                if (processWatch >= 0) close(processWatch);
                continue;
            }
            client = sender;
            poppingClient = sender;
        }
        bool ended = awaitPop(client, processWatch);
        std::lock_guard<std::mutex> hold(lock);
        poppingClient = 0;
        if (stopping) {
            if (processWatch >= 0) close(processWatch);
            return;
        }
        std::vector<vornapi_cmemoryinfo*> popped = takePoppedBlocks();
        if (ended) {
            if (processWatch >= 0) close(processWatch);
            freeBlocks(popped);
        } else if (processWatch >= 0) {
            heldByRunningClients.push_back(HeldBlocks{processWatch, std::move(popped)});
        } else {
            // Nothing tells when it ends: its blocks go when the server does.
            pushedBlocks.insert(pushedBlocks.end(), popped.begin(), popped.end());
        }
    }
}

std::vector<vornapi_cmemoryinfo*> HandOver::takePoppedBlocks() {
    int32_t top = StackCounter::load(layout->nowRecvBufCount);
    // A counter a client overwrote says nothing of what is on the stack.
    if (top != -1 && !StackCounter::namesSlot(top)) return {};
    std::set<uint32_t> onStack;
    for (int32_t slot = 0; slot <= top; slot++) onStack.insert(layout->recvBuffers[slot].Handle);
    std::vector<vornapi_cmemoryinfo*> popped;
    std::erase_if(pushedBlocks, [&](vornapi_cmemoryinfo* block) {
        if (onStack.count(block->Handle) != 0) return false;
        popped.push_back(block);
        return true;
    });
    return popped;
}

void HandOver::freeBlocksOfEndedClients() {
    std::erase_if(heldByRunningClients, [](HeldBlocks& held) {
        if (!hasEnded(held.watch)) return false;
        close(held.watch);
        freeBlocks(held.blocks);
        return true;
    });
}

void HandOver::freeBlocks(const std::vector<vornapi_cmemoryinfo*>& blocks) {
    for (vornapi_cmemoryinfo* block : blocks) {
        vornapi_cmemoryinfo_dispose(block);
        vornapi_cmemoryinfo_delete(block);
    }
}

// Until the client has ended, the time allowed has passed, or the server stops.
bool HandOver::awaitPop(uint32_t client, int processWatch) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(POP_WAIT_MS);
    pollfd sources[2] = {{stopSignal, POLLIN, 0}, {processWatch, POLLIN, 0}};
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            say("NESTO.EX5: client %u still running %d ms after its reply; serving the next\n", client, POP_WAIT_MS);
            return false;
        }
        int ready = poll(sources, processWatch >= 0 ? 2 : 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) return false;
        if (ready > 0) return processWatch >= 0 && sources[1].revents != 0;
    }
}

void HandOver::stop() {
    std::lock_guard<std::mutex> hold(lock);
    stopping = true;
    registered.notify_all();
    uint64_t one = 1;
    if (write(stopSignal, &one, sizeof(one)) < 0) {
        // The waiting hand-over then ends at its deadline.
    }
    for (HeldBlocks& held : heldByRunningClients) {
        close(held.watch);
        pushedBlocks.insert(pushedBlocks.end(), held.blocks.begin(), held.blocks.end());
    }
    heldByRunningClients.clear();
    freeBlocks(pushedBlocks);
    pushedBlocks.clear();
}
