/*
 * Loads one whole input into memory and hands it out as one pointer and length. Read puts standard
 * input into a string and a regular file into a zeroed mapping; Data picks whichever was filled.
 * The mapping belongs to the object, so the pointer is valid only while the object lives.
 */
#include "InputBytes.h"

#include <sys/mman.h>

#include <utility>

#include "HostFile.h"
#include "LargePages.h"

InputBytes::~InputBytes() {
    if (mapped != nullptr) munmap(mapped, mappedBytes);
}

HostIo::Result<> InputBytes::Read(const std::string& hostPath) {
    if (hostPath == "-") {
        HostIo::Result<std::string> read = HostIo::ReadWholeInput(hostPath);
        if (!read) return read.Failure();
        piped = std::move(read.Value());
        size = piped.size();
        return {};
    }
    HostIo::RegularFile file;
    if (HostIo::Result<> opened = file.Open(hostPath, HostIo::Links::Follow); !opened) return opened.Failure();
    if (file.Size() > HostIo::MAX_WHOLE_FILE)
        return HostIo::Error::Because("cannot read " + hostPath,
                                      "larger than " + std::to_string(HostIo::MAX_WHOLE_FILE >> 20) + " MiB");
    // An empty file gets no mapping: Data then points into the empty string and Size is 0.
    if (file.Size() == 0) return {};
    // Whole large pages, so that the kernel can place the mapping on them.
    mappedBytes = LargePages::RoundUp(file.Size());
    mapped = LargePages::MapZeroed(mappedBytes);
    if (mapped == nullptr) return HostIo::Error::FromErrno("cannot read " + hostPath);
    HostIo::Result<uint64_t> got = file.ReadAll(static_cast<char*>(mapped), file.Size());
    // The mapping stays set after a failed read, and the destructor releases it.
    if (!got) return got.Failure();
    size = got.Value();
    return {};
}

const uint8_t* InputBytes::Data() const {
    return reinterpret_cast<const uint8_t*>(mapped != nullptr ? static_cast<const char*>(mapped) : piped.data());
}
