/*
 * Talks to the session's desktop over a local socket in fixed-size DesktopMessage records. Opening
 * connects, then trades a HELLO for a WELCOME that brings the desktop's size, using the same send
 * and receive the program uses afterwards. A failed greeting or the destructor closes the socket;
 * a failed send or a Gone result leaves it open, so isOpen alone does not tell that the desktop
 * still answers. desktopRuns looks for a desktop without connecting to it.
 */
#include "DesktopConnection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Services.h"

namespace VornHost {

using Desktop::DesktopMessage;
using Desktop::MessageType;

namespace {

// The desktop answers the greeting at once; a desktop that does not within
// this time is taken as none.
const int WELCOME_TIMEOUT_MS = 2000;

bool connectTo(const std::string& path, int* descriptor, std::string* reason) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit with its NUL, so one exactly as long as sun_path is already refused.
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        *reason = "the session folder has no usable desktop socket path";
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // SOCK_SEQPACKET keeps record boundaries: one sendmsg arrives as one recv, which lets both
    // sides treat any other size as a failure.
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *reason = std::string("cannot make a socket: ") + std::strerror(errno);
        return false;
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        *reason = errno == ENOENT || errno == ECONNREFUSED ? "no desktop runs in this session"
                                                           : std::string("cannot reach the desktop: ") + std::strerror(errno);
        close(fd);
        return false;
    }
    *descriptor = fd;
    return true;
}

}  // namespace

DesktopConnection::~DesktopConnection() {
    if (socket >= 0) close(socket);
}

bool DesktopConnection::open(std::string* failure) {
    std::string reason;
    // With a socket already open, connecting is skipped and only the greeting is exchanged.
    if (socket < 0 && !connectTo(sessionFile(Desktop::DESKTOP_SOCKET), &socket, &reason)) {
        if (failure != nullptr) *failure = reason;
        return false;
    }
    DesktopMessage hello = Desktop::MakeMessage(MessageType::HELLO);
    hello.value = Desktop::PROTOCOL_VERSION;
    // A refusal may already wait for us while the hello finds the connection ended.
    const bool greeted = send(hello);
    DesktopMessage welcome{};
    // When the hello could not be sent, a timeout of 0 picks up only a record that has already
    // arrived.
    const bool answered = receive(&welcome, greeted ? WELCOME_TIMEOUT_MS : 0) == Received::Message;
    if (answered && welcome.type == MessageType::WELCOME && welcome.width > 0 && welcome.height > 0) {
        width = welcome.width;
        height = welcome.height;
        return true;
    }
    close(socket);
    // Back to -1, so isOpen turns false, the destructor does not close the number again, and a
    // later open connects anew.
    socket = -1;
    if (failure == nullptr) return false;
    if (answered && welcome.type == MessageType::REFUSED)
        *failure = std::string(welcome.text, strnlen(welcome.text, sizeof(welcome.text)));
    else
        *failure = "the desktop did not accept this program (is it of this session?)";
    return false;
}

bool DesktopConnection::send(const DesktopMessage& message, int passed) {
    if (socket < 0) return false;
    iovec part{const_cast<DesktopMessage*>(&message), sizeof(message)};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    // Ancillary data starts with a cmsghdr, hence the alignment; CMSG_SPACE also counts the
    // padding around the one descriptor.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    // Without a descriptor the control fields stay null and zero. With one, the receiver gets its
    // own duplicate, and the sender still has to close the number it passed.
    if (passed >= 0) {
        header.msg_control = control;
        header.msg_controllen = sizeof(control);
        cmsghdr* rights = CMSG_FIRSTHDR(&header);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(rights), &passed, sizeof(int));
    }
    for (;;) {
        // MSG_NOSIGNAL turns a vanished desktop into an EPIPE error, so the caller gets false
        // where SIGPIPE would by default end the program.
        ssize_t sent = sendmsg(socket, &header, MSG_NOSIGNAL);
        if (sent == static_cast<ssize_t>(sizeof(message))) return true;
        if (sent < 0 && errno == EINTR) continue;
        return false;
    }
}

DesktopConnection::Received DesktopConnection::receive(DesktopMessage* message, int timeoutMs) {
    if (socket < 0) return Received::Gone;
    pollfd waiting{socket, POLLIN, 0};
    int ready;
    do {
        ready = poll(&waiting, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return Received::Gone;
    if (ready == 0) return Received::Nothing;
    for (;;) {
        // The wait is done by poll alone. Should the record be gone by now, MSG_DONTWAIT gives
        // Nothing instead of blocking past the timeout.
        ssize_t got = recv(socket, message, sizeof(*message), MSG_DONTWAIT);
        if (got == static_cast<ssize_t>(sizeof(*message))) return Received::Message;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Received::Nothing;
        // The end of the connection, or a record we cannot read: either way
        // the desktop is no longer one we can talk to.
        return Received::Gone;
    }
}

bool desktopRuns() {
    // Asking the lock, not the socket: a connection from a process that is
    // no program of the session is one the desktop refuses and reports.
    const std::string lock = sessionFile(Desktop::DESKTOP_LOCK);
    const int fd = lock.empty() ? -1 : open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    // Zeroed because a start and length of 0 cover the whole file and F_OFD_GETLK demands a zero
    // l_pid.
    struct flock whole {};
    // Asks whether a write lock could be placed, which any other lock, read or write, prevents.
    // Nothing is locked: the kernel sets l_type to F_UNLCK if the way is free, else describes the
    // lock that is in it.
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    const bool held = fcntl(fd, F_OFD_GETLK, &whole) == 0 && whole.l_type != F_UNLCK;
    close(fd);
    struct stat socket {};
    // A held lock is not enough: the socket file must be there too before a program can connect.
    return held && stat(sessionFile(Desktop::DESKTOP_SOCKET).c_str(), &socket) == 0 && S_ISSOCK(socket.st_mode);
}

// Leaves through std::exit so that exit handlers run, among them the one in Memory.cpp that
// removes the shared blocks this process created.
void desktopGone() {
    std::fprintf(stderr, "%s: the desktop has gone\n", programFileName().c_str());
    std::fflush(stdout);
    std::exit(1);
}

}  // namespace VornHost
