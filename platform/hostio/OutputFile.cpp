/*
 * Writes output to a temporary file in the target's folder and renames it over the target on
 * Commit. Open chooses between standard output, a direct write to a non-regular file, and the
 * temporary file; a non-empty temporary marks the last case for Commit and the destructor. The
 * signal handler knows the same file through unfinished and haveUnfinished, which are shared by
 * the whole process.
 */
#include "OutputFile.h"

#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace HostIo {

namespace {

// "out" gives ".", "/out" gives "/" and "/a/out" gives "/a".
std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The mode a new file gets from fopen, or the existing file's.
mode_t modeFor(const struct stat* existing) {
    if (existing != nullptr) return existing->st_mode & 07777;
    // The umask can only be read by setting it, so it is put back at once. A mask of 022 gives
    // mode 0644.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Device and inode together identify a file, whichever path or hard link led to it.
bool sameFile(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The unfinished file that a stopping signal removes; one at a time.
char unfinished[PATH_MAX];
volatile sig_atomic_t haveUnfinished = 0;
const int STOPPING_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

void removeUnfinishedAndStop(int signalNumber) {
    if (haveUnfinished) unlink(unfinished);
    // With the default handling restored, the raised signal ends the process, and its parent sees
    // which signal it was.
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

void removeOnStoppingSignals(const std::string& temporary) {
    if (temporary.size() >= sizeof(unfinished)) return;
    std::memcpy(unfinished, temporary.c_str(), temporary.size() + 1);
    // Set only after the name is complete, since the handler may run at any moment from here on.
    haveUnfinished = 1;
    for (int signalNumber : STOPPING_SIGNALS) {
        struct sigaction action {};
        struct sigaction previous {};
        sigaction(signalNumber, nullptr, &previous);
        if (previous.sa_handler == SIG_IGN) continue;  // ignored by whoever started us: stays so
        action.sa_handler = removeUnfinishedAndStop;
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber, &action, nullptr);
    }
}

void forgetUnfinished() { haveUnfinished = 0; }

}  // namespace

OutputFile::~OutputFile() {
    if (stream != nullptr && stream != stdout) std::fclose(stream);
    if (!temporary.empty()) {
        forgetUnfinished();
        unlink(temporary.c_str());
    }
}

Result<> OutputFile::Open(const std::string& outputPath, const std::string& inputPath) {
    path = outputPath;
    struct stat input;
    bool haveInput = inputPath == "-" ? fstat(STDIN_FILENO, &input) == 0 : stat(inputPath.c_str(), &input) == 0;
    struct stat info;
    // Standard output is examined through its descriptor, so a redirection to the input file is
    // noticed too.
    bool exists = path == "-" ? fstat(STDOUT_FILENO, &info) == 0 : stat(path.c_str(), &info) == 0;
    // A device such as /dev/null may be both; only a file can be destroyed.
    if (haveInput && exists && S_ISREG(info.st_mode) && sameFile(input, info))
        return Error::Because("cannot write " + outputPath, "it is the input file; name another one");
    if (path == "-") {
        stream = stdout;
        return {};
    }
    // Through a symbolic link the file it names is replaced, as writing
    // through it would.
    char real[PATH_MAX];
    // Renaming onto the link's own path would replace the link instead of the file behind it.
    if (exists && realpath(outputPath.c_str(), real) != nullptr) path = real;
    if (exists && !S_ISREG(info.st_mode)) {
        stream = std::fopen(path.c_str(), "wb");
        if (stream == nullptr) return Error::FromErrno("cannot write " + outputPath);
        return {};
    }
    std::string name = path.substr(path.find_last_of('/') + 1);
    // The same folder means the same file system, which rename needs: "/a/out" is written as
    // "/a/.out.partial-" plus six characters from mkstemp.
    std::string pattern = folderOf(path) + "/." + name + ".partial-XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0) return Error::FromErrno("cannot write beside " + outputPath);
    temporary = pattern;
    removeOnStoppingSignals(temporary);
    // mkstemp creates the file for its owner alone, so the final mode is set here.
    fchmod(fd, modeFor(exists ? &info : nullptr));
    stream = fdopen(fd, "wb");
    if (stream == nullptr) {
        int error = errno;
        close(fd);
        return Error::FromErrno("cannot write " + temporary, error);
    }
    return {};
}

Result<> OutputFile::Commit() {
    std::optional<Error> failure;
    // The data must be on disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (std::fflush(stream) != 0 || (!temporary.empty() && fsync(fileno(stream)) != 0))
        failure = Error::FromErrno("cannot write " + path);
    if (stream != stdout && std::fclose(stream) != 0 && !failure) failure = Error::FromErrno("cannot write " + path);
    stream = nullptr;
    if (failure) return *failure;
    if (temporary.empty()) return {};
    if (rename(temporary.c_str(), path.c_str()) != 0)
        return Error::FromErrno("cannot rename " + temporary + " to " + path);
    // Forgotten only after the rename: a signal just before this line finds the temporary name
    // already gone, while forgetting earlier could leave the file behind.
    forgetUnfinished();
    temporary.clear();
    return {};
}

Result<FILE*> OpenInput(const std::string& path) {
    if (path == "-") return stdin;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return Error::FromErrno("cannot read " + path);
    return file;
}

}  // namespace HostIo
