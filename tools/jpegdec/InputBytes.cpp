#include "InputBytes.h"

#include <sys/mman.h>

#include <utility>

#include "HostFile.h"

namespace {

// Files at least this large are read into large pages.
constexpr size_t LARGE_PAGE = size_t(2) << 20;

}  // namespace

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
    if (file.Size() == 0) return {};
    // Whole large pages, so that the kernel can place the mapping on them.
    mappedBytes = file.Size() >= LARGE_PAGE ? (file.Size() + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1) : file.Size();
    mapped = mmap(nullptr, mappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        mapped = nullptr;
        return HostIo::Error::FromErrno("cannot read " + hostPath);
    }
#if defined(MADV_HUGEPAGE)
    if (mappedBytes >= LARGE_PAGE) madvise(mapped, mappedBytes, MADV_HUGEPAGE);
#endif
    HostIo::Result<uint64_t> got = file.ReadAll(static_cast<char*>(mapped), file.Size());
    if (!got) return got.Failure();
    size = got.Value();
    return {};
}

const uint8_t* InputBytes::Data() const {
    return reinterpret_cast<const uint8_t*>(mapped != nullptr ? static_cast<const char*>(mapped) : piped.data());
}
