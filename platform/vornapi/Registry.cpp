// The process registry: a file "proc-<pid>" per running program in the
// session folder, holding "<start time> <name>". The start time tells a live
// entry from a dead process whose id came back.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Host.h"
#include "Services.h"

namespace VornHost {
// Messages.cpp: the endpoint of this process, and what goes with it at exit.
bool openEndpoint();
void closeEndpoint();
void removeKeyboardRegistration(pid_t pid);
void removeEndpointOf(pid_t pid);
void removeEndpointIfGone(const char* fileName);
}  // namespace VornHost

namespace {

const char ENTRY_PREFIX[] = "proc-";
const size_t MAX_NAME = 255;

// Zero until joinSession has opened an endpoint, then the id of the process that did. It is
// compared with getpid() so that a forked child, which inherits the value, is not taken for the
// joined process.
pid_t joinedPid = 0;

// The fields of /proc/PID/stat from the state on: the command name before
// them may hold anything, so they count from its last ")".
bool readProcessFields(pid_t pid, std::string* fields) {
    int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[1024];
    ssize_t n = read(fd, buffer, sizeof(buffer) - 1);
    close(fd);
    if (n <= 0) return false;
    std::string stat(buffer, static_cast<size_t>(n));
    // A process named "a) b" reads as "42 (a) b) S 1 ...", so the search runs from the end.
    // Skipping the bracket and the space after it leaves "S 1 ...", with the state letter at index
    // 0.
    size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos || nameEnd + 2 >= stat.size()) return false;
    *fields = stat.substr(nameEnd + 2);
    return true;
}

bool readProcessStartTime(pid_t pid, uint64_t* startTime, bool* zombie) {
    std::string stat;
    if (!readProcessFields(pid, &stat)) return false;
    char state = stat[0];
    *zombie = state == 'Z' || state == 'X' || state == 'x';
    size_t position = 0;
    // The text starts at field 3, the state, and the start time is field 22, so 19 spaces are
    // stepped over. The value counts clock ticks since boot.
    for (int field = 3; field < 22; field++) {
        position = stat.find(' ', position);
        if (position == std::string::npos) return false;
        position++;
    }
    *startTime = std::strtoull(stat.c_str() + position, nullptr, 10);
    return true;
}

std::string entryPath(pid_t pid) { return VornHost::sessionFile(ENTRY_PREFIX + std::to_string(pid)); }

// "<start time> <name>"; false for anything else.
bool parseEntry(const std::string& text, uint64_t* startTime, std::string* name) {
    size_t space = text.find(' ');
    // A 64-bit number has at most 20 digits, so a first space beyond index 20 cannot end a valid
    // start time.
    if (space == 0 || space == std::string::npos || space > 20) return false;
    for (size_t i = 0; i < space; i++)
        if (text[i] < '0' || text[i] > '9') return false;
    *startTime = std::strtoull(text.c_str(), nullptr, 10);
    // Only the first space separates the fields, so a name may contain spaces itself: "812 my
    // tool" gives 812 and "my tool".
    size_t end = text.find('\n', space + 1);
    *name = text.substr(space + 1, end == std::string::npos ? std::string::npos : end - space - 1);
    return !name->empty() && name->size() <= MAX_NAME;
}

// A file name of the registry's, "proc-<digits>"; 0 otherwise.
pid_t entryPid(const char* fileName) {
    if (std::strncmp(fileName, ENTRY_PREFIX, sizeof(ENTRY_PREFIX) - 1) != 0) return 0;
    const char* digits = fileName + sizeof(ENTRY_PREFIX) - 1;
    // Nine digits at most keep the value within an int for atoi.
    if (*digits == '\0' || std::strlen(digits) > 9) return 0;
    for (const char* c = digits; *c != '\0'; c++)
        if (*c < '0' || *c > '9') return 0;
    return static_cast<pid_t>(std::atoi(digits));
}

// Control characters would break the one-line entry.
std::string cleanName(const std::string& name) {
    // The cut to MAX_NAME bytes and the "?" for an empty name match what parseEntry accepts;
    // otherwise a program's own entry would be taken for a stale one and removed.
    std::string clean = name.substr(0, MAX_NAME);
    for (char& c : clean)
        if (static_cast<unsigned char>(c) < 32) c = '?';
    return clean.empty() ? std::string("?") : clean;
}

