/*
 * Builds a private folder holding a lock file and a tree, fills the tree with copied or written
 * files at virtual paths, and names the tree in a program's environment. `create` has to succeed
 * first: until then `tree` is empty and `hostPathOf` gives no path, so `bring`, `write` and `hide`
 * fail. The lock is held from `create` to `remove`; the sweep that starts each `create` uses it to
 * tell live folders from abandoned ones. The kernel drops the lock when its holder dies, which is
 * why killed commands can be recognised.
 */
#include "OwnFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "Host.h"

namespace fs = std::filesystem;

namespace {

const char FOLDER_PREFIX[] = "vorn-files-";
const char LOCK_FILE[] = "lock";

std::string temporaryFolder() {
    const char* tmp = getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as unset.
    return tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
}

// A folder of an earlier command whose lock nobody holds: that command has
// gone without cleaning up (killed). One being made has no lock file yet.
void sweepAbandoned(const std::string& parent) {
    DIR* folder = opendir(parent.c_str());
    if (folder == nullptr) return;
    // Paths are gathered first and removed after `closedir`, so the folder does not change while
    // `readdir` walks it.
    std::vector<std::string> abandoned;
    while (dirent* entry = readdir(folder)) {
        if (std::strncmp(entry->d_name, FOLDER_PREFIX, sizeof(FOLDER_PREFIX) - 1) != 0) continue;
        std::string path = parent + "/" + entry->d_name;
        struct stat info;
        // `lstat` does not follow a symbolic link, so a link with a matching name fails the folder
        // test. Folders of other users are passed over too.
        if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) continue;
        int fd = open((path + "/" + LOCK_FILE).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // The lock is just a probe and goes with the `close` below. flock locks belong to the open
        // file, so a folder held by another OwnFiles in this same process counts as held too.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) abandoned.push_back(path);
        close(fd);
    }
    closedir(folder);
    for (const std::string& path : abandoned) {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
}

// The parts of a virtual path; false for one that could climb out.
bool partsOf(const std::string& virtualPath, std::vector<std::string>* parts) {
    size_t start = 0;
    while (start < virtualPath.size()) {
        size_t end = virtualPath.find('/', start);
        if (end == std::string::npos) end = virtualPath.size();
        std::string part = virtualPath.substr(start, end - start);
        if (part == "." || part == "..") return false;
        // Leading, doubled and trailing slashes give empty parts, which are dropped: "/a//b/"
        // yields "a" and "b", while "/" yields nothing and is refused at the end.
        if (!part.empty()) parts->push_back(part);
        start = end + 1;
    }
    return !parts->empty();
}

}  // namespace

bool OwnFiles::create() {
    std::string parent = temporaryFolder();
    sweepAbandoned(parent);
    std::string pattern = parent + "/" + FOLDER_PREFIX + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "%s: cannot make a folder in %s: %s; set TMPDIR to a writable folder\n", command.c_str(),
                     parent.c_str(), std::strerror(errno));
        return false;
    }
    // Set before the lock is made, so that `remove` can delete the folder if a later step fails.
    top = pattern;
    tree = top + "/tree";
    // Locked before it is named, so that a sweep never takes a live folder.
    std::string unnamed = top + "/" + LOCK_FILE + ".new";
    // O_CLOEXEC keeps the descriptor out of the programs started later; one that outlived this
    // process would otherwise go on holding the lock.
    lock = open(unnamed.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0 || flock(lock, LOCK_EX) != 0 || rename(unnamed.c_str(), (top + "/" + LOCK_FILE).c_str()) != 0 ||
        mkdir(tree.c_str(), 0700) != 0) {
        std::fprintf(stderr, "%s: cannot set up %s: %s\n", command.c_str(), top.c_str(), std::strerror(errno));
        remove();
        return false;
    }
    return true;
}

std::string OwnFiles::hostPathOf(const std::string& virtualPath, bool makeFolders) {
    std::vector<std::string> parts;
    if (tree.empty() || !partsOf(virtualPath, &parts)) return std::string();
    std::string path = tree;
    for (size_t k = 0; k < parts.size(); k++) {
        path += "/" + parts[k];
        // The last part is left for the caller to create. A folder that exists already makes
        // `mkdir` fail harmlessly, and a real failure shows when the file is created.
        if (makeFolders && k + 1 < parts.size()) mkdir(path.c_str(), 0700);
    }
    return path;
}

bool OwnFiles::bring(const std::string& virtualPath, const std::string& hostFile) {
    std::string path = hostPathOf(virtualPath, true);
    if (path.empty()) return false;
    // A copy, not a link: a hard link would change the file's own record
    // (its link count and time of change), a symbolic one lead out of the tree.
    std::error_code error;
    // Without an overwrite option `copy_file` fails if the target exists, so a second file brought
    // to the same virtual path is an error. `write` replaces the content instead.
    if (fs::copy_file(hostFile, path, error)) return true;
    std::fprintf(stderr, "%s: cannot copy %s to %s: %s\n", command.c_str(), hostFile.c_str(), path.c_str(),
                 error.message().c_str());
    return false;
}

bool OwnFiles::write(const std::string& virtualPath, const std::string& content) {
    std::string path = hostPathOf(virtualPath, true);
    if (path.empty()) return false;
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closed before the test because buffered data may reach the disk only here, and a full disk
    // would otherwise go unnoticed.
    out.close();
    if (!out.fail()) return true;
    std::fprintf(stderr, "%s: cannot write %s: %s\n", command.c_str(), path.c_str(), std::strerror(errno));
    return false;
}

bool OwnFiles::hide(const std::string& virtualFolder) {
    return write(virtualFolder + "/" + VornHost::OVERLAY_OPAQUE_MARKER, "");
}

void OwnFiles::setIn(std::vector<std::string>* environment) const {
    std::string prefix = std::string(VornHost::OVERLAY_VARIABLE) + "=";
    for (std::string& entry : *environment) {
        // Matches at position 0 only, and the "=" in the prefix keeps a longer variable name from
        // matching. An existing setting is replaced, otherwise one is added.
        if (entry.rfind(prefix, 0) == 0) {
            entry = prefix + tree;
            return;
        }
    }
    environment->push_back(prefix + tree);
}

void OwnFiles::remove() {
    // Makes a second call harmless, such as the destructor's after a failed `create`.
    if (top.empty()) return;
    std::error_code error;
    fs::remove_all(top, error);
    if (error) std::fprintf(stderr, "%s: cannot remove %s: %s\n", command.c_str(), top.c_str(), error.message().c_str());
    // Released after the deletion: a sweep meanwhile finds the lock held or its file gone, and
    // leaves the folder alone both ways.
    if (lock >= 0) close(lock);
    lock = -1;
    top.clear();
    tree.clear();
}
