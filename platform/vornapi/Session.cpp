// The session folder that programs running together share.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "Host.h"

namespace {

// Ours, a folder, and closed to everyone else; otherwise not used at all.
bool isPrivateFolder(const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 077) == 0;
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
    mkdir(path.c_str(), 0700);
    if (!isPrivateFolder(path)) {
        std::fprintf(stderr, "vorn: session folder %s is not a private folder of this user (mode 0700); "
                             "remove it or set VORN_SESSION\n", path.c_str());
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

}  // namespace VornHost
