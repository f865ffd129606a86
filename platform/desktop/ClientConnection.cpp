/*
 * Serves one client program of the desktop over its socket. Incoming records are read by service,
 * which checks their size and descriptors and hands each to obey; obey checks the fields and then
 * changes the client's windows, the window manager, the compositor or the screen. Events go the
 * other way through sendEvent, which never blocks. A broken rule makes service return false with
 * the reason in its string. HELLO must come first, and a window needs CREATE_WINDOW before other
 * records may name it. User input noted by sendEvent makes the next COMMIT hurry the frame.
 */
#include "ClientConnection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "DesktopServer.h"

namespace Desktop {

namespace {

// Records carried out per turn before the other clients get theirs.
const int RECORDS_PER_TURN = 64;
// Compared before a window is added, so the 256th is still made and the 257th is refused.
const size_t WINDOWS_PER_CLIENT = 256;
// Positions beyond this are no place on any screen; refusing them keeps
// every sum of a position and a size inside an int.
const int MAX_POSITION = 1 << 24;

// Gives text such as "640x480 at 10,20" for the refusal reasons.
std::string describe(const Rect& rect) {
    return std::to_string(rect.width) + "x" + std::to_string(rect.height) + " at " + std::to_string(rect.x) + "," +
           std::to_string(rect.y);
}

// A key or a button the user pressed or let go: what the program draws
// next answers it.
bool fromTheUser(const DesktopMessage& message) {
    // Pointer moves over the window frame do not count, while the other kinds of NC_POINTER do.
    switch (message.type) {
        case MessageType::KEY:
        case MessageType::POINTER_BUTTON: return true;
        case MessageType::NC_POINTER: return message.extra != static_cast<uint32_t>(NcKind::MOVE);
        default: return false;
    }
}

Rect rectOf(const DesktopMessage& message) { return Rect{message.x, message.y, message.width, message.height}; }

// The text may fill its whole array without a NUL, so the search for the end stops at the array's
// size.
std::string textOf(const DesktopMessage& message) {
    return std::string(message.text, strnlen(message.text, sizeof(message.text)));
}

// Both ends are excluded: 16777215 passes, 16777216 does not.
bool reasonablePlace(int x, int y) {
    return x > -MAX_POSITION && x < MAX_POSITION && y > -MAX_POSITION && y < MAX_POSITION;
}

// The outer size of a window whose client area is width × height.
Rect outerFor(const Rect& outer, int width, int height, bool framed) {
    if (!framed) return Rect{outer.x, outer.y, width, height};
    return Rect{outer.x, outer.y, width + 2 * FRAME_BORDER, height + 2 * FRAME_BORDER + TITLE_BAR_HEIGHT};
}

}  // namespace

ClientConnection::ClientConnection(DesktopServer& server, int fd, pid_t pid, std::string programName)
    : server(server), fd(fd), process(pid), program(std::move(programName)) {}

// The connection owns its socket, so the descriptor must not be closed elsewhere.
ClientConnection::~ClientConnection() { close(fd); }

void ClientConnection::sendEvent(const DesktopMessage& message) {
    // Remembered until the client's next COMMIT, which reads and clears it.
    userWaits |= fromTheUser(message);
    // Never waits: a client that does not read loses events, not the desktop its time.
    ssize_t sent;
    do {
        // MSG_NOSIGNAL turns a closed peer into an error return; without it the write could raise
        // SIGPIPE and end the desktop.
        sent = send(fd, &message, sizeof(message), MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent == static_cast<ssize_t>(sizeof(message))) return;
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return;  // gone: its end is read next
    // Only a full socket buffer or a short send gets here. The count is tested before it grows, so
    // the line is printed when it leaves zero and not for each further loss.
    if (dropped++ == 0)
        std::fprintf(stderr, "vorn desktop: %s (process %d) does not read its events; they are dropped until it does\n",
                     program.c_str(), static_cast<int>(process));
}

// Takes up to 64 records and returns true when the socket is drained or the turn is used up; what
// is left waits in the socket for the next call. False means the connection is over: an empty
// reason stands for a closed or failed socket, a filled one for a record that broke the rules.
bool ClientConnection::service(std::string* why) {
    for (int records = 0; records < RECORDS_PER_TURN; records++) {
        DesktopMessage message;
        // Aligned because the CMSG macros read cmsghdr structures straight out of this array. It
        // has room for four descriptors, so a record with two is received whole and refused by
        // count, while one with too many sets MSG_CTRUNC.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
        iovec part{&message, sizeof(message)};
        msghdr header{};
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof(control);
        // MSG_CMSG_CLOEXEC keeps received descriptors from being inherited by a program the
        // desktop executes.
        ssize_t n = recvmsg(fd, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        // An interrupted call still uses up one of the 64 rounds.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n <= 0) {
            why->clear();
            return false;
        }
        // Descriptors are collected before the record is judged, since from here on they belong to
        // this process and have to be closed even when the record is refused.
        std::vector<int> passed;
        for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
            // The length counts the header too: where CMSG_LEN(0) is 16, a cmsg_len of 20 leaves 4
            // bytes, one descriptor.
            size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; i++) {
                int received;
                // Copied bytewise, so the data need not be aligned for an int.
                std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
                passed.push_back(received);
            }
        }
        bool obeyed = false;
        if ((header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0 || n != static_cast<ssize_t>(sizeof(message))) {
            *why = "a record of " + std::to_string(n) + " bytes (records are " + std::to_string(sizeof(message)) + ")";
        } else if (passed.size() > 1) {
            *why = "several descriptors with one record";
        } else {
            obeyed = obey(message, passed.empty() ? -1 : passed[0], why);
        }
        // Closed after obeyed and refused records alike; obey only borrows the descriptor for the
        // length of its call.
        for (int each : passed) close(each);
        if (!obeyed) return false;
    }
    return true;
}

// Looks only among this client's own windows, so a client cannot name another's. On null the
// reason is already set, and callers just return false.
Window* ClientConnection::windowFor(const DesktopMessage& message, std::string* why) {
    auto found = ownWindows.find(message.window);
    if (found != ownWindows.end()) return found->second.get();
    *why = "window " + std::to_string(message.window) + ", which it has not made";
    return nullptr;
}

// Carries out one record. Each case checks the fields before it changes anything, so a record
// refused for its values leaves the windows as they were. A passedFd of -1 means that none came.
bool ClientConnection::obey(const DesktopMessage& message, int passedFd, std::string* why) {
    const MessageType type = message.type;
    if (passedFd >= 0 && type != MessageType::ATTACH_SURFACE) {
        *why = "a descriptor with a record that takes none";
        return false;
    }
    if (!greeted && type != MessageType::HELLO) {
        *why = "a record before its HELLO";
        return false;
    }
    WindowManager& manager = server.windowManager();
    switch (type) {
        case MessageType::HELLO: {
            if (greeted || message.value != PROTOCOL_VERSION) {
                *why = greeted ? "a second HELLO"
                               : "protocol version " + std::to_string(message.value) + " (the desktop speaks " +
                                     std::to_string(PROTOCOL_VERSION) + ")";
                return false;
            }
            // Set before the answer is sent; from now on the other record types are accepted and a
            // second HELLO is refused.
            greeted = true;
            DesktopMessage welcome = MakeMessage(MessageType::WELCOME);
            welcome.width = server.size().width;
            welcome.height = server.size().height;
            welcome.value = PROTOCOL_VERSION;
            sendEvent(welcome);
            return true;
        }
        case MessageType::CREATE_WINDOW: {
            Rect outer = rectOf(message);
            // Id 0 is never given to a window, and an id is free again once DESTROY_WINDOW has
            // erased it.
            if (message.window == 0 || ownWindows.count(message.window) != 0) {
                *why = "a new window with the id " + std::to_string(message.window) + ", which is not free";
                return false;
            }
            if (ownWindows.size() >= WINDOWS_PER_CLIENT) {
                *why = "more than " + std::to_string(WINDOWS_PER_CLIENT) + " windows";
                return false;
            }
            // The opacity must be at most 255 here because it is narrowed to 8 bits below; 256
            // would otherwise turn into 0. Flag bits other than FRAMELESS and NO_FOCUS are
            // refused.
            if (outer.width <= 0 || outer.height <= 0 || outer.width > MAX_SURFACE_SIDE ||
                outer.height > MAX_SURFACE_SIDE || !reasonablePlace(outer.x, outer.y) || message.extra > 255 ||
                (message.value & ~uint32_t{FRAMELESS | NO_FOCUS}) != 0) {
                *why = "a window of " + describe(outer) + ", flags " + std::to_string(message.value) +
                       ", opacity " + std::to_string(message.extra);
                return false;
            }
            auto window = std::make_unique<Window>(*this, message.window, outer, message.value,
                                                   static_cast<uint8_t>(message.extra), textOf(message));
            // The window lives on the heap, so the address the manager sees stays the same when
            // the pointer moves into the map.
            manager.add(*window);
            // A program still starting as the desktop closes closes too.
            if (server.closing()) window->send(MakeMessage(MessageType::CLOSE_REQUEST));
            ownWindows.emplace(message.window, std::move(window));
            return true;
        }
        case MessageType::ATTACH_SURFACE: {
            Window* window = windowFor(message, why);
            if (window == nullptr) return false;
            if (passedFd < 0) {
                *why = "a surface without its descriptor";
                return false;
            }
            // On failure map gets the reason string to fill, and the window keeps the surface it
            // had.
            std::unique_ptr<Surface> surface =
                Surface::map(passedFd, message.width, message.height, static_cast<int>(message.value), why);
            if (!surface) return false;
            window->attach(std::move(surface));
            // The outer rectangle follows the surface: it is the client area.
            Rect outer = outerFor(window->outer(), message.width, message.height, window->framed());
            manager.resize(*window, outer.width, outer.height);
            // Damage gathered so far was checked against the bounds of the earlier surface and may
            // not fit the new one.
            window->pendingDamage().clear();
            return true;
        }
        case MessageType::SHOW_WINDOW: {
            Window* window = windowFor(message, why);
            if (window == nullptr) return false;
            if (message.value > 1) {
                *why = "a window shown " + std::to_string(message.value) + " (1 or 0)";
                return false;
            }
            manager.show(*window, message.value == 1);
            return true;
        }
        case MessageType::MOVE_WINDOW: {
            Window* window = windowFor(message, why);
            if (window == nullptr) return false;
            if (!reasonablePlace(message.x, message.y)) {
                *why = "a move to " + std::to_string(message.x) + "," + std::to_string(message.y);
                return false;
            }
            manager.move(*window, message.x, message.y);
            return true;
        }
        case MessageType::SET_TITLE: {
            Window* window = windowFor(message, why);
            if (window == nullptr) return false;
            window->setTitle(textOf(message));
            // A hidden window keeps the new title without telling the manager.
            if (window->visible()) manager.changed(*window);
            return true;
        }
        case MessageType::SET_OPACITY: {
            Window* window = windowFor(message, why);
            if (window == nullptr) return false;
            if (message.value > 255) {
                *why = "an opacity of " + std::to_string(message.value) + " (0 to 255)";
                return false;
            }
            window->setOpacity(static_cast<uint8_t>(message.value));
            if (window->visible()) manager.changed(*window);
            return true;
        }
        case MessageType::DAMAGE: {
            Window* window = windowFor(message, why);
            if (window == nullptr) return false;
            Rect damaged = rectOf(message);
            // Damage is given in surface coordinates and must lie wholly inside the surface;
            // without a surface it is refused.
            if (window->surface() == nullptr || !window->surface()->bounds().containsRect(damaged)) {
                Rect surface = window->surface() != nullptr ? window->surface()->bounds() : Rect{};
                *why = "damage of " + describe(damaged) + " outside its " + std::to_string(surface.width) + "x" +
                       std::to_string(surface.height) + " surface";
                return false;
            }
            // Only gathered here; nothing is invalidated until COMMIT.
            window->pendingDamage().add(damaged);
            return true;
        }
        case MessageType::COMMIT: {
            Window* window = windowFor(message, why);
            if (window == nullptr) return false;
            if (window->visible()) {
                Rect client = window->client();
                Region shown;
                // Moves the damage from surface to screen coordinates: with the client area at
                // 100,50, a part at 10,20 becomes 110,70. The intersection then cuts off whatever
                // falls outside the client area.
                for (const Rect& part : window->pendingDamage().rects()) shown.add(part.translated(client.x, client.y));
                shown.intersect(client);
                server.compositor().invalidate(shown);
            }
            // Dropped for a hidden window as well, so old damage does not pile up until it is
            // shown.
            window->pendingDamage().clear();
            // Noted even when the window is hidden or the commit carried no damage.
            window->owesFrame(message.value);
            // This commit is taken as the answer to the user's last key or button, so later ones
            // wait for the normal pace until new input is sent.
            if (userWaits) server.hurryFrame();
            userWaits = false;
            return true;
        }
        case MessageType::DESTROY_WINDOW: {
            Window* window = windowFor(message, why);
            if (window == nullptr) return false;
            // The manager must let go first, because the erase destroys the window and leaves the
            // local pointer dangling.
            manager.remove(*window);
            ownWindows.erase(message.window);
            return true;
        }
        case MessageType::TAKE_SCREEN: server.takeScreen(*this); return true;
        case MessageType::RELEASE_SCREEN: server.releaseScreen(*this); return true;
        case MessageType::SCREEN_DAMAGE: {
            Rect damaged = rectOf(message);
            // Holding the screen is checked before the rectangle, so a client without it is
            // refused whatever area it names.
            if (!screenHeld) {
                *why = "screen damage without holding the screen";
                return false;
            }
            if (!server.screenBounds().containsRect(damaged)) {
                *why = "screen damage of " + describe(damaged) + " outside the screen";
                return false;
            }
            server.screenDamaged(*this, damaged, message.value);
            return true;
        }
        // Types without a case, such as the desktop's own WELCOME, end up at the refusal below.
        default: break;
    }
    *why = "a record of type " + std::to_string(static_cast<uint32_t>(type)) + ", which the desktop does not take";
    return false;
}

}  // namespace Desktop
