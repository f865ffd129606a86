// platform/vornapi: the operating-system services the programs call
// (vornapi.h) and the host's main. This header: the session services behind
// those calls, for the vorn command and the tests: process identities, the
// registry, message endpoints, the keyboard server role, program starts and
// the shared screen.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Result.h"
#include "vornapi.h"

namespace VornHost {

// ---- processes -----------------------------------------------------------

// A process, told apart from a later one that reuses its id.
struct ProcessIdentity {
    pid_t pid;
    uint64_t startTime;  // clock ticks after boot, from /proc
};

ProcessIdentity currentProcess();
// False for a process that is gone, a zombie, or a later one with the same id.
bool isRunning(const ProcessIdentity& process);
// Whether any process, even another one, has this id now.
bool pidInUse(pid_t pid);
// Whether the process with this id has ended: no process has the id, or one
// that has died and is not yet reaped (its id cannot be reused until then).
bool processGone(pid_t pid);
// Whether the process is stopped (SIGSTOP, or a debugger): it reads nothing
// until it is continued.
bool processStopped(pid_t pid);

// The running program's file name: the base name of its executable.
std::string programFileName();

// Registers this process under `name` and opens its message endpoint; both
// are removed again at exit. Joining again only renames the entry.
bool joinSession(const std::string& name);

struct ProcessEntry {
    std::string name;
    uint32_t tid;
    uint64_t startTime;
};
// The live entries in start order; entries of dead processes are removed.
std::vector<ProcessEntry> runningProcesses();

// ---- messages ------------------------------------------------------------

// 0 once queued for `tid`; non-zero when it has no endpoint or its queue
// stayed full for `timeoutMs`.
int sendMessage(uint32_t tid, const MessageInfo& message, int timeoutMs);
// 0 with a message, 1 when none came within `timeoutMs` (-1: wait for ever),
// -1 when this process has no endpoint.
int receiveMessage(MessageInfo* message, int timeoutMs);
// This process's endpoint, to wait on beside other descriptors; -1 without one.
int endpointDescriptor();

// ---- the keyboard server -------------------------------------------------

// Takes the role unless a live process holds it; held until released or exit.
bool claimKeyboardServer();
void releaseKeyboardServer();
// Releases the role and removes its record: for a server that has ended
// every program it sent keys to.
void forgetKeyboardServer();
// The live process that last took the role, or NOT_RUNNING.
uint32_t keyboardServerTid();
// The programs registered for keys now.
std::vector<uint32_t> keyboardRegistrations();
// Sends a key event to every registered program, waiting up to `timeoutMs`
// on each one's full queue; how many it reached.
int sendKeyToRegisteredPrograms(uint32_t keyCode, bool pressed, int timeoutMs = 200);

// ---- starting programs ---------------------------------------------------

// A program of the root and its host command line, ready to exec.
struct ProgramLaunch {
    std::string hostPath;
    std::vector<std::string> arguments;    // argv, [0] being hostPath
    std::vector<std::string> environment;  // with this session's root and session
};

// Splits at spaces and resolves the first word under the root; false when it
// is not an executable file there, and then `failure`, when given, says why.
bool prepareLaunch(const char* commandLine, ProgramLaunch* launch, std::string* failure = nullptr);
bool prepareLaunch(const std::vector<std::string>& words, ProgramLaunch* launch, std::string* failure = nullptr);

// ---- the screen ----------------------------------------------------------

struct ScreenMapping {
    void* base;  // the whole file
    size_t size;
    uint8_t* pixels;
    int width;
    int height;
    int bitsPerPixel;
    dev_t device;
    ino_t inode;
    // Open while a program holds the screen: its size then stays.
    int hold = -1;
};

// Maps the session's frame buffer for a program, which holds it until it
// unmaps it: in the geometry VORN_SCREEN asks for (else 640x480x16), made
// anew when it has another and no program holds it, else kept (and said
// so). `asItIs` maps it as it is; `holds` false makes or maps it so without
// holding it (for those that only show or save it).
HostIo::Result<> mapScreen(ScreenMapping* screen, bool asItIs = false, bool holds = true);
void unmapScreen(ScreenMapping* screen);

// A program's first use of the screen is told to whoever started it and
// asked to be told: the descriptor of a connected socket in this setting,
// sent one byte and closed.
inline constexpr char SCREEN_NOTICE_VARIABLE[] = "VORN_SCREEN_NOTICE";
void announceScreenUse();
// Whether the session's frame buffer is no longer the mapped one.
bool screenReplaced(const ScreenMapping& screen);
// Removes the session's frame buffer file when it is still the mapped one.
void removeScreen(const ScreenMapping& screen);
// The program's first use of the screen (the making of its first
// VornAPI::Screen): the one sign that it draws straight to the frame buffer.
// When a desktop runs, takes the screen from it until the program ends.
// True only at the first call.
bool screenFirstUsed();

// ---- shared memory -------------------------------------------------------

// Given a "shm-<handle>.owner" file name: removes that block when its
// creator has gone.
void removeBlockOfDeadOwner(const std::string& ownerFileName);

// ---- session files -------------------------------------------------------

std::string sessionFile(const std::string& name);
// Writes a whole small file under a temporary name, then renames it over.
bool replaceFile(const std::string& path, const std::string& contents);
// A small regular file of ours, or false.
bool readSmallFile(const std::string& path, std::string* contents);

}  // namespace VornHost
