// A session folder whose file system is full: a shared block or a screen
// that cannot be stored is refused when a program asks for it, instead of
// killing the program when it writes to the mapping.
#include <dirent.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/SmallDisk.h"
#include "ServiceTestSupport.h"

namespace {

std::vector<std::string> filesStartingWith(const std::string& folderPath, const std::string& prefix) {
    std::vector<std::string> found;
    DIR* folder = opendir(folderPath.c_str());
    if (folder == nullptr) return found;
    while (dirent* entry = readdir(folder))
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) found.push_back(entry->d_name);
    closedir(folder);
    return found;
}

TEST(FullSession, BlocksAndTheScreenThatCannotBeStoredAreRefused) {
    struct Case {
        std::vector<std::string> arguments;
        const char* fileKind;
    };
    // Room for the small files a block or a program needs, not for the data.
    for (const Case& c : {Case{{"share", std::string(64 * 1024, 's')}, "shm-"}, Case{{"draw"}, "screen"}}) {
        SCOPED_TRACE(c.arguments[0]);
        SmallDisk disk(1 << 20);
        if (!disk.usable()) GTEST_SKIP() << disk.whyNot;
        ASSERT_TRUE(disk.fillLeaving(16 * 1024));
        ChildProgram probe(PROBE_PATH, c.arguments, {"VORN_SESSION=" + disk.path, "VORN_SCREEN=640x480x16"});
        // 2: the probe could not get what it asked for; -1 would be a crash.
        EXPECT_EQ(probe.waitForExit(), 2);
        EXPECT_EQ(filesStartingWith(disk.path, c.fileKind), std::vector<std::string>{}) << "a half-made file was left";
    }
}

}  // namespace
