/*
 * Runs the desktop from one epoll set that holds the listener, the clients, refused connections,
 * the host screen, the timers and watched descriptors. Each turn waits once, serves what is ready,
 * takes the host's input and then presents, so all changes of a turn go into one picture. Window
 * damage and frame buffer damage both end in the compositor's picture and in screenChanged, which
 * present hands to the host. Replies that a frame was shown go out only after that. While a
 * program holds the screen, windows are not composed and the frame buffer is copied into the
 * picture instead.
 */
#include "DesktopServer.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Services.h"

namespace Desktop {

namespace {

// Descriptors ready beyond this number are not lost: they are registered level-triggered, so a
// later wait reports them.
const int EVENTS_PER_WAIT = 32;
// How often a held frame buffer is looked at: well within a frame of a
// 60 Hz screen, so every picture of a video reaches the host in time.
const long FRAME_BUFFER_LOOK_NS = 8'000'000;

}  // namespace

DesktopServer::DesktopServer(HostScreen& host, DesktopSize size, FrameBuffer* frameBuffer)
    : host(host),
      desktopSize(size),
      frameBuffer(frameBuffer),
      composer(size.width, size.height),
      manager(composer),
      framePacer(host.refreshRate()) {
    poller = epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = host.eventDescriptor();
    // A host without a descriptor is not polled; handleHostEvents still takes its events in every
    // turn.
    if (event.data.fd >= 0) epoll_ctl(poller, EPOLL_CTL_ADD, event.data.fd, &event);
    frameBufferTimer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    event.data.fd = frameBufferTimer;
    epoll_ctl(poller, EPOLL_CTL_ADD, frameBufferTimer, &event);
    event.data.fd = framePacer.descriptor();
    epoll_ctl(poller, EPOLL_CTL_ADD, event.data.fd, &event);
}

DesktopServer::~DesktopServer() {
    // Windows go before their clients' connections.
    while (!clients.empty()) disconnect(clients.begin()->first, std::string());
    if (listener >= 0) {
        // Nobody finds the socket any more; who connected before that is told why it is not served.
        unlink(socketPath.c_str());
        // Called without a set, this also empties takenWhileClosing, so the accept below can only
        // turn connections away and makes no new client after the others are gone.
        stopTakingPrograms();
        accept();
        close(listener);
    }
    while (!refused.empty()) letGo(*refused.begin());
    close(frameBufferTimer);
    close(poller);
}

int OpenListeningSocket(const std::string& path, std::string* why) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its closing zero, which the zeroed address supplies: with a sun_path
    // of 108 bytes, 107 is the longest that fits.
    if (path.size() >= sizeof(address.sun_path)) {
        *why = "the session folder's path is too long for a socket: " + path;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size());
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 64) != 0) {
        *why = "cannot listen on " + path + ": " + std::strerror(errno);
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

void DesktopServer::serve(int listeningFd, const std::string& path) {
    listener = listeningFd;
    socketPath = path;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = listener;
    // Programs may have queued up since the socket was opened; the next turn finds them at once.
    epoll_ctl(poller, EPOLL_CTL_ADD, listener, &event);
}

void DesktopServer::watch(int fd, std::function<void()> ready) {
    watched[fd] = std::move(ready);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    epoll_ctl(poller, EPOLL_CTL_ADD, fd, &event);
}

void DesktopServer::unwatch(int fd) {
    // A descriptor that is not watched is left open, so a second call for the same one does not
    // close a number that may since belong to something else.
    if (watched.erase(fd) == 0) return;
    epoll_ctl(poller, EPOLL_CTL_DEL, fd, nullptr);
    close(fd);
}

void DesktopServer::accept() {
    for (;;) {
        int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        // The listener does not block, so the loop ends here once the queue is empty.
        if (fd < 0) return;
        ucred peer{};
        socklen_t length = sizeof(peer);
        std::string program;
        // The kernel supplies the peer's process and user. `program` stays empty unless the user
        // matches and the registry lists the process, and an empty name is what turns the
        // connection away below.
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == getuid()) {
            for (const VornHost::ProcessEntry& entry : VornHost::runningProcesses())
                if (entry.tid == static_cast<uint32_t>(peer.pid)) program = entry.name;
        }
        if (program.empty()) {
            std::fprintf(stderr, "vorn desktop: refused a connection from process %d: not a program of this session\n",
                         static_cast<int>(peer.pid));
            close(fd);
            continue;
        }
        if (!takingPrograms && takenWhileClosing.count(peer.pid) == 0) {
            refuse(fd);
            continue;
        }
        clients[fd] = std::make_unique<ClientConnection>(*this, fd, peer.pid, program);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        epoll_ctl(poller, EPOLL_CTL_ADD, fd, &event);
    }
}

