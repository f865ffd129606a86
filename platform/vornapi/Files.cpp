/*
 * Reads files and folder listings of the virtual disk into heap records, which the caller gives
 * back through the functions of Memory.cpp. Both file calls open and load the whole file the same
 * way; the bzip2 one then unpacks it and frees the compressed block. A listing merges the folder's
 * layers into one sorted array without duplicates. Failure to open, read, unpack or allocate the
 * data gives null.
 */
#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Bzip2.h"
#include "Host.h"
#include "HostFile.h"
#include "Memory.h"
#include "vornapi.h"

namespace {

// The record takes over data, which must come from malloc or calloc: MEMORY_HEAP makes the dispose
// function release it with std::free.
vornapi_cmemoryinfo* heapRecord(void* data, uint32_t size) {
    vornapi_cmemoryinfo* record = vornapi_cmemoryinfo_new();
    record->Data = data;
    record->Size = size;
    record->kind = VornHost::MEMORY_HEAP;
    return record;
}

// The regular file a virtual path names, opened without blocking. The path
// is resolved with its links, so a link in its place now is refused.
bool openRegularFile(const char* virtualPath, HostIo::RegularFile* file) {
    std::string path = VornHost::resolvePath(virtualPath);
    // The size limit is checked here, before readWholeFile allocates a block of that size.
    return !path.empty() && file->Open(path, HostIo::Links::Refuse) && file->Size() <= HostIo::MAX_WHOLE_FILE;
}

// The whole file in a malloc'd block, a NUL after the data so text readers
// stay inside.
char* readWholeFile(HostIo::RegularFile& file, uint32_t* size) {
    char* data = static_cast<char*>(std::malloc(file.Size() + 1));
    if (data == nullptr) return nullptr;
    HostIo::Result<uint64_t> got = file.ReadAll(data, file.Size());
    if (!got) {
        std::free(data);
        return nullptr;
    }
    // The NUL follows the bytes actually read and is not counted in the size reported.
    data[got.Value()] = '\0';
    *size = static_cast<uint32_t>(got.Value());
    return data;
}

}  // namespace

vornapi_cmemoryinfo* vornapi_call_file_read_data(const char* path, int) {
    HostIo::RegularFile file;
    uint32_t size = 0;
    char* data = openRegularFile(path, &file) ? readWholeFile(file, &size) : nullptr;
    return data == nullptr ? nullptr : heapRecord(data, size);
}

vornapi_cmemoryinfo* vornapi_call_file_decompress_bz2_file(const char* path, int) {
    HostIo::RegularFile file;
    uint32_t size = 0;
    char* compressed = openRegularFile(path, &file) ? readWholeFile(file, &size) : nullptr;
    if (compressed == nullptr) return nullptr;
    HostIo::Bzip2Output plain;
    HostIo::Bzip2Status status = HostIo::Bzip2Decompress(compressed, size, HostIo::BZIP2_OUTPUT_LIMIT, &plain);
    std::free(compressed);
    // Any status but Complete gives null, so a caller never gets part of the data as if it were
    // the whole file.
    if (status != HostIo::Bzip2Status::Complete) return nullptr;
    // Taken before Release hands the block over to the record.
    uint32_t plainSize = static_cast<uint32_t>(plain.Size());
    return heapRecord(plain.Release(), plainSize);
}

vornapi_cmemoryinfo* vornapi_call_file_read_directory(const char* path, int) {
    std::vector<std::string> folders = VornHost::resolveFolderLayers(path);
    std::vector<DIR*> directories;
    for (const std::string& folder : folders)
        if (DIR* directory = opendir(folder.c_str())) directories.push_back(directory);
    // A layer that cannot be opened is skipped, and null is returned only when none opens. An
    // empty folder still gives a record, with a count of 0.
    if (directories.empty()) return nullptr;
    std::vector<std::string> names;
    for (DIR* directory : directories) {
        while (dirent* entry = readdir(directory)) {
            std::string name(entry->d_name);
            if (name == "." || name == ".." || name == VornHost::ROOT_MARKER || name == VornHost::OVERLAY_OPAQUE_MARKER)
                continue;
            // A name as long as the field would leave no room for its NUL, so it is left out
            // rather than cut to a name that does not exist.
            if (name.size() >= sizeof(VornDirectoryEntry::name)) continue;
            names.push_back(name);
        }
        closedir(directory);
    }
    // A name in both layers is the overlay's file: listed once.
    std::sort(names.begin(), names.end());
    // unique drops only equal neighbours, so it depends on the sort just before.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    // The data is a 32-bit count followed directly by that many fixed-size entries: three names
    // take 4 + 3 * sizeof(VornDirectoryEntry) bytes.
    size_t size = sizeof(uint32_t) + names.size() * sizeof(VornDirectoryEntry);
    char* data = static_cast<char*>(std::calloc(1, size));
    if (data == nullptr) return nullptr;
    uint32_t count = static_cast<uint32_t>(names.size());
    std::memcpy(data, &count, sizeof(count));
    VornDirectoryEntry* entries = reinterpret_cast<VornDirectoryEntry*>(data + sizeof(uint32_t));
    // Copies no NUL: calloc has zeroed the entries, and the length check above leaves at least one
    // zero byte after each name.
    for (size_t i = 0; i < names.size(); i++) std::memcpy(entries[i].name, names[i].c_str(), names[i].size());
    return heapRecord(data, static_cast<uint32_t>(size));
}
