// Memory records: heap data of file reads, and shared blocks named by a
// 32-bit handle, each a file "shm-<handle>" in the session folder, with its
// creator in "shm-<handle>.owner" so that a killed creator's blocks go too.
#include "Memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <set>
#include <string>

#include "vornapi.h"
#include "Host.h"
#include "Services.h"

namespace {

const char OWNER_SUFFIX[] = ".owner";

// The handle is written in decimal, the form removeBlockOfDeadOwner reads back from the file name.
std::string sharedBlockPath(uint32_t handle) {
    return VornHost::sessionDirectory() + "/shm-" + std::to_string(handle);
}

// Takes away the names only: a process that has the block mapped keeps its memory until it unmaps
// it, but no one can map the block by its handle any more.
void removeBlock(uint32_t handle) {
    std::string path = sharedBlockPath(handle);
    unlink(path.c_str());
    unlink((path + OWNER_SUFFIX).c_str());
}

void* mapBlock(int fd, uint32_t size) {
    void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return address == MAP_FAILED ? nullptr : address;
}

// Blocks this process created and still holds; they go when it exits.
std::set<uint32_t> ownBlocks;
// The process the set belongs to, 0 before the first block. After a fork the child has a copy of
// the set, and this number still names the parent.
pid_t ownBlocksPid = 0;

void removeOwnBlocks() {
    if (ownBlocksPid != getpid()) return;  // a forked child owns none of them
    for (uint32_t handle : ownBlocks) removeBlock(handle);
    ownBlocks.clear();
}

void rememberOwnBlock(uint32_t handle) {
    // Either the first block ever or the first one after a fork, where the copied handles are the
    // parent's and must be forgotten. The exit handler is registered only in the first case,
    // because a forked child inherits it.
    if (ownBlocksPid != getpid()) {
        ownBlocks.clear();
        if (ownBlocksPid == 0) std::atexit(removeOwnBlocks);
        ownBlocksPid = getpid();
    }
    ownBlocks.insert(handle);
}

}  // namespace

namespace VornHost {

// Accepts only "shm-", one to ten digits and ".owner", so other files of the session folder are
// left alone. "shm-42.owner" has 12 characters, less 4 and 6 leaves 2 digits, and the handle is
// 42.
void removeBlockOfDeadOwner(const std::string& ownerFileName) {
    const char* digits = ownerFileName.c_str() + 4;
    size_t length = ownerFileName.size();
    size_t suffix = sizeof(OWNER_SUFFIX) - 1;
    if (ownerFileName.compare(0, 4, "shm-") != 0 || length <= 4 + suffix || length > 4 + 10 + suffix ||
        ownerFileName.compare(length - suffix, suffix, OWNER_SUFFIX) != 0)
        return;
    uint64_t handle = 0;
    for (size_t i = 0; i < length - 4 - suffix; i++) {
        if (digits[i] < '0' || digits[i] > '9') return;
        handle = handle * 10 + static_cast<uint64_t>(digits[i] - '0');
    }
    std::string owner;
    // Ten digits can exceed 32 bits: 9999999999 is refused here, since the cast below would turn
    // it into the handle of some other block. A block whose owner file cannot be read is kept.
    if (handle > 0xFFFFFFFFu || !readSmallFile(sessionFile(ownerFileName), &owner)) return;
    unsigned long long pid = 0;
    unsigned long long startTime = 0;
    // The start time beside the pid tells the creator from a later process that was given the same
    // pid. Text that does not parse names no running owner, so its block is removed.
    if (std::sscanf(owner.c_str(), "%llu %llu", &pid, &startTime) == 2 && pid > 0 && pid <= 0x7FFFFFFF &&
        isRunning(ProcessIdentity{static_cast<pid_t>(pid), startTime}))
        return;
    removeBlock(static_cast<uint32_t>(handle));
}

}  // namespace VornHost

