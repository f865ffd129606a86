// platform/hostio: the host's files and processes for the platform and the
// tools alike, depending on nothing of either: whole-file reads (here), output
// written beside and put in place (OutputFile.h), bzip2 (Bzip2.h), starting
// processes (HostSpawn.h) and the result that carries a failure's cause
// (Result.h).
//
// Whole host files, read without ever blocking: a named pipe, a device or a
// folder is refused at once instead of being opened for reading.
#pragma once

#include <cstdint>
#include <string>

#include "Result.h"

namespace HostIo {

// Whole-file reads of anything larger are refused.
const uint64_t MAX_WHOLE_FILE = 1u << 30;

enum class Links { Follow, Refuse };

// An open regular file; the descriptor closes with the object.
class RegularFile {
public:
    RegularFile() = default;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    // Fails when `hostPath` cannot be opened or is not a regular file.
    // Links::Refuse also refuses a symbolic link as the last part of the path
    // (for paths whose links were already resolved).
    Result<> Open(const std::string& hostPath, Links links);
    int Descriptor() const { return fd; }
    uint64_t Size() const { return size; }
    // Reads up to `count` bytes from the start; the number read, short only
    // when the file shrank meanwhile.
    Result<uint64_t> ReadAll(char* destination, uint64_t count);

private:
    std::string path;
    int fd = -1;
    uint64_t size = 0;
};

// The whole regular file at `hostPath` (links followed).
Result<std::string> ReadRegularFile(const std::string& hostPath);
// The same, or for "-" all of standard input, up to the same limit.
Result<std::string> ReadWholeInput(const std::string& hostPath);

}  // namespace HostIo
