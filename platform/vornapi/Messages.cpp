// Messages between programs: one Unix datagram socket "msg-<pid>" per
// program in the session folder. The kernel attaches the sender's process
// id to every datagram, so a sender cannot be forged (short of the privilege
// to claim any process id). The keyboard server is whoever holds the role
// lock; programs register for its keys with a file "kbd-<pid>".
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Host.h"
#include "Services.h"

namespace {

// What travels: the record without its sender.
struct WireMessage {
    uint32_t magic;
    uint32_t header;
    uint32_t arg1;
    uint32_t arg2;
    uint32_t arg3;
    char string[128];
};
static_assert(sizeof(MessageInfo::string) == sizeof(WireMessage::string));
const uint32_t WIRE_MAGIC = 0x47534D56;  // "VMSG"

const char ENDPOINT_PREFIX[] = "msg-";
const char KEYBOARD_PREFIX[] = "kbd-";
const char ROLE_RECORD[] = "keyboard-server";
const char ROLE_LOCK[] = "keyboard-server.lock";

int endpoint = -1;
int roleLock = -1;
pid_t roleLockPid = 0;

std::string endpointPath(pid_t pid) { return VornHost::sessionFile(ENDPOINT_PREFIX + std::to_string(pid)); }
std::string keyboardPath(pid_t pid) { return VornHost::sessionFile(KEYBOARD_PREFIX + std::to_string(pid)); }

bool fillAddress(const std::string& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address->sun_path)) return false;
    std::memcpy(address->sun_path, path.c_str(), path.size());
    return true;
}

// The session folder held open, for socket paths too long for an address.
int sessionFolder() {
    static int fd = VornHost::sessionDirectory().empty()
                        ? -1
                        : open(VornHost::sessionDirectory().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

// The endpoint's address: its path, or when that is longer than an address
// holds, the same file reached through the open session folder.
bool endpointAddress(pid_t pid, sockaddr_un* address) {
    if (fillAddress(endpointPath(pid), address)) return true;
    int folder = sessionFolder();
    return folder >= 0 &&
           fillAddress("/proc/self/fd/" + std::to_string(folder) + "/" + ENDPOINT_PREFIX + std::to_string(pid), address);
}

int sendingSocket() {
    static int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return fd;
}

// "<digits>" at the start of text, or false.
bool parseNumber(const std::string& text, size_t* position, uint64_t* value) {
    size_t start = *position;
    while (*position < text.size() && *position - start < 20 && text[*position] >= '0' && text[*position] <= '9')
        (*position)++;
    if (*position == start) return false;
    *value = std::strtoull(text.c_str() + start, nullptr, 10);
    return true;
}

// The last holder of the keyboard server role: "<pid> <start time>".
bool readRoleHolder(VornHost::ProcessIdentity* holder) {
    std::string text;
    if (!VornHost::readSmallFile(VornHost::sessionFile(ROLE_RECORD), &text)) return false;
    size_t position = 0;
    uint64_t pid = 0;
    uint64_t startTime = 0;
    if (!parseNumber(text, &position, &pid) || position >= text.size() || text[position++] != ' ' ||
        !parseNumber(text, &position, &startTime) || pid == 0 || pid > 0x7FFFFFFF)
        return false;
    *holder = VornHost::ProcessIdentity{static_cast<pid_t>(pid), startTime};
    return true;
}

bool keyboardRegistrationIsLive(pid_t pid) {
    std::string text;
    size_t position = 0;
    uint64_t startTime = 0;
    return VornHost::readSmallFile(keyboardPath(pid), &text) && parseNumber(text, &position, &startTime) &&
           VornHost::isRunning(VornHost::ProcessIdentity{pid, startTime});
}

// The id in a file name "<prefix><digits>"; 0 for any other name.
pid_t numberedFilePid(const char* fileName, const char* prefix) {
    size_t prefixLength = std::strlen(prefix);
    if (std::strncmp(fileName, prefix, prefixLength) != 0) return 0;
    const char* digits = fileName + prefixLength;
    size_t length = std::strlen(digits);
    if (length == 0 || length > 9 || std::strspn(digits, "0123456789") != length) return 0;
    return static_cast<pid_t>(std::atoi(digits));
}

}  // namespace

namespace VornHost {

// Registered programs, from the "kbd-<pid>" files.
std::vector<uint32_t> keyboardRegistrations() {
    std::vector<uint32_t> programs;
    const std::string& session = VornHost::sessionDirectory();
    DIR* folder = session.empty() ? nullptr : opendir(session.c_str());
    if (folder == nullptr) return programs;
    while (dirent* item = readdir(folder)) {
        pid_t pid = numberedFilePid(item->d_name, KEYBOARD_PREFIX);
        if (pid <= 0) continue;
        if (keyboardRegistrationIsLive(pid)) {
            programs.push_back(static_cast<uint32_t>(pid));
        } else if (processGone(pid)) {
            unlink((session + "/" + item->d_name).c_str());
        }
    }
    closedir(folder);
    return programs;
}

bool openEndpoint() {
    sockaddr_un address;
    std::string path = endpointPath(getpid());
    if (!endpointAddress(getpid(), &address)) return false;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int on = 1;
    // Credentials must be asked for before the first datagram arrives.
    if (setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on)) != 0) {
        close(fd);
        return false;
    }
    unlink(path.c_str());  // left by an earlier process with our id
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return false;
    }
    chmod(path.c_str(), 0600);  // the folder already keeps others out; this whatever the umask
    if (endpoint >= 0) close(endpoint);
    endpoint = fd;
    return true;
}

