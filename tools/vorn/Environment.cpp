#include "Environment.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "Host.h"

// build/bin/vorn goes with build/root.
bool setUpRoot() {
    const char* configured = getenv("VORN_ROOT");
    if (configured == nullptr || configured[0] == '\0') {
        std::string tool = VornHost::executablePath();
        std::string beside = tool.substr(0, tool.find_last_of('/')) + "/../root";
        struct stat info;
        if (stat((beside + "/" + VornHost::ROOT_MARKER).c_str(), &info) == 0) setenv("VORN_ROOT", beside.c_str(), 1);
    }
    if (VornHost::rootDirectory().empty()) {
        std::fprintf(stderr, "vorn: no root folder found: set VORN_ROOT to the system's disk (the build's root folder)\n");
        return false;
    }
    setenv("VORN_ROOT", VornHost::rootDirectory().c_str(), 1);
    return true;
}

bool setUpSession() {
    const std::string& session = VornHost::sessionDirectory();
    if (session.empty()) return false;  // already explained by the platform
    char absolute[PATH_MAX];
    if (realpath(session.c_str(), absolute) != nullptr) setenv("VORN_SESSION", absolute, 1);
    return true;
}

bool displayExists() {
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && x11[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
}