void DesktopServer::refuse(int fd) {
    DesktopMessage refusal = MakeMessage(MessageType::REFUSED);
    const char why[] = "the desktop is closing and takes no more programs";
    static_assert(sizeof(why) <= sizeof(refusal.text));
    std::memcpy(refusal.text, why, sizeof(why));
    // Neither a full queue nor a program already gone may block the desktop or raise SIGPIPE. The
    // result does not matter, as the connection ends either way.
    ssize_t ignored = send(fd, &refusal, sizeof(refusal), MSG_DONTWAIT | MSG_NOSIGNAL);
    (void)ignored;
    // Closed once its hello is read: a connection closed with records
    // unread is reset, and the program would never read the refusal.
    refused.insert(fd);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    epoll_ctl(poller, EPOLL_CTL_ADD, fd, &event);
}

void DesktopServer::letGo(int fd) {
    DesktopMessage record;
    // What the program sent is thrown away; the loop stops at an empty queue, an error or the end
    // of the connection.
    while (recv(fd, &record, sizeof(record), MSG_DONTWAIT) > 0) {
    }
    epoll_ctl(poller, EPOLL_CTL_DEL, fd, nullptr);
    refused.erase(fd);
    close(fd);
}

void DesktopServer::disconnect(int fd, const std::string& why) {
    auto found = clients.find(fd);
    if (found == clients.end()) return;
    ClientConnection& client = *found->second;
    if (!why.empty())
        std::fprintf(stderr, "vorn desktop: cut off %s (process %d): it sent %s\n", client.programName().c_str(),
                     static_cast<int>(client.pid()), why.c_str());
    if (client.droppedEvents() > 0)
        std::fprintf(stderr, "vorn desktop: %s (process %d) left with %llu events dropped\n",
                     client.programName().c_str(), static_cast<int>(client.pid()),
                     static_cast<unsigned long long>(client.droppedEvents()));
    // Has to be added before the client is erased, or droppedEvents() would fall when a program
    // leaves.
    droppedByGone += client.droppedEvents();
    // The connection owns its windows while the manager works with plain pointers to them, so they
    // leave the manager before the erase below destroys them. releaseScreen likewise drops the
    // client's pointer from owedScreenFrames.
    for (const auto& [id, window] : client.windows()) manager.remove(*window);
    releaseScreen(client);
    epoll_ctl(poller, EPOLL_CTL_DEL, fd, nullptr);
    clients.erase(found);
}

void DesktopServer::turn(int timeoutMs) {
    epoll_event events[EVENTS_PER_WAIT];
    int ready;
    do {
        // Events the host already holds need not make its descriptor readable, so the wait then
        // returns at once instead of sleeping on them.
        ready = epoll_wait(poller, events, EVENTS_PER_WAIT, host.eventsWaiting() ? 0 : timeoutMs);
    } while (ready < 0 && errno == EINTR);
    for (int i = 0; i < ready; i++) {
        int fd = events[i].data.fd;
        if (fd == listener) {
            accept();
        } else if (auto client = clients.find(fd); client != clients.end()) {
            std::string why;
            if (!client->second->service(&why)) disconnect(fd, why);
        } else if (refused.count(fd) != 0) {
            letGo(fd);
        } else if (fd == frameBufferTimer) {
            uint64_t ticks;
            // Reading takes the expiry count; left unread, the timer would stay readable and each
            // wait would return immediately.
            ssize_t ignored = read(frameBufferTimer, &ticks, sizeof(ticks));
            (void)ignored;
            lookAtFrameBuffer();
        } else if (fd == framePacer.descriptor()) {
            framePacer.woken();
        } else if (auto callback = watched.find(fd); callback != watched.end()) {
            callback->second();
        }
    }
    handleHostEvents();
    present();
}