void leaveSession() {
    // A forked child that calls exit is not the registered process.
    if (joinedPid == 0 || joinedPid != getpid()) return;
    // The entry goes before the endpoint, the reverse of joinSession, so a listed program still
    // has its socket.
    unlink(entryPath(joinedPid).c_str());
    VornHost::removeKeyboardRegistration(joinedPid);
    VornHost::closeEndpoint();
    joinedPid = 0;
}

// Removes what a dead process left behind, unless its id has come back to
// a process that is setting up its own entry right now.
void removeStaleEntry(pid_t pid, const std::string& path, const struct stat& readInfo) {
    struct stat now;
    // replaceFile renames a new file into place, so a different inode means the entry has been
    // rewritten since it was read and must stay.
    if (lstat(path.c_str(), &now) == 0 && now.st_ino == readInfo.st_ino) unlink(path.c_str());
    // This is asked separately from the entry's staleness: joinSession opens the endpoint before
    // it writes the entry, so a new process with this id may already own the socket while the old
    // entry is still there.
    if (VornHost::processGone(pid)) {
        VornHost::removeEndpointOf(pid);
        VornHost::removeKeyboardRegistration(pid);
    }
}

}  // namespace

namespace VornHost {

std::string sessionFile(const std::string& name) {
    const std::string& session = sessionDirectory();
    return session.empty() ? std::string() : session + "/" + name;
}

// Readers see either the old contents or the new, since the rename swaps them in one step. The
// temporary name, such as "proc-42.new-42", is not all digits after the prefix, so entryPid skips
// it.
bool replaceFile(const std::string& path, const std::string& contents) {
    if (path.empty()) return false;
    std::string temporary = path + ".new-" + std::to_string(getpid());
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    bool written = write(fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size());
    close(fd);
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool readSmallFile(const std::string& path, std::string* contents) {
    if (path.empty()) return false;
    // O_NONBLOCK keeps the open from hanging on a pipe of that name, before fstat can tell that it
    // is not a regular file.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info;
    char buffer[512];
    // Stays -1 when the file is not a regular one of this user, which makes the call fail. An
    // empty file succeeds with empty contents, and anything past 512 bytes is cut off.
    ssize_t n = -1;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == getuid()) n = read(fd, buffer, sizeof(buffer));
    close(fd);
    if (n < 0) return false;
    contents->assign(buffer, static_cast<size_t>(n));
    return true;
}

ProcessIdentity currentProcess() {
    auto identityOf = [](pid_t pid) {
        ProcessIdentity identity{pid, 0};
        bool zombie = false;
        readProcessStartTime(pid, &identity.startTime, &zombie);
        return identity;
    };
    static ProcessIdentity self = identityOf(getpid());
    // After a fork the cached identity is the parent's.
    if (self.pid != getpid()) self = identityOf(getpid());
    return self;
}

// The id alone is not enough: a different start time means that the id now belongs to another
// process.
bool isRunning(const ProcessIdentity& process) {
    uint64_t startTime = 0;
    bool zombie = false;
    if (process.pid <= 0 || !readProcessStartTime(process.pid, &startTime, &zombie)) return false;
    return !zombie && startTime == process.startTime;
}

// Signal 0 delivers nothing and only checks the id; EPERM means that the process exists but
// belongs to someone else.
bool pidInUse(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// A zombie counts as gone. When /proc gives no answer, the id itself is probed, so an unreadable
// but living process is not reported gone.
bool processGone(pid_t pid) {
    uint64_t startTime = 0;
    bool zombie = false;
    if (pid > 0 && readProcessStartTime(pid, &startTime, &zombie)) return zombie;
    return !pidInUse(pid);
}

bool processStopped(pid_t pid) {
    std::string stat;
    // 'T' is a process stopped by a signal, 't' one stopped by a tracer.
    return pid > 0 && readProcessFields(pid, &stat) && (stat[0] == 'T' || stat[0] == 't');
}

std::string programFileName() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return std::string("?");
    std::string full(path, static_cast<size_t>(n));
    return full.substr(full.find_last_of('/') + 1);
}

// Calling again in the same process only rewrites the entry, for instance under a new name. After
// a fork the ids differ, so the child opens an endpoint of its own.
bool joinSession(const std::string& name) {
    if (sessionDirectory().empty()) return false;
    pid_t pid = getpid();
    if (joinedPid != pid) {
        // The endpoint comes first: whoever finds the entry can send at once.
        if (!openEndpoint()) return false;
        joinedPid = pid;
        static bool hooked = false;
        // A forked child inherits both the exit handler and this flag, so the handler is not
        // registered twice.
        if (!hooked) {
            std::atexit(leaveSession);
            hooked = true;
        }
    }
    std::string entry = std::to_string(currentProcess().startTime) + " " + cleanName(name) + "\n";
    return replaceFile(entryPath(pid), entry);
}

std::vector<ProcessEntry> runningProcesses() {
    std::vector<ProcessEntry> entries;
    const std::string& session = sessionDirectory();
    if (session.empty()) return entries;
    DIR* folder = opendir(session.c_str());
    if (folder == nullptr) return entries;
    while (dirent* item = readdir(folder)) {
        pid_t pid = entryPid(item->d_name);
        if (pid <= 0) {
            // Names that are not registry entries may be leftovers of other kinds, so listing the
            // programs also tidies the folder.
            removeBlockOfDeadOwner(item->d_name);
            removeEndpointIfGone(item->d_name);
            continue;
        }
        std::string path = session + "/" + item->d_name;
        // Opened here rather than through readSmallFile because removeStaleEntry needs the inode
        // of the very file that was read.
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat info;
        char buffer[512];
        ssize_t n = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? read(fd, buffer, sizeof(buffer)) : -1;
        close(fd);
        ProcessEntry entry;
        if (n <= 0 || !parseEntry(std::string(buffer, static_cast<size_t>(n)), &entry.startTime, &entry.name) ||
            !isRunning(ProcessIdentity{pid, entry.startTime})) {
            // With n at 0 or more, fstat has filled info, so its inode can be compared. An empty
            // entry is removed as stale too, while one that could not be read is left alone.
            if (n >= 0) removeStaleEntry(pid, path, info);
            continue;
        }
        entry.tid = static_cast<uint32_t>(pid);
        entries.push_back(entry);
    }
    closedir(folder);
    // Start times are whole clock ticks, so two programs can share one; the id then settles the
    // order. lookupMainThread relies on the earliest coming first.
    std::sort(entries.begin(), entries.end(), [](const ProcessEntry& a, const ProcessEntry& b) {
        return a.startTime != b.startTime ? a.startTime < b.startTime : a.tid < b.tid;
    });
    return entries;
}

}  // namespace VornHost

