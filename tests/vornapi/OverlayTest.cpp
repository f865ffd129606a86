// A folder laid over the system's disk: its files come first, a hidden folder
// of the disk stays hidden, and no path or link leads out of either tree;
// programs are started from the disk alone.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/TemporaryFolder.h"
#include "Host.h"
#include "Services.h"
#include "vornapi.h"

namespace fs = std::filesystem;

namespace {

// The disk, the overlay and a folder outside both, set before the library
// first looks for them.
struct LaidOverDisk {
    // Members are initialised in the order they are declared and each path is built from the ones
    // before it, so this order has to stay.
    TemporaryFolder folder{"vorn-overlay-test"};
    std::string base = folder.string();
    std::string root = base + "/root";
    std::string overlay = base + "/overlay";
    std::string outside = base + "/outside";
    LaidOverDisk() {
        fs::create_directories(root + "/APPS/SHOW.APP");
        fs::create_directories(root + "/APPS/VIEW.APP");
        fs::create_directories(overlay + "/APPS/VIEW.APP");
        fs::create_directories(overlay + "/APPS/SHOW.APP");
        fs::create_directories(outside);
        // create_directories leaves the mode to the umask, so the overlay's is set explicitly to
        // its owner alone. The session folder gets the same mode.
        chmod(overlay.c_str(), 0700);
        mkdir((base + "/session").c_str(), 0700);
        // The last argument, 1, replaces a value that the caller's environment may already hold,
        // so the tests never touch a real disk or session.
        setenv("VORN_ROOT", root.c_str(), 1);
        setenv("VORN_OVERLAY", overlay.c_str(), 1);
        setenv("VORN_SESSION", (base + "/session").c_str(), 1);
    }
};
// Built during static initialisation, before main runs a test, so the three variables are in place
// for every test in this program.
const LaidOverDisk disk;

// The stream is a temporary that closes at the end of the statement, so the contents are complete
// before the next line runs. The folder has to exist already, as a stream does not create it.
void writeFile(const std::string& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
}

// What a program reads at `path`, or "(none)".
std::string readThrough(const char* path) {
    vornapi_cmemoryinfo* file = vornapi_call_file_read_data(path, 0);
    if (file == nullptr) return "(none)";
    // Built from the stated size, so the data needs no terminator, and copied before the block is
    // given back by the two calls below.
    std::string text(static_cast<const char*>(file->Data), file->Size);
    vornapi_cmemoryinfo_dispose(file);
    vornapi_cmemoryinfo_delete(file);
    return text;
}

// The block holds a 4-byte count followed by that many VornDirectoryEntry records. A folder
// without entries gives an empty vector, which stays distinct from the single "(none)" of a folder
// that could not be read.
std::vector<std::string> listing(const char* path) {
    std::vector<std::string> names;
    vornapi_cmemoryinfo* list = vornapi_call_file_read_directory(path, 0);
    if (list == nullptr) return {"(none)"};
    uint32_t count = 0;
    std::memcpy(&count, list->Data, sizeof count);
    const auto* entries = reinterpret_cast<const VornDirectoryEntry*>(static_cast<const char*>(list->Data) + 4);
    for (uint32_t k = 0; k < count; k++) names.push_back(entries[k].name);
    vornapi_cmemoryinfo_dispose(list);
    vornapi_cmemoryinfo_delete(list);
    return names;
}

TEST(Overlay, ItsFilesComeFirstAndNothingLeadsOut) {
    // Three situations in one folder: LIST.INI lies in both layers with different text, a.jpg only
    // on the disk and 01.jpg only in the overlay.
    writeFile(disk.root + "/APPS/SHOW.APP/LIST.INI", "installed list");
    writeFile(disk.root + "/APPS/SHOW.APP/a.jpg", "installed a");
    writeFile(disk.overlay + "/APPS/SHOW.APP/LIST.INI", "own list");
    writeFile(disk.overlay + "/APPS/SHOW.APP/01.jpg", "own 01");
    // A hidden folder: the disk's files in it are not seen.
    writeFile(disk.root + "/APPS/VIEW.APP/02.DT2", "installed thread");
    writeFile(disk.root + "/APPS/VIEW.APP/LOGO.BM2", "installed logo");
    // An empty file is enough: the marker works by its name.
    writeFile(disk.overlay + "/APPS/VIEW.APP/" + VornHost::OVERLAY_OPAQUE_MARKER, "");
    writeFile(disk.overlay + "/APPS/VIEW.APP/03.DT2", "own thread");
    writeFile(disk.outside + "/secret", "outside");
    // The first link leaves both trees, the second crosses from the overlay into the disk and the
    // third stays in its own folder. Only the third may be read, although a.jpg, the target of the
    // second, can be read under its own path. OUT does the same as the first with a whole folder.
    fs::create_symlink(disk.outside + "/secret", disk.overlay + "/APPS/SHOW.APP/out.jpg");
    fs::create_symlink(disk.root + "/APPS/SHOW.APP/a.jpg", disk.overlay + "/APPS/SHOW.APP/into-disk.jpg");
    fs::create_symlink("01.jpg", disk.overlay + "/APPS/SHOW.APP/same.jpg");
    fs::create_symlink(disk.outside, disk.overlay + "/APPS/OUT");

    struct Case {
        const char* path;
        const char* read;
    };
    // Going up is not refused as such: VIEW.APP/../SHOW.APP stays inside and reads "own list". The
    // two paths that climb above the top give nothing, even where the file they name, 01.jpg, can
    // be read by its plain path.
    for (const Case& c : {Case{"/APPS/SHOW.APP/LIST.INI", "own list"}, Case{"/APPS/SHOW.APP/01.jpg", "own 01"},
                          Case{"/APPS/SHOW.APP/a.jpg", "installed a"}, Case{"/APPS/VIEW.APP/03.DT2", "own thread"},
                          Case{"/APPS/VIEW.APP/02.DT2", "(none)"}, Case{"/APPS/VIEW.APP/LOGO.BM2", "(none)"},
                          Case{"/APPS/SHOW.APP/out.jpg", "(none)"}, Case{"/APPS/SHOW.APP/into-disk.jpg", "(none)"},
                          Case{"/APPS/SHOW.APP/same.jpg", "own 01"}, Case{"/APPS/OUT/secret", "(none)"},
                          Case{"/../../overlay/APPS/SHOW.APP/01.jpg", "(none)"},
                          Case{"/APPS/../../outside/secret", "(none)"},
                          Case{"/APPS/VIEW.APP/../SHOW.APP/LIST.INI", "own list"}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(readThrough(c.path), c.read);
    }
    // Listings are the two layers together, each name once, without the marker.
    EXPECT_EQ(listing("/APPS/SHOW.APP"), (std::vector<std::string>{"01.jpg", "LIST.INI", "a.jpg", "into-disk.jpg",
                                                                  "out.jpg", "same.jpg"}));
    EXPECT_EQ(listing("/APPS/VIEW.APP"), (std::vector<std::string>{"03.DT2"}));
    // A listing gives names, not what can be read: OUT appears here, and out.jpg above, although
    // nothing is read through either. Names are in byte order, so capitals come before small
    // letters.
    EXPECT_EQ(listing("/APPS"), (std::vector<std::string>{"OUT", "SHOW.APP", "VIEW.APP"}));
}

TEST(Overlay, ProgramsStartFromTheDiskOnly) {
    // Both scripts have the same contents and the same mode, so the layer they lie in is the only
    // thing that can decide which one is launched.
    writeFile(disk.overlay + "/APPS/SHOW.APP/OWN.EX2", "#!/bin/sh\nexit 0\n");
    chmod((disk.overlay + "/APPS/SHOW.APP/OWN.EX2").c_str(), 0700);
    writeFile(disk.root + "/APPS/SHOW.APP/REAL.EX2", "#!/bin/sh\nexit 0\n");
    chmod((disk.root + "/APPS/SHOW.APP/REAL.EX2").c_str(), 0700);
    VornHost::ProgramLaunch launch;
    EXPECT_FALSE(VornHost::prepareLaunch(std::vector<std::string>{"/APPS/SHOW.APP/OWN.EX2"}, &launch));
    ASSERT_TRUE(VornHost::prepareLaunch(std::vector<std::string>{"/APPS/SHOW.APP/REAL.EX2"}, &launch));
    // The expected path is made canonical too, because the temporary folder may itself be reached
    // through a link. The file has to exist for that, as fs::canonical throws otherwise.
    EXPECT_EQ(launch.hostPath, fs::canonical(disk.root + "/APPS/SHOW.APP/REAL.EX2").string());
}

}  // namespace
