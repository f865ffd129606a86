// bzip2 in memory, for every reader and writer of compressed files.
#pragma once

#include <cstddef>
#include <string>

namespace HostIo {

// The most a compressed file may hold once decompressed. Each program of the
// system runs in a 64 MiB heap, which has to hold the decompressed file and
// everything made from it, so nothing larger could ever be used; the bundled
// threads and pictures are a few hundred kilobytes at most.
const size_t BZIP2_OUTPUT_LIMIT = 64u << 20;

enum class Bzip2Status { Complete, Damaged, TooLarge, NoMemory };

// Decompressed bytes in one malloc'd block with a NUL after them, so that
// text readers stay inside.
class Bzip2Output {
public:
    Bzip2Output() = default;
    Bzip2Output(const Bzip2Output&) = delete;
    Bzip2Output& operator=(const Bzip2Output&) = delete;
    ~Bzip2Output();

    char* Data() const { return data; }
    size_t Size() const { return size; }
    // Hands the block (for free()) to the caller.
    char* Release();

private:
    friend Bzip2Status Bzip2Decompress(const char*, size_t, size_t, Bzip2Output*);
    char* data = nullptr;
    size_t size = 0;
};

// Every stream of a possibly concatenated file. Damaged when a stream is
// broken, cut short or followed by other bytes; TooLarge as soon as the output
// passes `limit`, so no more than limit + 1 bytes are ever held.
Bzip2Status Bzip2Decompress(const char* input, size_t size, size_t limit, Bzip2Output* output);

// One stream of 900 kB blocks; false when bzip2 runs out of memory.
bool Bzip2Compress(const std::string& plain, std::string* compressed);

}  // namespace HostIo