void closeEndpoint() {
    if (endpoint < 0) return;
    close(endpoint);
    endpoint = -1;
    unlink(endpointPath(getpid()).c_str());
}

void removeEndpointOf(pid_t pid) { unlink(endpointPath(pid).c_str()); }

// An endpoint whose entry has already gone is found by its name alone.
void removeEndpointIfGone(const char* fileName) {
    pid_t pid = numberedFilePid(fileName, ENDPOINT_PREFIX);
    if (pid > 0 && processGone(pid)) removeEndpointOf(pid);
}
void removeKeyboardRegistration(pid_t pid) { unlink(keyboardPath(pid).c_str()); }

int sendMessage(uint32_t tid, const MessageInfo& message, int timeoutMs) {
    sockaddr_un address;
    if (tid == 0 || tid > 0x7FFFFFFF || !endpointAddress(static_cast<pid_t>(tid), &address)) return -1;
    int fd = sendingSocket();
    if (fd < 0) return -1;
    WireMessage wire{};
    wire.magic = WIRE_MAGIC;
    wire.header = message.header;
    wire.arg1 = message.arg1;
    wire.arg2 = message.arg2;
    wire.arg3 = message.arg3;
    std::memcpy(wire.string, message.string, sizeof(wire.string));
    wire.string[sizeof(wire.string) - 1] = '\0';
    // The kernel waits on a full queue for at most the timeout (a zero
    // timeout there would mean for ever).
    int flags = MSG_NOSIGNAL | (timeoutMs <= 0 ? MSG_DONTWAIT : 0);
    static int timeoutSet = 0;
    if (timeoutMs > 0 && timeoutMs != timeoutSet) {
        timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit)) != 0) return -1;
        timeoutSet = timeoutMs;
    }
    for (;;) {
        ssize_t n = sendto(fd, &wire, sizeof(wire), flags, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        if (n == static_cast<ssize_t>(sizeof(wire))) return 0;
        if (n < 0 && errno == EINTR) continue;
        return -1;
    }
}

// A keyboard server that dies between sending a key and answering for it
// leaves its client to ask the next one, which sends the key again with the
// same request number in arg3: that second copy is dropped. Programs see
// key events with arg3 0, as ever.
bool isRepeatedKey(MessageInfo* message) {
    static uint32_t lastKeyRequest = 0;
    if (message->header != MSG_KEYBOARD_EVENT || message->arg3 == 0) return false;
    bool repeated = message->arg3 == lastKeyRequest;
    lastKeyRequest = message->arg3;
    message->arg3 = 0;
    return repeated;
}

