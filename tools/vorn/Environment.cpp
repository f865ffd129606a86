/*
 * Settles the root and session folders in environment variables, which child processes inherit,
 * and finds out whether windows can be shown. The two setup functions ask VornHost for the folder
 * and write the answer back. displayExists only looks at the variables, while displayOpens really
 * connects to the server they name.
 */
#include "Environment.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdio>
#include <cstring>

#include "Host.h"

// build/bin/vorn goes with build/root.
bool setUpRoot() {
    const char* configured = getenv("VORN_ROOT");
    if (configured == nullptr || configured[0] == '\0') {
        std::string tool = VornHost::executablePath();
        // A tool at /b/bin/vorn gives /b/bin/../root. It is used only if the marker is found
        // there; otherwise rootDirectory() decides without it.
        std::string beside = tool.substr(0, tool.find_last_of('/')) + "/../root";
        struct stat info;
        if (stat((beside + "/" + VornHost::ROOT_MARKER).c_str(), &info) == 0) setenv("VORN_ROOT", beside.c_str(), 1);
    }
    if (VornHost::rootDirectory().empty()) {
        std::fprintf(stderr, "vorn: no root folder found: set VORN_ROOT to the system's disk (the build's root folder)\n");
        return false;
    }
    // The root is written back so that children get the same one, however it was found.
    setenv("VORN_ROOT", VornHost::rootDirectory().c_str(), 1);
    return true;
}

bool setUpSession() {
    const std::string& session = VornHost::sessionDirectory();
    if (session.empty()) return false;  // already explained by the platform
    char absolute[PATH_MAX];
    // An absolute path still names the same folder for a child with another working directory.
    if (realpath(session.c_str(), absolute) != nullptr) setenv("VORN_SESSION", absolute, 1);
    return true;
}

bool displayExists() {
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && x11[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
}

namespace {

// Whether a Wayland compositor listens on its socket.
bool waylandAnswers(const char* name) {
    std::string path = name;
    // A bare name such as wayland-0 is looked up in XDG_RUNTIME_DIR.
    if (path[0] != '/') {
        const char* runtime = getenv("XDG_RUNTIME_DIR");
        if (runtime == nullptr) return false;
        path = std::string(runtime) + "/" + path;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Equality is refused too, which leaves a byte for the terminating zero.
    if (path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool answers = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    if (fd >= 0) close(fd);
    return answers;
}

}  // namespace

bool displayOpens(const std::string& command, const std::string& instead) {
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    // A listening Wayland socket settles it; otherwise X is tried. When both are named and fail,
    // only the X display is reported, and with neither named the result is false without a
    // message.
    if (wayland != nullptr && wayland[0] != '\0' && waylandAnswers(wayland)) return true;
    if (x11 != nullptr && x11[0] != '\0') {
        Display* display = XOpenDisplay(x11);
        if (display != nullptr) {
            XCloseDisplay(display);
            return true;
        }
        std::fprintf(stderr, "%s: the display %s cannot be opened (no X server answers there); %s\n", command.c_str(),
                     x11, instead.c_str());
        return false;
    }
    if (wayland != nullptr && wayland[0] != '\0')
        std::fprintf(stderr, "%s: the Wayland display %s cannot be opened; %s\n", command.c_str(), wayland,
                     instead.c_str());
    return false;
}
