// What the tests of vorn play and vorn show share: a private session and
// temporary folder, a user's folder of files outside the system's disk, the
// session's screen as RGB565 pixels and pictures decoded by djpeg.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../support/ChildProgram.h"
#include "../support/TemporaryFolder.h"

namespace fs = std::filesystem;

const std::string VORN = std::string(VORN_TOOL_DIR) + "/vorn";
const fs::path INSTALLED_SLIDES = fs::path(VORN_TEST_ROOT) / "APPS/VORNPPT.APP";
const fs::path TEST_STREAMS = fs::path(VORN_SOURCE_DIR) / "tests/vornpeg/streams";

inline std::string ReadWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Every file of an install tree with its content and time of change.
inline std::map<std::string, std::string> InstallTreeSnapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        std::string time = std::to_string(entry.last_write_time().time_since_epoch().count());
        files[entry.path().string()] = entry.is_regular_file() ? time + ":" + ReadWholeFile(entry.path()) : time;
    }
    return files;
}

// A copy of an install tree's folders and files. Other tests make and
// remove scratch files in the build's tree meanwhile (pipes among them), so
// what is gone or is no plain file is passed over.
inline void CopyInstallTree(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    std::error_code error;
    for (fs::directory_iterator entry(from, error), end; !error && entry != end; entry.increment(error)) {
        std::error_code ignored;
        if (entry->is_directory(ignored)) {
            CopyInstallTree(entry->path(), to / entry->path().filename());
        } else if (entry->is_regular_file(ignored)) {
            fs::copy_file(entry->path(), to / entry->path().filename(), ignored);
        }
    }
}

struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

class OwnFilesWorkspace {
public:
    OwnFilesWorkspace() {
        mkdir(session.c_str(), 0700);
        CopyInstallTree(VORN_TEST_ROOT, root);
        fs::create_directories(tmp);
        fs::create_directories(files);
    }

    // The settings of every vorn run here; `display` is the X display or "".
    std::vector<std::string> settings(const std::string& display = "") const {
        return {"VORN_ROOT=" + root.string(), "VORN_SESSION=" + session, "TMPDIR=" + tmp.string(), "DISPLAY=" + display, "WAYLAND_DISPLAY=",
                "VORN_SCREEN=", "ASAN_OPTIONS=detect_leaks=0"};
    }

    // vorn with its standard error on its standard output, in order.
    std::unique_ptr<ChildProgram> vorn(const std::vector<std::string>& words, const std::string& display = "") const {
        std::vector<std::string> arguments = {"-c", "exec \"$0\" \"$@\" 2>&1", VORN};
        arguments.insert(arguments.end(), words.begin(), words.end());
        return std::make_unique<ChildProgram>("/bin/sh", arguments, settings(display));
    }

    // The session's screen: its size and RGB565 pixels (header page first).
    bool screen(int* width, int* height, std::vector<uint16_t>* pixels) const {
        std::string file = ReadWholeFile(session + "/screen");
        if (file.size() < 4096) return false;
        uint32_t header[3];
        std::memcpy(header, file.data() + 8, sizeof header);
        if (header[2] != 16 || file.size() < 4096 + size_t(header[0]) * header[1] * 2) return false;
        *width = static_cast<int>(header[0]);
        *height = static_cast<int>(header[1]);
        pixels->resize(size_t(header[0]) * header[1]);
        std::memcpy(pixels->data(), file.data() + 4096, pixels->size() * 2);
        return true;
    }

    // Whether the screen's top-left part is the picture: its PSNR against
    // djpeg's pixels, cut to RGB565 as the show draws them, is 30 dB or more
    // (another picture, or the right one misplaced, is far below).
    bool screenShows(const RgbPicture& picture) const {
        int width = 0, height = 0;
        std::vector<uint16_t> pixels;
        if (!screen(&width, &height, &pixels)) return false;
        int w = std::min(width, picture.width), h = std::min(height, picture.height);
        double squares = 0;
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                const uint8_t* want = &picture.rgb[(size_t(y) * picture.width + x) * 3];
                uint16_t got = pixels[size_t(y) * width + x];
                int shown[3] = {(got >> 11) << 3, ((got >> 5) & 63) << 2, (got & 31) << 3};
                int cut[3] = {want[0] & 0xF8, want[1] & 0xFC, want[2] & 0xF8};
                for (int k = 0; k < 3; k++) squares += double(shown[k] - cut[k]) * (shown[k] - cut[k]);
            }
        }
        if (w == 0 || h == 0) return false;
        double mean = squares / (3.0 * w * h);
        return mean == 0 || 10 * std::log10(255.0 * 255.0 / mean) >= 30;
    }

    // The picture as the reference decoder sees it.
    RgbPicture decoded(const fs::path& jpeg) const {
        RgbPicture picture;
        std::string ppm = (folder.path() / "reference.ppm").string();
        if (RunProgram("djpeg", {"-ppm", "-outfile", ppm, jpeg.string()}).exitCode != 0) return picture;
        std::string data = ReadWholeFile(ppm);
        int maximum = 0, used = 0;
        if (std::sscanf(data.c_str(), "P6 %d %d %d%n", &picture.width, &picture.height, &maximum, &used) != 3) return picture;
        picture.rgb.assign(data.begin() + used + 1, data.end());
        if (picture.rgb.size() != size_t(picture.width) * picture.height * 3) picture.width = 0;
        return picture;
    }

    TemporaryFolder folder{"vorn-own-files-test"};
    std::string session = folder.string() + "/session";
    fs::path tmp = folder.path() / "tmp";
    // A copy of the install tree for this test alone: other tests running
    // at the same time make scratch folders in the build's tree, which
    // would read as changes made by the run under test.
    fs::path root = folder.path() / "root";
    // The user's own files, with a space in the folder's name.
    fs::path files = folder.path() / "My Files";
};
