#include <bzlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vornapi.h"
#include "Host.h"
#include "Memory.h"

namespace {

// Larger files, or decompressed results, are refused rather than read.
const uint64_t MAX_FILE_SIZE = 1u << 30;

vornapi_cmemoryinfo* heapRecord(void* data, uint32_t size) {
    vornapi_cmemoryinfo* record = vornapi_cmemoryinfo_new();
    record->Data = data;
    record->Size = size;
    record->kind = VornHost::MEMORY_HEAP;
    return record;
}

// The whole regular file; a NUL follows the data so text readers stay inside.
bool readWholeFile(const char* virtualPath, std::vector<char>* contents) {
    std::string path = VornHost::resolvePath(virtualPath);
    if (path.empty()) return false;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) > MAX_FILE_SIZE) {
        close(fd);
        return false;
    }
    contents->resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < contents->size()) {
        ssize_t n = read(fd, contents->data() + done, contents->size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    contents->resize(done);
    return true;
}

vornapi_cmemoryinfo* copyToRecord(const char* bytes, size_t size) {
    char* data = static_cast<char*>(std::malloc(size + 1));
    if (data == nullptr) return nullptr;
    if (size > 0) std::memcpy(data, bytes, size);
    data[size] = '\0';
    return heapRecord(data, static_cast<uint32_t>(size));
}

// Every stream of a (possibly concatenated) bzip2 file; false when any is
// damaged or the file ends inside one.
bool decompressBzip2(std::vector<char>& input, std::vector<char>* output) {
    if (input.empty()) return false;
    size_t consumed = 0;
    output->clear();
    std::vector<char> chunk(1 << 16);
    while (consumed < input.size()) {
        bz_stream stream;
        std::memset(&stream, 0, sizeof(stream));
        if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return false;
        stream.next_in = input.data() + consumed;
        stream.avail_in = static_cast<unsigned>(input.size() - consumed);
        int status;
        do {
            stream.next_out = chunk.data();
            stream.avail_out = static_cast<unsigned>(chunk.size());
            status = BZ2_bzDecompress(&stream);
            if (status != BZ_OK && status != BZ_STREAM_END) break;
            output->insert(output->end(), chunk.data(), chunk.data() + (chunk.size() - stream.avail_out));
            if (output->size() > MAX_FILE_SIZE) status = BZ_MEM_ERROR;
            if (status == BZ_OK && stream.avail_in == 0 && stream.avail_out != 0) status = BZ_UNEXPECTED_EOF;
        } while (status == BZ_OK);
        consumed = input.size() - stream.avail_in;
        BZ2_bzDecompressEnd(&stream);
        if (status != BZ_STREAM_END) return false;
    }
    return true;
}

}  // namespace

vornapi_cmemoryinfo* vornapi_call_file_read_data(const char* path, int) {
    std::vector<char> contents;
    if (!readWholeFile(path, &contents)) return nullptr;
    return copyToRecord(contents.data(), contents.size());
}

vornapi_cmemoryinfo* vornapi_call_file_decompress_bz2_file(const char* path, int) {
    std::vector<char> compressed;
    std::vector<char> plain;
    if (!readWholeFile(path, &compressed) || !decompressBzip2(compressed, &plain)) return nullptr;
    return copyToRecord(plain.data(), plain.size());
}

vornapi_cmemoryinfo* vornapi_call_file_read_directory(const char* path, int) {
    std::string folder = VornHost::resolvePath(path);
    if (folder.empty()) return nullptr;
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr) return nullptr;
    std::vector<std::string> names;
    while (dirent* entry = readdir(directory)) {
        std::string name(entry->d_name);
        if (name == "." || name == ".." || name == ".vornroot") continue;
        if (name.size() >= sizeof(VornDirectoryEntry::name)) continue;
        names.push_back(name);
    }
    closedir(directory);
    std::sort(names.begin(), names.end());
    size_t size = sizeof(uint32_t) + names.size() * sizeof(VornDirectoryEntry);
    char* data = static_cast<char*>(std::calloc(1, size));
    if (data == nullptr) return nullptr;
    uint32_t count = static_cast<uint32_t>(names.size());
    std::memcpy(data, &count, sizeof(count));
    VornDirectoryEntry* entries = reinterpret_cast<VornDirectoryEntry*>(data + sizeof(uint32_t));
    for (size_t i = 0; i < names.size(); i++) std::memcpy(entries[i].name, names[i].c_str(), names[i].size());
    return heapRecord(data, static_cast<uint32_t>(size));
}
