// A small file system of the test's own (tmpfs), to see what programs do
// when the session folder is full. Mounting needs root; the mount lives in a
// mount namespace of the test process (its children share it), so nothing
// outside ever sees it and it goes away with the test.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "TemporaryFolder.h"

class SmallDisk {
public:
    explicit SmallDisk(size_t bytes) {
        if (geteuid() != 0) {
            whyNot = "mounting a small tmpfs needs root";
            return;
        }
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            whyNot = std::string("no mount namespace of our own: ") + std::strerror(errno);
            return;
        }
        path = mountPoint.string();
        std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        if (mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            whyNot = std::string("mount tmpfs: ") + std::strerror(errno);
            path.clear();
            return;
        }
        mounted = true;
    }
    ~SmallDisk() {
        if (mounted) umount2(path.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool usable() const { return mounted; }

    // Takes all the free space but `left` bytes (rounded to whole blocks).
    bool fillLeaving(size_t left) {
        struct statvfs info;
        if (statvfs(path.c_str(), &info) != 0) return false;
        uint64_t free = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
        if (free <= left) return true;
        int fd = open((path + "/filler").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        struct stat now;
        off_t start = fstat(fd, &now) == 0 ? now.st_size : 0;
        bool filled = posix_fallocate(fd, start, static_cast<off_t>(free - left)) == 0;
        close(fd);
        return filled;
    }

    std::string path;
    std::string whyNot;  // when not usable

private:
    TemporaryFolder mountPoint{"vorn-small-disk"};  // removed once unmounted
    bool mounted = false;
};
