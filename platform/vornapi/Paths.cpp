// The virtual disk: every path a program names is resolved under the root
// and can never leave it, neither by ".." nor by a symbolic link.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

namespace VornHost {

const std::string& rootDirectory() {
    static const std::string root = findRoot();
    return root;
}

std::string resolvePath(const char* virtualPath) {
    const std::string& root = rootDirectory();
    if (root.empty() || virtualPath == nullptr) return std::string();
    // Normalise lexically first: ".." stops at the root.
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
    std::string hostPath = root;
    for (const std::string& part : parts) hostPath += "/" + part;
    // Then follow links for real: the target, or for a name that does not
    // exist yet its folder, must still lie inside the root.
    std::string real = realPath(hostPath);
    if (real.empty()) {
        std::string parent = realPath(parentOf(hostPath));
        if (parent.empty() || !isInside(parent, root)) return std::string();
        return hostPath;
    }
    if (!isInside(real, root)) return std::string();
    return real;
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