void DesktopServer::handleHostEvents() {
    std::vector<HostEvent> events;
    host.takeEvents(&events);
    // What a key or a click changes on the desktop itself (a window raised,
    // a title bar lit) is shown at once.
    const uint64_t invalidatedBefore = composer.invalidations();
    bool userActed = false;
    for (const HostEvent& event : events) {
        userActed |= event.kind == HostEvent::Kind::BUTTON || event.kind == HostEvent::Kind::KEY;
        switch (event.kind) {
            case HostEvent::Kind::CLOSE: closedByHost = true; break;
            case HostEvent::Kind::EXPOSED:
                // The host lost what it showed; the frame buffer's picture
                // is in the canvas while held, so this is right either way.
                screenChanged.add(composer.bounds());
                break;
            case HostEvent::Kind::POINTER:
                if (!screenHeld()) manager.pointerMoved(event.x, event.y);
                break;
            case HostEvent::Kind::BUTTON:
                if (!screenHeld()) manager.button(event.button, event.pressed);
                break;
            case HostEvent::Kind::KEY:
                // While the screen is held the windows are not offered the key at all; otherwise
                // it comes here only when the manager did not take it. The route may be unset, and
                // calling an empty std::function throws.
                if ((screenHeld() || !manager.key(event.keyCode, event.pressed)) && unclaimedKeys)
                    unclaimedKeys(event.keyCode, event.pressed);
                break;
        }
    }
    // The counter, unlike hasDamage(), tells new damage from damage that was already waiting for
    // its refresh.
    if (userActed && composer.invalidations() != invalidatedBefore) framePacer.hurry();
}

void DesktopServer::present() {
    bool composing = false;
    if (windowsWait()) {
        FramePacer::Clock::time_point now = FramePacer::Clock::now();
        composing = framePacer.due(now);
        if (composing) {
            // Frames can be owed with nothing to compose, as when a program commits while another
            // holds the screen; they are still answered below.
            if (!screenHeld() && composer.hasDamage())
                screenChanged.add(composer.compose(manager.stack(), manager.focused()));
            framePacer.composed(now);
        } else {
            framePacer.wakeAtNextRefresh();
        }
    }
    // What a holder drew in the frame buffer is shown at once: a video's
    // pictures keep their own time.
    if (!screenChanged.empty()) {
        host.show(composer.picture(), screenChanged);
        screenChanged.clear();
    }
    // Answered once their picture is on the host screen.
    if (composing) answerWindowFrames();
    answerScreenFrames();
}

bool DesktopServer::windowsWait() const {
    // Damage under a held screen does not count: it cannot be composed before the release and
    // would wake the pacer for nothing.
    if (!screenHeld() && composer.hasDamage()) return true;
    for (const auto& [fd, client] : clients)
        for (const auto& [id, window] : client->windows())
            if (window->owesAFrame()) return true;
    return false;
}

void DesktopServer::answerWindowFrames() {
    for (const auto& [fd, client] : clients) {
        for (const auto& [id, window] : client->windows()) {
            uint32_t serial;
            if (!window->takeOwedFrame(&serial)) continue;
            DesktopMessage done = MakeMessage(MessageType::FRAME_DONE);
            done.value = serial;
            window->send(done);
        }
    }
}

void DesktopServer::answerScreenFrames() {
    for (const auto& [client, serial] : owedScreenFrames) {
        DesktopMessage shown = MakeMessage(MessageType::SCREEN_SHOWN);
        shown.value = serial;
        client->sendEvent(shown);
    }
    owedScreenFrames.clear();
}

