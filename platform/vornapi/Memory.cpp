// Memory records: heap data of file reads, and shared blocks named by a
// 32-bit handle, each a file "shm-<handle>" in the session folder.
#include "Memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <set>
#include <string>

#include "../../common/vornapi.h"
#include "Host.h"

namespace {

std::string sharedBlockPath(uint32_t handle) {
    return VornHost::sessionDirectory() + "/shm-" + std::to_string(handle);
}

void* mapBlock(int fd, uint32_t size) {
    void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return address == MAP_FAILED ? nullptr : address;
}

// Blocks this process created and still holds; they go when it exits.
std::set<uint32_t> ownBlocks;
pid_t ownBlocksPid = 0;

void removeOwnBlocks() {
    if (ownBlocksPid != getpid()) return;  // a forked child owns none of them
    for (uint32_t handle : ownBlocks) unlink(sharedBlockPath(handle).c_str());
    ownBlocks.clear();
}

void rememberOwnBlock(uint32_t handle) {
    if (ownBlocksPid != getpid()) {
        ownBlocks.clear();
        if (ownBlocksPid == 0) std::atexit(removeOwnBlocks);
        ownBlocksPid = getpid();
    }
    ownBlocks.insert(handle);
}

}  // namespace

vornapi_cmemoryinfo* vornapi_cmemoryinfo_new() {
    vornapi_cmemoryinfo* record = new vornapi_cmemoryinfo();
    return record;
}

int vornapi_cmemoryinfo_create(vornapi_cmemoryinfo* record, uint32_t size, int) {
    if (record == nullptr || size == 0 || VornHost::sessionDirectory().empty()) return 0;
    for (int attempt = 0; attempt < 16; attempt++) {
        uint32_t handle = 0;
        if (getrandom(&handle, sizeof(handle), 0) != sizeof(handle)) return 0;
        if (handle == 0 || handle == 0xFFFFFFFFu) continue;
        std::string path = sharedBlockPath(handle);
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) continue;
        void* address = ftruncate(fd, size) == 0 ? mapBlock(fd, size) : nullptr;
        close(fd);
        if (address == nullptr) {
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

void vornapi_cmemoryinfo_dispose(vornapi_cmemoryinfo* record) {
    if (record == nullptr) return;
    if (record->kind == VornHost::MEMORY_HEAP) {
        std::free(record->Data);
    } else if (record->kind == VornHost::MEMORY_SHARED) {
        munmap(record->Data, record->Size);
        // The creator's block goes away with its record.
        if (record->Owner == static_cast<uint32_t>(getpid())) {
            unlink(sharedBlockPath(record->Handle).c_str());
            ownBlocks.erase(record->Handle);
        }
    }
    record->Data = nullptr;
    record->kind = VornHost::MEMORY_NONE;
}

void vornapi_cmemoryinfo_delete(vornapi_cmemoryinfo* record) { delete record; }
