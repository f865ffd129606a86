/*
 * Loads whole files or standard input into strings. ReadWholeInput hands a named path to
 * ReadRegularFile, which opens it, compares its size with the limit and lets ReadAll fill a string
 * of that size. Standard input may be a pipe with no size to ask for, so it is gathered piece by
 * piece. ReadAll and Size rely on a successful Open before them.
 */
#include "HostFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace HostIo {

RegularFile::~RegularFile() {
    if (fd >= 0) close(fd);
}

Result<> RegularFile::Open(const std::string& hostPath, Links links) {
    path = hostPath;
    // O_NONBLOCK keeps the open of a named pipe from waiting for a writer; it
    // changes nothing for a regular file.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (links == Links::Refuse ? O_NOFOLLOW : 0);
    fd = open(hostPath.c_str(), flags);
    if (fd < 0) return Error::FromErrno("cannot open " + hostPath);
    struct stat info;
    // Built before close(), which may change errno.
    std::optional<Error> failure;
    if (fstat(fd, &info) != 0) {
        failure = Error::FromErrno("cannot open " + hostPath);
    } else if (!S_ISREG(info.st_mode)) {
        failure = Error::Because("cannot open " + hostPath, "not a regular file");
    } else {
        size = static_cast<uint64_t>(info.st_size);
        return {};
    }
    close(fd);
    // The destructor must not close this number again; by then it could belong to another open
    // file.
    fd = -1;
    return *failure;
}

Result<uint64_t> RegularFile::ReadAll(char* destination, uint64_t count) {
    uint64_t done = 0;
    while (done < count) {
        // A read may give less than asked: with a count of 100 and 60 bytes read, the next round
        // asks for 40 at offset 60. Because pread takes its own offset, the position of the
        // descriptor stays where it was.
        ssize_t n = pread(fd, destination + done, count - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Error::FromErrno("cannot read " + path);
        if (n == 0) break;
        done += static_cast<uint64_t>(n);
    }
    return done;
}

Result<std::string> ReadRegularFile(const std::string& hostPath) {
    RegularFile file;
    if (Result<> opened = file.Open(hostPath, Links::Follow); !opened) return opened.Failure();
    if (file.Size() > MAX_WHOLE_FILE)
        return Error::Because("cannot read " + hostPath, "larger than " + std::to_string(MAX_WHOLE_FILE >> 20) + " MiB");
    std::string contents(file.Size(), '\0');
    Result<uint64_t> got = file.ReadAll(contents.data(), file.Size());
    if (!got) return got.Failure();
    // Cuts off the NULs left at the end if the file shrank after Open took its size.
    contents.resize(static_cast<size_t>(got.Value()));
    return contents;
}

Result<std::string> ReadWholeInput(const std::string& hostPath) {
    if (hostPath != "-") return ReadRegularFile(hostPath);
    std::string contents;
    char piece[1 << 16];
    for (;;) {
        ssize_t n = read(STDIN_FILENO, piece, sizeof(piece));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Error::FromErrno("cannot read standard input");
        if (n == 0) return contents;
        // Tested before appending, so contents never passes the limit; exactly the limit is still
        // accepted.
        if (contents.size() + static_cast<size_t>(n) > MAX_WHOLE_FILE)
            return Error::Because("cannot read standard input", "more than " + std::to_string(MAX_WHOLE_FILE >> 20) + " MiB");
        contents.append(piece, static_cast<size_t>(n));
    }
}

}  // namespace HostIo