vornapi_cmemoryinfo* vornapi_cmemoryinfo_new() {
    vornapi_cmemoryinfo* record = new vornapi_cmemoryinfo();
    return record;
}

// Returns 1 with the record filled in and the block mapped, or 0 with the record untouched. Up to
// 16 random handles are tried.
int vornapi_cmemoryinfo_create(vornapi_cmemoryinfo* record, uint32_t size, int) {
    if (record == nullptr || size == 0 || VornHost::sessionDirectory().empty()) return 0;
    for (int attempt = 0; attempt < 16; attempt++) {
        uint32_t handle = 0;
        if (getrandom(&handle, sizeof(handle), 0) != sizeof(handle)) return 0;
        // Neither 0 nor 0xFFFFFFFF is ever given out as a handle; drawing one uses up an attempt.
        if (handle == 0 || handle == 0xFFFFFFFFu) continue;
        std::string path = sharedBlockPath(handle);
        // O_EXCL makes creating the file the claim on the handle: if another block has it, the
        // open fails and the next attempt draws a new one.
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) continue;
        // The space is taken now: a full disk refuses the block here instead
        // of killing its writer with SIGBUS later.
        void* address = posix_fallocate(fd, 0, size) == 0 ? mapBlock(fd, size) : nullptr;
        // The mapping stays valid without the descriptor.
        close(fd);
        if (address == nullptr) {
            unlink(path.c_str());
            return 0;
        }
        VornHost::ProcessIdentity self = VornHost::currentProcess();
        // A block without its owner file could not be traced to a dead creator, so it is undone
        // when that file cannot be written.
        if (!VornHost::replaceFile(path + OWNER_SUFFIX, std::to_string(self.pid) + " " + std::to_string(self.startTime) + "\n")) {
            munmap(address, size);
            unlink(path.c_str());
            return 0;
        }
        rememberOwnBlock(handle);
        record->Handle = handle;
        record->Owner = static_cast<uint32_t>(getpid());
        record->Size = size;
        record->Data = address;
        record->kind = VornHost::MEMORY_SHARED;
        return 1;
    }
    return 0;
}

// The caller sets Handle and Size beforehand. Owner is not touched, and dispose later goes by it
// to decide whether the block itself is removed.
int vornapi_cmemoryinfo_map(vornapi_cmemoryinfo* record) {
    if (record == nullptr || record->Size == 0 || VornHost::sessionDirectory().empty()) return 0;
    int fd = open(sharedBlockPath(record->Handle).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return 0;
    struct stat info;
    // Never map past the block's end: a short block would fault on access.
    if (fstat(fd, &info) != 0 || static_cast<uint64_t>(info.st_size) < record->Size) {
        close(fd);
        return 0;
    }
    void* address = mapBlock(fd, record->Size);
    close(fd);
    if (address == nullptr) return 0;
    record->Data = address;
    record->kind = VornHost::MEMORY_SHARED;
    return 1;
}

// Gives up what the record points to, not the record. Afterwards the kind is MEMORY_NONE, so a
// second call finds nothing to release.
void vornapi_cmemoryinfo_dispose(vornapi_cmemoryinfo* record) {
    if (record == nullptr) return;
    if (record->kind == VornHost::MEMORY_HEAP) {
        std::free(record->Data);
    } else if (record->kind == VornHost::MEMORY_SHARED) {
        munmap(record->Data, record->Size);
        // The creator's block goes away with its record.
        if (record->Owner == static_cast<uint32_t>(getpid())) {
            removeBlock(record->Handle);
            // Forgotten here so that the exit handler does not later remove a new block that
            // happens to have drawn the same handle.
            ownBlocks.erase(record->Handle);
        }
    }
    record->Data = nullptr;
    record->kind = VornHost::MEMORY_NONE;
}

// Frees only the record, so dispose has to come first: after this the heap data or mapping can no
// longer be reached through it.
void vornapi_cmemoryinfo_delete(vornapi_cmemoryinfo* record) { delete record; }
