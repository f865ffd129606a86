// jpegdec's input, read whole before decoding: a regular file straight into
// memory of its own, in large pages when it is large (a few page faults for
// the whole file rather than one per 4 KiB, and no pass that clears the
// memory first); standard input as the host's whole-input read gives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Result.h"

class InputBytes {
public:
    InputBytes() = default;
    InputBytes(const InputBytes&) = delete;
    InputBytes& operator=(const InputBytes&) = delete;
    ~InputBytes();

    // Reads all of `hostPath` ("-": standard input), at most
    // HostIo::MAX_WHOLE_FILE bytes.
    HostIo::Result<> Read(const std::string& hostPath);
    const uint8_t* Data() const;
    uint32_t Size() const { return static_cast<uint32_t>(size); }

private:
    std::string piped;
    void* mapped = nullptr;
    size_t mappedBytes = 0;
    uint64_t size = 0;
};