int receiveMessage(MessageInfo* message, int timeoutMs) {
    if (message == nullptr || endpoint < 0) return -1;
    for (;;) {
        // Waiting for ever is the blocking read itself.
        if (timeoutMs >= 0) {
            pollfd ready{endpoint, POLLIN, 0};
            int polled = poll(&ready, 1, timeoutMs);
            if (polled < 0 && errno == EINTR) continue;
            if (polled < 0) return -1;
            if (polled == 0) return 1;
        }
        WireMessage wire;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        iovec part{&wire, sizeof(wire)};
        msghdr header{};
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof(control);
        ssize_t n = recvmsg(endpoint, &header, (timeoutMs >= 0 ? MSG_DONTWAIT : 0) | MSG_CMSG_CLOEXEC);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return -1;
        const cmsghdr* credentials = CMSG_FIRSTHDR(&header);
        // Anything not in our format, or without the kernel's word on who
        // sent it, is dropped.
        if (n != static_cast<ssize_t>(sizeof(wire)) || (header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0 ||
            wire.magic != WIRE_MAGIC || credentials == nullptr || credentials->cmsg_level != SOL_SOCKET ||
            credentials->cmsg_type != SCM_CREDENTIALS || credentials->cmsg_len != CMSG_LEN(sizeof(ucred)))
            continue;
        ucred sender;
        std::memcpy(&sender, CMSG_DATA(credentials), sizeof(sender));
        message->header = wire.header;
        message->arg1 = wire.arg1;
        message->arg2 = wire.arg2;
        message->arg3 = wire.arg3;
        message->sender = static_cast<uint32_t>(sender.pid);
        if (isRepeatedKey(message)) continue;
        std::memcpy(message->string, wire.string, sizeof(message->string));
        message->string[sizeof(message->string) - 1] = '\0';
        return 0;
    }
}

int endpointDescriptor() { return endpoint; }

bool claimKeyboardServer() {
    std::string lockPath = sessionFile(ROLE_LOCK);
    if (lockPath.empty()) return false;
    if (roleLock >= 0 && roleLockPid == getpid()) return true;
    if (roleLock >= 0) {
        // Inherited through fork: the lock stays the parent's.
        close(roleLock);
        roleLock = -1;
    }
    int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // The kernel drops the lock when the holder dies, so no holder is stale.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    ProcessIdentity self = currentProcess();
    std::string record = std::to_string(self.pid) + " " + std::to_string(self.startTime) + "\n";
    if (!replaceFile(sessionFile(ROLE_RECORD), record)) {
        close(fd);
        return false;
    }
    roleLock = fd;
    roleLockPid = getpid();
    return true;
}

// The record stays: messages this process sent are still the server's.
void releaseKeyboardServer() {
    if (roleLock < 0) return;
    if (roleLockPid == getpid()) flock(roleLock, LOCK_UN);
    close(roleLock);
    roleLock = -1;
}

void forgetKeyboardServer() {
    if (roleLock < 0 || roleLockPid != getpid()) return;
    unlink(sessionFile(ROLE_RECORD).c_str());
    unlink(sessionFile(ROLE_LOCK).c_str());
    releaseKeyboardServer();
}

uint32_t keyboardServerTid() {
    ProcessIdentity holder;
    if (!readRoleHolder(&holder) || !isRunning(holder)) return VornAPI::Message::NOT_RUNNING;
    return static_cast<uint32_t>(holder.pid);
}

int sendKeyToRegisteredPrograms(uint32_t keyCode, bool pressed, int timeoutMs) {
    MessageInfo message;
    VornAPI::Message::create(&message, MSG_KEYBOARD_EVENT, keyCode, pressed ? 1u : 0u, 0, nullptr);
    int reached = 0;
    // A program that stopped reading loses keys rather than stalling the rest.
    for (uint32_t program : keyboardRegistrations())
        if (sendMessage(program, message, timeoutMs) == 0) reached++;
    return reached;
}

}  // namespace VornHost

namespace VornAPI::Message {

void create(MessageInfo* message, uint32_t header, uint32_t arg1, uint32_t arg2, uint32_t arg3, const char* string) {
    if (message == nullptr) return;
    std::memset(message, 0, sizeof(*message));
    message->header = header;
    message->arg1 = arg1;
    message->arg2 = arg2;
    message->arg3 = arg3;
    if (string != nullptr) std::strncpy(message->string, string, sizeof(message->string) - 1);
}

// A full queue is waited on for a while; a receiver that is gone fails at once.
int send(uint32_t tid, MessageInfo* message) {
    if (message == nullptr) return -1;
    return VornHost::sendMessage(tid, *message, 5000);
}

int receive(MessageInfo* message) { return VornHost::receiveMessage(message, -1); }

// The role holder's messages stay its own after it has gone; a later process
// with the same id is someone else.
bool isKeyboardServer(uint32_t sender) {
    VornHost::ProcessIdentity holder;
    if (!readRoleHolder(&holder) || static_cast<uint32_t>(holder.pid) != sender) return false;
    return VornHost::isRunning(holder) || VornHost::processGone(holder.pid);
}

}  // namespace VornAPI::Message

int vornapi_register_to_server(int server, int on) {
    if (server != 1 || VornHost::sessionDirectory().empty()) return 0;
    pid_t pid = getpid();
    if (on == 0) {
        VornHost::removeKeyboardRegistration(pid);
        return 1;
    }
    // Keys go to the endpoint, so a program without one cannot register.
    if (endpoint < 0) return 0;
    return VornHost::replaceFile(keyboardPath(pid), std::to_string(VornHost::currentProcess().startTime) + "\n") ? 1 : 0;
}