namespace {

// Filled by syscall_set_ps_dump and handed out one record at a time by syscall_read_ps_dump, so a
// listing does not change while it is being read.
std::vector<VornProcessRecord> snapshot;
size_t snapshotNext = 0;

}  // namespace

uint32_t syscall_get_tid() { return static_cast<uint32_t>(getpid()); }

int syscall_set_ps_dump() {
    snapshot.clear();
    snapshotNext = 0;
    if (VornHost::sessionDirectory().empty()) return -1;
    for (const VornHost::ProcessEntry& entry : VornHost::runningProcesses()) {
        VornProcessRecord record{};
        // The record starts zeroed and its last byte is never written, so a longer name is cut but
        // still terminated.
        std::strncpy(record.name, entry.name.c_str(), sizeof(record.name) - 1);
        record.tid = entry.tid;
        snapshot.push_back(record);
    }
    return 0;
}

int syscall_read_ps_dump(void* record) {
    // Returns -1 at the end of the snapshot, and also before the first dump. The caller's buffer
    // must hold a whole VornProcessRecord.
    if (record == nullptr || snapshotNext >= snapshot.size()) return -1;
    std::memcpy(record, &snapshot[snapshotNext++], sizeof(VornProcessRecord));
    return 0;
}

namespace VornAPI::Message {

// The name must match the stored one exactly, as cleanName left it. Each call scans the session
// folder afresh.
uint32_t lookupMainThread(const char* programName) {
    if (programName == nullptr) return NOT_RUNNING;
    // The earliest started one is the main one.
    for (const VornHost::ProcessEntry& entry : VornHost::runningProcesses())
        if (entry.name == programName) return entry.tid;
    return NOT_RUNNING;
}

}  // namespace VornAPI::Message
