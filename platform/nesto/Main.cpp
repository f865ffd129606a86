// A stand-in for the network server: it owns the common area, turns every
// UDP datagram that reaches its loopback port into a receive buffer, and
// answers every registration with the area's handle and size.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ProgramEntry.h"
#include "netbuftest/SharedSocket.h"
#include "netbuftest/stdio.h"
#include "vornapi.h"

const intptr_t ProgramConstructors[] = {-1, 0};
const intptr_t ProgramDestructors[] = {-1, 0};

namespace {

const uint32_t MSG_NESTO_REGIST = 7;
const uint32_t MSG_NESTO_REGIST_REPLY = 11;
const char GREETING[] = "Hello from NESTO.EX5: no datagram has arrived yet.";

struct CommonArea {
    uint32_t handle;
    uint32_t size;
};

// The port of --port N, 0 to let the system choose; false for anything else.
bool parsePort(List<char*>* arguments, uint16_t* port) {
    *port = 0;
    int count = arguments->size();
    if (count == 0) return true;
    if (count != 2 || std::strcmp(arguments->get(0), "--port") != 0) return false;
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(arguments->get(1), &end, 10);
    if (errno != 0 || end == arguments->get(1) || *end != '\0' || value < 1 || value > 65535) return false;
    *port = static_cast<uint16_t>(value);
    return true;
}

// A UDP socket bound to 127.0.0.1; -1 on failure. `port` becomes the bound one.
int openLoopbackSocket(uint16_t* port) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(*port);
    socklen_t length = sizeof(address);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

// The registrations arrive on the message endpoint, whose receive blocks:
// they are answered on a thread of their own while the first one waits for
// datagrams. Replies carry only the area's fixed handle and size.
void* answerRegistrations(void* context) {
    const CommonArea* area = static_cast<const CommonArea*>(context);
    MessageInfo message;
    for (;;) {
        // The blocking receive fails only when the endpoint is unusable:
        // with no way to hear registrations the server stops.
        if (VornAPI::Message::receive(&message) != 0) {
            logprintf("NESTO.EX5: message receive failed; stopping\n");
            kill(getpid(), SIGTERM);
            return nullptr;
        }
        if (message.header != MSG_NESTO_REGIST) continue;
        MessageInfo reply;
        VornAPI::Message::create(&reply, MSG_NESTO_REGIST_REPLY, 0, area->handle, area->size, nullptr);
        int result = VornAPI::Message::send(message.sender, &reply);
        logprintf("NESTO.EX5: registration from %u (parameter %u), reply %s\n", message.sender, message.arg2,
                  result == 0 ? "sent" : "not delivered");
    }
    return nullptr;
}

// SIGINT and SIGTERM end the server through a descriptor, so that it can
// remove its shared blocks; blocked before any thread starts, so all inherit it.
int openStopSignals() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr) != 0) return -1;
    return signalfd(-1, &stopSignals, SFD_CLOEXEC);
}

// Pushes every datagram until a stop signal arrives.
void receiveDatagrams(int udp, int stop, SharedSocket* socket) {
    static char datagram[65536];
    pollfd sources[2] = {{udp, POLLIN, 0}, {stop, POLLIN, 0}};
    for (;;) {
        if (poll(sources, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (sources[1].revents != 0) return;
        if (sources[0].revents == 0) continue;
        ssize_t length = recv(udp, datagram, sizeof(datagram), 0);
        if (length < 0) continue;
        if (socket->addBuffer(datagram, static_cast<uint32_t>(length), SharedSocket::RECEIVE) != 0)
            logprintf("NESTO.EX5: datagram of %d bytes dropped (receive stack full or no shared memory)\n",
                      static_cast<int>(length));
    }
}

}  // namespace

int ProgramMain(List<char*>* arguments) {
    uint16_t port = 0;
    if (!parsePort(arguments, &port)) {
        std::printf("usage: NESTO.EX5 [--port N]   (N from 1 to 65535)\n");
        return -1;
    }
    int udp = openLoopbackSocket(&port);
    if (udp < 0) {
        std::printf("NESTO.EX5: cannot listen on udp 127.0.0.1:%u: %s\n", port, std::strerror(errno));
        return -1;
    }
    std::printf("NESTO.EX5 listening on udp 127.0.0.1:%u\n", port);
    std::fflush(stdout);

    vornapi_cmemoryinfo* areaMemory = vornapi_cmemoryinfo_new();
    if (vornapi_cmemoryinfo_create(areaMemory, sizeof(SharedSocket), 0) == 0) {
        std::printf("NESTO.EX5: cannot create the common area (is the session folder usable?)\n");
        vornapi_cmemoryinfo_delete(areaMemory);
        return -1;
    }
    SharedSocket* socket = new (areaMemory->Data) SharedSocket();
    socket->addBuffer(GREETING, sizeof(GREETING) - 1, SharedSocket::RECEIVE);

    int stop = openStopSignals();
    static CommonArea area = {areaMemory->Handle, areaMemory->Size};
    pthread_t replier;
    int started = stop < 0 ? errno : pthread_create(&replier, nullptr, answerRegistrations, &area);
    if (started == 0) {
        pthread_detach(replier);
        receiveDatagrams(udp, stop, socket);
        logprintf("NESTO.EX5: stopping\n");
    } else {
        std::printf("NESTO.EX5: cannot start: %s\n", std::strerror(started));
    }
    releaseCreatedBuffers();
    vornapi_cmemoryinfo_dispose(areaMemory);
    vornapi_cmemoryinfo_delete(areaMemory);
    return started == 0 ? 0 : -1;
}
