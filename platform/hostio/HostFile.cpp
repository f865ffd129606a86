#include "HostFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace HostIo {

RegularFile::~RegularFile() {
    if (fd >= 0) close(fd);
}

bool RegularFile::Open(const std::string& hostPath, Links links, std::string* reason) {
    // O_NONBLOCK keeps the open of a named pipe from waiting for a writer; it
    // changes nothing for a regular file.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (links == Links::Refuse ? O_NOFOLLOW : 0);
    fd = open(hostPath.c_str(), flags);
    if (fd < 0) {
        *reason = std::strerror(errno);
        return false;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        *reason = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        *reason = "not a regular file";
    } else {
        size = static_cast<uint64_t>(info.st_size);
        return true;
    }
    close(fd);
    fd = -1;
    return false;
}

int64_t RegularFile::ReadAll(char* destination, uint64_t count) {
    uint64_t done = 0;
    while (done < count) {
        ssize_t n = pread(fd, destination + done, count - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<uint64_t>(n);
    }
    return static_cast<int64_t>(done);
}

bool ReadRegularFile(const std::string& hostPath, std::string* contents, std::string* reason) {
    RegularFile file;
    if (!file.Open(hostPath, Links::Follow, reason)) return false;
    if (file.Size() > MAX_WHOLE_FILE) {
        *reason = "larger than " + std::to_string(MAX_WHOLE_FILE >> 20) + " MiB";
        return false;
    }
    contents->resize(file.Size());
    int64_t got = file.ReadAll(contents->data(), file.Size());
    if (got < 0) {
        *reason = std::strerror(errno);
        return false;
    }
    contents->resize(static_cast<size_t>(got));
    return true;
}

}  // namespace HostIo