// Worked out from the clients instead of stored, as several may hold the screen at once; it is
// free when the last of them lets go.
bool DesktopServer::screenHeld() const {
    for (const auto& [fd, client] : clients)
        if (client->holdsScreen()) return true;
    return false;
}

void DesktopServer::takeScreen(ClientConnection& client) {
    if (frameBuffer != nullptr && !client.holdsScreen()) {
        // Only the first holder loads the desktop's picture; doing it for a second would wipe what
        // the first has drawn.
        if (!screenHeld()) {
            // The frame buffer starts as the desktop looks now.
            if (composer.hasDamage()) screenChanged.add(composer.compose(manager.stack(), manager.focused()));
            frameBuffer->load(composer.pictureImage());
            manager.releasePointer();
            watchFrameBuffer(true);
        }
        client.setHoldsScreen(true);
    }
    client.sendEvent(MakeMessage(MessageType::SCREEN_TAKEN));
}

void DesktopServer::releaseScreen(ClientConnection& client) {
    // disconnect calls this for every client, holder or not, and no reply may stay owed to one
    // about to be destroyed.
    owedScreenFrames.erase(&client);
    if (!client.holdsScreen()) return;
    client.setHoldsScreen(false);
    if (screenHeld()) return;
    // The windows come back over whatever the programs drew.
    watchFrameBuffer(false);
    // compose redraws damage only, and the canvas now holds the programs' picture, so the whole
    // desktop has to be marked.
    composer.invalidateAll();
}

void DesktopServer::screenDamaged(ClientConnection& client, const Rect& part, uint32_t serial) {
    // Takes in whatever else was drawn since the last look, so the host gets it together with this
    // part. The client must be a holder: takeScreen grants that only with a frame buffer, which is
    // used here untested.
    lookAtFrameBuffer();
    frameBuffer->show(part, composer.pictureImage());
    screenChanged.add(part);
    // One serial is kept for each client: if 5 and 6 arrive before the next present, only 6 is
    // answered.
    owedScreenFrames[&client] = serial;
}

void DesktopServer::lookAtFrameBuffer() {
    // A tick may still be waiting when the last holder lets go; without this test it would copy
    // the frame buffer over the windows.
    if (frameBuffer == nullptr || !screenHeld()) return;
    Region changed = frameBuffer->changedSinceLastLook();
    for (const Rect& part : changed.rects()) frameBuffer->show(part, composer.pictureImage());
    screenChanged.add(changed);
}

void DesktopServer::watchFrameBuffer(bool watching) {
    itimerspec period{};
    // it_value sets the first tick and it_interval the ones after, 8 ms apart. Left at zero, they
    // stop the timer.
    if (watching) period.it_interval.tv_nsec = period.it_value.tv_nsec = FRAME_BUFFER_LOOK_NS;
    timerfd_settime(frameBufferTimer, 0, &period, nullptr);
}

void DesktopServer::askEveryWindowToClose() {
    closingAll = true;
    // This only asks: a window stays until its program destroys it or disconnects.
    for (const auto& [fd, client] : clients)
        for (const auto& [id, window] : client->windows()) window->send(MakeMessage(MessageType::CLOSE_REQUEST));
}

DesktopServer::Kind DesktopServer::kindOf(pid_t pid) const {
    Kind kind = Kind::UNKNOWN;
    for (const auto& [fd, client] : clients) {
        if (client->pid() != pid) continue;
        // A process may have several connections, and windows on any of them decide at once. A
        // hold is only noted and the search goes on: a holder on one connection with a window on
        // another is WINDOWED.
        if (!client->windows().empty()) return Kind::WINDOWED;
        if (client->holdsScreen()) kind = Kind::HOLDS_SCREEN;
    }
    return kind;
}

uint64_t DesktopServer::droppedEvents() const {
    uint64_t total = droppedByGone;
    for (const auto& [fd, client] : clients) total += client->droppedEvents();
    return total;
}

}  // namespace Desktop
