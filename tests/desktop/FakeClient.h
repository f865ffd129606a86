// A program's side of the desktop protocol, written plainly for the tests:
// it connects, makes windows with surfaces it fills, and reads events.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "DesktopProtocol.h"
#include "Region.h"

// Speaks a program's side of the protocol over a SOCK_SEQPACKET Unix socket, one fixed-size
// DesktopMessage per record. Pixels travel through shared memory instead: makeSurface maps a
// memfd, fill writes to it, attach passes its descriptor, and damage and commit announce the
// change. Sending and reading are separate, so a caller sends, lets the desktop work, then calls
// read and searches `received`. A FakeSurface describes one such mapping, which the client keeps
// until it is replaced or the client is destroyed.
struct FakeSurface {
    int fd = -1;
    uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    size_t bytes = 0;
};

class FakeClient {
public:
    explicit FakeClient(const std::string& socketPath) {
        fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // No terminator is copied; the zeroed address supplies it, so the path must be shorter
        // than sun_path.
        std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size());
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            close(fd);
            fd = -1;
        }
    }
    // Surfaces outlive disconnect() and are released here, so their pixels stay mapped after the
    // connection is gone.
    ~FakeClient() {
        disconnect();
        for (auto& [id, surface] : surfaces) {
            munmap(surface.pixels, surface.bytes);
            close(surface.fd);
        }
    }
    // A copy would close the same descriptors and unmap the same memory a second time.
    FakeClient(const FakeClient&) = delete;
    FakeClient& operator=(const FakeClient&) = delete;

    // Knows this side only: when the desktop hangs up, read() returns false while this stays true.
    bool connected() const { return fd >= 0; }
    void disconnect() {
        if (fd >= 0) close(fd);
        fd = -1;
    }

    bool sendRecord(const Desktop::DesktopMessage& message, int passedFd = -1) {
        return sendBytes(&message, sizeof(message), passedFd);
    }
    // Takes any size, so a record need not be a whole DesktopMessage.
    bool sendBytes(const void* data, size_t size, int passedFd = -1) {
        iovec part{const_cast<void*>(data), size};
        msghdr header{};
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        // SCM_RIGHTS gives the receiver its own duplicate of the descriptor, so the caller still
        // owns passedFd and must close it.
        if (passedFd >= 0) {
            header.msg_control = control;
            header.msg_controllen = sizeof(control);
            cmsghdr* c = CMSG_FIRSTHDR(&header);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(c), &passedFd, sizeof(int));
        }
        // With MSG_NOSIGNAL a closed peer gives false; without it SIGPIPE would by default end the
        // whole test process.
        return sendmsg(fd, &header, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
    }

    // True means only that the record was sent; the WELCOME must be read afterwards, as
    // LocalDesktop::connect does.
    bool hello() {
        Desktop::DesktopMessage message = Desktop::MakeMessage(Desktop::MessageType::HELLO);
        message.value = Desktop::PROTOCOL_VERSION;
        return sendRecord(message);
    }

    // A window whose client area is filled with `colour`, shown and
    // committed with serial 1; its outer rectangle is `outer`.
    void openWindow(uint32_t id, Desktop::Rect outer, uint32_t colour, uint32_t flags = 0, uint32_t opacity = 255,
                    const char* title = "Test") {
        using namespace Desktop;
        DesktopMessage create = MakeMessage(MessageType::CREATE_WINDOW, id);
        create.x = outer.x;
        create.y = outer.y;
        create.width = outer.width;
        create.height = outer.height;
        create.value = flags;
        create.extra = opacity;
        std::strncpy(create.text, title, sizeof(create.text) - 1);
        sendRecord(create);
        bool framed = (flags & FRAMELESS) == 0;
        // The surface covers the client area alone: a framed window loses the border on both sides
        // and the title bar once from its height, a frameless one loses nothing.
        int width = framed ? outer.width - 2 * FRAME_BORDER : outer.width;
        int height = framed ? outer.height - 2 * FRAME_BORDER - TITLE_BAR_HEIGHT : outer.height;
        FakeSurface& surface = makeSurface(id, width, height);
        fill(id, colour);
        attach(id, surface.fd);
        DesktopMessage show = MakeMessage(MessageType::SHOW_WINDOW, id);
        show.value = 1;
        sendRecord(show);
        // Damage counts from the surface's own corner, so it starts at 0,0 wherever `outer` lies.
        damage(id, Rect{0, 0, width, height});
        commit(id, 1);
    }

    FakeSurface& makeSurface(uint32_t id, int width, int height, bool sealed = true) {
        FakeSurface& surface = surfaces[id];
        // Reusing an id frees the old mapping first, so pixel pointers taken from it earlier
        // become invalid.
        if (surface.fd >= 0) {
            munmap(surface.pixels, surface.bytes);
            close(surface.fd);
        }
        surface.width = width;
        surface.height = height;
        // Four bytes a pixel with no row padding: 100 by 80 gives 32000 bytes, and attach then
        // sends a row length of 400.
        surface.bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
        surface.fd = memfd_create("fake-surface", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (ftruncate(surface.fd, static_cast<off_t>(surface.bytes)) != 0) return surface;
        // The shrink seal keeps the file from being cut short under a mapping, where touching the
        // lost pages would raise SIGBUS; F_SEAL_SEAL bars later changes to the seals.
        if (sealed) fcntl(surface.fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL);
        surface.pixels = static_cast<uint32_t*>(
            mmap(nullptr, surface.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, surface.fd, 0));
        return surface;
    }
    // An unknown id adds an empty entry with fd -1 instead of failing.
    FakeSurface& surface(uint32_t id) { return surfaces[id]; }

    void fill(uint32_t id, uint32_t colour) {
        FakeSurface& surface = surfaces[id];
        for (int i = 0; i < surface.width * surface.height; i++) surface.pixels[i] = colour;
    }
    // The size comes from the stored surface but the descriptor from the caller, so the two can
    // differ; -1 sends no descriptor at all.
    void attach(uint32_t id, int surfaceFd) {
        Desktop::DesktopMessage message = Desktop::MakeMessage(Desktop::MessageType::ATTACH_SURFACE, id);
        message.width = surfaces[id].width;
        message.height = surfaces[id].height;
        message.value = static_cast<uint32_t>(surfaces[id].width * 4);
        sendRecord(message, surfaceFd);
    }
    void damage(uint32_t id, Desktop::Rect rect) {
        Desktop::DesktopMessage message = Desktop::MakeMessage(Desktop::MessageType::DAMAGE, id);
        message.x = rect.x;
        message.y = rect.y;
        message.width = rect.width;
        message.height = rect.height;
        sendRecord(message);
    }
    void commit(uint32_t id, uint32_t serial) {
        Desktop::DesktopMessage message = Desktop::MakeMessage(Desktop::MessageType::COMMIT, id);
        message.value = serial;
        sendRecord(message);
    }
    void simple(Desktop::MessageType type, uint32_t id = 0, uint32_t value = 0) {
        Desktop::DesktopMessage message = Desktop::MakeMessage(type, id);
        message.value = value;
        sendRecord(message);
    }

    // Reads what has arrived into `received`; false once the desktop has
    // closed the connection.
    bool read() {
        for (;;) {
            Desktop::DesktopMessage message;
            ssize_t n = recv(fd, &message, sizeof(message), MSG_DONTWAIT);
            if (n == static_cast<ssize_t>(sizeof(message))) {
                received.push_back(message);
                continue;
            }
            // An empty queue is the one good ending; an end of stream (0), a short record or
            // another error gives false. Records read before that stay in `received`.
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }
    // The first event of this type (and window, when given) read so far.
    const Desktop::DesktopMessage* find(Desktop::MessageType type, uint32_t window = 0) const {
        // The result points into `received`, so a later read() that appends can leave it dangling.
        for (const Desktop::DesktopMessage& message : received)
            if (message.type == type && (window == 0 || message.window == window)) return &message;
        return nullptr;
    }
    size_t count(Desktop::MessageType type) const {
        size_t n = 0;
        for (const Desktop::DesktopMessage& message : received) n += message.type == type;
        return n;
    }

    // In arrival order and never cleared here, so an old FRAME_DONE still satisfies
    // LocalDesktop::shown; frameDone tells commits apart by serial.
    std::vector<Desktop::DesktopMessage> received;

private:
    int fd = -1;
    // Map entries stay put when others are added, so references from makeSurface remain valid.
    std::map<uint32_t, FakeSurface> surfaces;
};
