// A stand-in for the network server: it owns the common area, turns every
// UDP datagram that reaches its loopback port into a receive buffer, and
// answers every registration with the area's handle and size.
// Threads: this one reads datagrams and waits for the stop signal, one
// receives registrations, one hands buffers over (HandOver.h).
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
#include <thread>

#include "HandOver.h"
#include "NetworkServer.h"
#include "ProgramEntry.h"
#include "vornapi.h"

const intptr_t ProgramConstructors[] = {-1, 0};
const intptr_t ProgramDestructors[] = {-1, 0};

namespace {

const char USAGE[] =
    "usage: NESTO.EX5 [--port N]   (N from 1 to 65535; without it the system picks a free port)\n";
const char GREETING[] = "Hello from NESTO.EX5: no datagram has arrived yet.";
// Room for bursts of datagrams between two reads (the system may give less).
const int RECEIVE_BUFFER_BYTES = 4 << 20;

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
    int on = 1;
    int bytes = RECEIVE_BUFFER_BYTES;
    // The count of datagrams the system drops comes with each one read.
    setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof(on));
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes));
    return fd;
}

// Registrations arrive on the message endpoint, whose receive blocks: they
// are taken on a thread of their own and answered by the hand-over.
void receiveRegistrations(HandOver* handOver) {
    MessageInfo message;
    for (;;) {
        // The blocking receive fails only when the endpoint is unusable:
        // with no way to hear registrations the server stops.
        if (VornAPI::Message::receive(&message) != 0) {
            std::printf("NESTO.EX5: message receive failed; stopping\n");
            std::fflush(stdout);
            kill(getpid(), SIGTERM);
            return;
        }
        if (message.header == MSG_NESTO_REGIST) handOver->addRegistration(message.sender, message.arg2);
    }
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

// Queues every datagram until a stop signal arrives.
void receiveDatagrams(int udp, int stop, HandOver* handOver) {
    pollfd sources[2] = {{udp, POLLIN, 0}, {stop, POLLIN, 0}};
    for (;;) {
        if (poll(sources, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (sources[1].revents != 0) return;
        if (sources[0].revents != 0) handOver->readDatagrams();
    }
}

}  // namespace

int ProgramMain(List<char*>* arguments) {
    uint16_t port = 0;
    if (arguments->size() == 1 && std::strcmp(arguments->get(0), "--help") == 0) {
        std::printf("%s", USAGE);
        return 0;
    }
    if (!parsePort(arguments, &port)) {
        std::printf("%s", USAGE);
        return 2;
    }
    int udp = openLoopbackSocket(&port);
    if (udp < 0) {
        std::printf("NESTO.EX5: cannot listen on udp 127.0.0.1:%u: %s\n", port, std::strerror(errno));
        return -1;
    }
    std::printf("NESTO.EX5 listening on udp 127.0.0.1:%u\n", port);
    std::fflush(stdout);

    vornapi_cmemoryinfo* areaMemory = vornapi_cmemoryinfo_new();
    if (vornapi_cmemoryinfo_create(areaMemory, sizeof(CommonAreaLayout), 0) == 0) {
        std::printf("NESTO.EX5: cannot create the common area (is the session folder usable?)\n");
        vornapi_cmemoryinfo_delete(areaMemory);
        return -1;
    }
    new (areaMemory->Data) CommonAreaLayout();
    // Lives until the process ends: the registration thread is never joined.
    static HandOver* handOver = new HandOver(areaMemory, udp);
    handOver->pushNow(GREETING);

    int stop = openStopSignals();
    if (stop < 0) {
        std::printf("NESTO.EX5: cannot start: %s\n", std::strerror(errno));
        return -1;
    }
    std::thread(receiveRegistrations, handOver).detach();
    std::thread server(&HandOver::serve, handOver);
    receiveDatagrams(udp, stop, handOver);
    std::printf("NESTO.EX5: stopping\n");
    std::fflush(stdout);
    handOver->stop();
    server.join();
    vornapi_cmemoryinfo_dispose(areaMemory);
    vornapi_cmemoryinfo_delete(areaMemory);
    return 0;
}
