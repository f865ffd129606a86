/*
 * Opens either the target itself or a temporary file next to it, and moves the temporary over the
 * target on Commit. A non-empty `temporary` marks a file still to be renamed or removed. Commit
 * uses the stream unchecked, so it needs a successful Open first.
 */
#include "OutputFile.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// "a.yuv" gives ".", "/a.yuv" gives "/" and "out/a.yuv" gives "out".
std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The mode a new file gets from fopen, or the existing file's.
mode_t modeFor(const struct stat* existing) {
    if (existing != nullptr) return existing->st_mode & 07777;
    // umask can be read only by setting it, hence the second call to restore it. A mask of 022
    // gives mode 0644.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

OutputFile::~OutputFile() {
    if (stream != nullptr) std::fclose(stream);
    if (!temporary.empty()) unlink(temporary.c_str());
}

bool OutputFile::Open(const std::string& outputPath, std::string* reason) {
    path = outputPath;
    struct stat info;
    bool exists = stat(path.c_str(), &info) == 0;
    // Through a symbolic link the file it names is replaced, as writing
    // through it would.
    char real[PATH_MAX];
    if (exists && realpath(outputPath.c_str(), real) != nullptr) path = real;
    if (exists && !S_ISREG(info.st_mode)) {
        stream = std::fopen(path.c_str(), "wb");
        if (stream == nullptr) *reason = std::strerror(errno);
        return stream != nullptr;
    }
    std::string name = path.substr(path.find_last_of('/') + 1);
    std::string pattern = folderOf(path) + "/." + name + ".partial-XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0) {
        *reason = std::strerror(errno);
        return false;
    }
    temporary = pattern;
    // mkstemp creates the file with mode 0600, which the rename would otherwise carry over to the
    // target.
    fchmod(fd, modeFor(exists ? &info : nullptr));
    stream = fdopen(fd, "wb");
    if (stream == nullptr) {
        *reason = std::strerror(errno);
        close(fd);
        return false;
    }
    return true;
}

bool OutputFile::Commit() {
    bool written = std::fflush(stream) == 0 && (temporary.empty() || fsync(fileno(stream)) == 0);
    // fclose stands first so that the stream is closed even when flushing failed.
    written = std::fclose(stream) == 0 && written;
    stream = nullptr;
    if (!written || temporary.empty()) return written;
    if (rename(temporary.c_str(), path.c_str()) != 0) return false;
    // Keeps the destructor from unlinking a name that is no longer this object's.
    temporary.clear();
    return true;
}
