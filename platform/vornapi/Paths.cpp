// The virtual disk: every path a program names is resolved under the root,
// or the overlay laid over it, and can never leave them, neither by ".." nor
// by a symbolic link.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "vornapi.h"
#include "Host.h"

namespace {

using VornHost::ROOT_MARKER;

std::string realPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) return std::string();
    return std::string(resolved);
}

std::string parentOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string findRoot() {
    const char* configured = getenv("VORN_ROOT");
    if (configured != nullptr && configured[0] != '\0') return realPath(configured);
    std::string folder = parentOf(VornHost::executablePath());
    while (!folder.empty()) {
        struct stat info;
        if (stat((folder + "/" + ROOT_MARKER).c_str(), &info) == 0) return folder;
        if (folder == "/") break;
        folder = parentOf(folder);
    }
    return std::string();
}

bool isInside(const std::string& path, const std::string& root) {
    if (path == root) return true;
    if (root == "/") return !path.empty() && path[0] == '/';
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

// The parts of a virtual path, normalised lexically: ".." stops at the top.
std::vector<std::string> partsOf(const char* virtualPath) {
    std::vector<std::string> parts;
    std::string text(virtualPath);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return parts;
}

std::string joined(const std::string& top, const std::vector<std::string>& parts, size_t count) {
    std::string path = top;
    for (size_t k = 0; k < count; k++) path += "/" + parts[k];
    return path;
}

// The parts under `top`, links followed for real: the target, or for a name
// that does not exist (yet) its folder, must still lie inside `top`. Empty
// when it would leave; `exists` says which of the two it was.
std::string resolveUnder(const std::string& top, const std::vector<std::string>& parts, bool* exists) {
    std::string hostPath = joined(top, parts, parts.size());
    std::string real = realPath(hostPath);
    *exists = !real.empty();
    if (real.empty()) {
        std::string parent = realPath(parentOf(hostPath));
        return !parent.empty() && isInside(parent, top) ? hostPath : std::string();
    }
    return isInside(real, top) ? real : std::string();
}

bool isPrivateFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
           (info.st_mode & 077) == 0;
}

std::string findOverlay() {
    const char* configured = getenv(VornHost::OVERLAY_VARIABLE);
    if (configured == nullptr || configured[0] == '\0') return std::string();
    std::string real = realPath(configured);
    if (configured[0] != '/' || real.empty() || !isPrivateFolder(real)) {
        std::fprintf(stderr, "vorn: ignoring %s=%s: not a private folder of this user (mode 0700)\n",
                     VornHost::OVERLAY_VARIABLE, configured);
        return std::string();
    }
    return real;
}

// Whether a folder of the overlay on the way to the parts (or, `andLast`,
// the folder they name) hides the root's.
bool hiddenByOverlay(const std::string& overlay, const std::vector<std::string>& parts, bool andLast = false) {
    for (size_t count = 0; count < parts.size() + (andLast ? 1 : 0); count++) {
        struct stat info;
        std::string marker = joined(overlay, parts, count) + "/" + VornHost::OVERLAY_OPAQUE_MARKER;
        if (lstat(marker.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return true;
    }
    return false;
}

// Where the parts lie: in the overlay when it has them or hides the root's
// folder, else in the root. `inOverlay` says which; empty when neither.
std::string resolveLayered(const std::vector<std::string>& parts, bool* exists, bool* inOverlay) {
    const std::string& overlay = VornHost::overlayDirectory();
    *inOverlay = false;
    if (!overlay.empty() && (parts.empty() || parts.back() != VornHost::OVERLAY_OPAQUE_MARKER)) {
        std::string found = resolveUnder(overlay, parts, exists);
        if (*exists || hiddenByOverlay(overlay, parts)) {
            *inOverlay = true;
            return found;
        }
    }
    return resolveUnder(VornHost::rootDirectory(), parts, exists);
}

}  // namespace

namespace VornHost {

const std::string& rootDirectory() {
    static const std::string root = findRoot();
    return root;
}

const std::string& overlayDirectory() {
    static const std::string overlay = findOverlay();
    return overlay;
}

std::string resolvePath(const char* virtualPath) {
    if (rootDirectory().empty() || virtualPath == nullptr) return std::string();
    bool exists = false;
    bool inOverlay = false;
    return resolveLayered(partsOf(virtualPath), &exists, &inOverlay);
}

std::string resolveInstalledPath(const char* virtualPath) {
    if (rootDirectory().empty() || virtualPath == nullptr) return std::string();
    bool exists = false;
    return resolveUnder(rootDirectory(), partsOf(virtualPath), &exists);
}

std::vector<std::string> resolveFolderLayers(const char* virtualPath) {
    std::vector<std::string> folders;
    if (rootDirectory().empty() || virtualPath == nullptr) return folders;
    std::vector<std::string> parts = partsOf(virtualPath);
    bool exists = false;
    bool inOverlay = false;
    std::string first = resolveLayered(parts, &exists, &inOverlay);
    if (exists && !first.empty()) folders.push_back(first);
    if (inOverlay && !hiddenByOverlay(overlayDirectory(), parts, true)) {
        std::string installed = resolveUnder(rootDirectory(), parts, &exists);
        if (exists && !installed.empty()) folders.push_back(installed);
    }
    return folders;
}

bool virtualPathOf(const std::string& hostPath, std::string* virtualPath) {
    const std::string& root = rootDirectory();
    std::string real = realPath(hostPath);
    if (root.empty() || real.empty() || !isInside(real, root)) return false;
    *virtualPath = root == "/" ? real : real.substr(root.size());
    if (*virtualPath == "/") virtualPath->clear();
    return true;
}

}  // namespace VornHost

namespace VornHost {
std::string executablePath() { return realPath("/proc/self/exe"); }
}  // namespace VornHost

namespace VornAPI::System {

// A program started from outside the root (a test binary) gets the root.
const char* getBundlePath() {
    static const std::string bundle = [] {
        std::string path;
        if (!VornHost::virtualPathOf(parentOf(VornHost::executablePath()), &path)) path.clear();
        return path;
    }();
    return bundle.c_str();
}

}  // namespace VornAPI::System
