// The session folder that programs running together share.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "Host.h"
#include "Result.h"

namespace {

// Made when missing; then it must be ours, a folder, and closed to everyone
// else, otherwise it is not used at all.
HostIo::Result<> makePrivateFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return HostIo::Error::FromErrno("cannot make " + path);
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return HostIo::Error::FromErrno("cannot look at " + path);
    if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 077) != 0)
        return HostIo::Error::Because(path + " is not a private folder of this user (mode 0700)", "remove it");
    return {};
}

std::string makeSessionDirectory() {
    std::string path;
    const char* configured = getenv("VORN_SESSION");
    if (configured != nullptr && configured[0] != '\0') {
        path = configured;
    } else {
        const char* runtime = getenv("XDG_RUNTIME_DIR");
        std::string base = runtime != nullptr && runtime[0] != '\0' ? runtime : "/tmp";
        path = base + "/vorn-session-" + std::to_string(getuid());
    }
    if (HostIo::Result<> made = makePrivateFolder(path); !made) {
        std::fprintf(stderr, "vorn: no session folder: %s; or set VORN_SESSION\n", made.Failure().Message().c_str());
        return std::string();
    }
    return path;
}

}  // namespace

namespace VornHost {

const std::string& sessionDirectory() {
    static const std::string session = makeSessionDirectory();
    return session;
}

bool sessionGone() {
    struct stat info;
    return !sessionDirectory().empty() && stat(sessionDirectory().c_str(), &info) != 0;
}

}  // namespace VornHost
