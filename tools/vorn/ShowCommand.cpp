// vorn show PATH...: the installed slide show over pictures and videos of
// the host (files, or the files of folders in name order) as a deck of its
// own, laid over the show's folder with a slide list that names them.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "Commands.h"
#include "Environment.h"
#include "Host.h"
#include "HostFile.h"
#include "Installed.h"
#include "OwnFiles.h"
#include "ProgramRun.h"
#include "Spawn.h"
#include "SlideShow.h"

namespace fs = std::filesystem;

namespace {

struct Slide {
    std::string file;
    const char* suffix;  // the ending the show takes for its kind
};

// ".jpg" for a JPEG picture, ".mpg" for an MPEG-1 video (a system stream
// or a bare video stream), by their first bytes; else null, and `why`.
const char* slideSuffixOf(const std::string& file, std::string* why) {
    HostIo::RegularFile opened;
    if (HostIo::Result<> open = opened.Open(file, HostIo::Links::Follow); !open) {
        *why = open.Failure().Reason();
        return nullptr;
    }
    unsigned char head[5] = {};
    HostIo::Result<uint64_t> read =
        opened.ReadAll(reinterpret_cast<char*>(head), std::min<uint64_t>(sizeof head, opened.Size()));
    if (!read) {
        *why = read.Failure().Reason();
        return nullptr;
    }
    uint64_t got = read.Value();
    if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return ".jpg";
    bool startCode = got >= 4 && head[0] == 0 && head[1] == 0 && head[2] == 1;
    if (startCode && head[3] == 0xB3) return ".mpg";
    // An MPEG-1 pack header starts its next field with the bits 0010;
    // MPEG-2's starts with 01, and the player decodes MPEG-1 only.
    if (startCode && head[3] == 0xBA && got >= 5 && (head[4] >> 4) == 0x2) return ".mpg";
    *why = got == 0 ? "it is empty" : "it is neither a JPEG picture nor an MPEG-1 video by its content";
    return nullptr;
}

void leaveOut(const std::string& file, const std::string& why) {
    std::fprintf(stderr, "vorn show: leaving out %s: %s\n", file.c_str(), why.c_str());
}

void addSlide(const std::string& file, std::vector<Slide>* slides) {
    std::string why;
    const char* suffix = slideSuffixOf(file, &why);
    if (suffix != nullptr) {
        slides->push_back({file, suffix});
    } else {
        leaveOut(file, why);
    }
}

// The files of a folder in name order; what is not a file is said and left.
void addFolder(const std::string& folder, std::vector<Slide>* slides) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) entries.push_back(entry.path());
    if (error) {
        leaveOut(folder, "cannot list it: " + error.message());
        return;
    }
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries) {
        if (fs::is_regular_file(entry, error)) {
            addSlide(entry.string(), slides);
        } else {
            leaveOut(entry.string(), "not a file (folders in folders are not taken)");
        }
    }
}

// 01.jpg, 02.mpg, ...: names the show takes, in the order given.
std::string slideName(size_t index, size_t count, const char* suffix) {
    int digits = std::max<int>(2, static_cast<int>(std::to_string(count).size()));
    char name[64];
    std::snprintf(name, sizeof name, "%0*zu%s", digits, index + 1, suffix);
    return name;
}

}  // namespace

int showCommand(const CommandLine& line) {
    ScreenChoice choice = screenChoiceOf(line);
    if (line.operands.empty()) return usageError("show", "give pictures, videos or folders of them");
    std::vector<Slide> slides;
    for (const std::string& path : line.operands) {
        std::error_code error;
        if (fs::is_directory(path, error)) {
            addFolder(path, &slides);
        } else {
            addSlide(path, &slides);
        }
    }
    if (slides.empty()) {
        std::fprintf(stderr, "vorn show: nothing to show: no JPEG picture or MPEG-1 video among the files given\n");
        return 1;
    }
    if (slideName(slides.size() - 1, slides.size(), ".jpg").size() > static_cast<size_t>(SLIDE_NAME_MAX)) {
        std::fprintf(stderr, "vorn show: %zu slides are more than the show's names can count\n", slides.size());
        return 1;
    }
    if (!setUpRoot() || !setUpSession()) return 1;
    std::string show = std::string(SLIDE_SHOW_BUNDLE) + "/" + SLIDE_SHOW_PROGRAM;
    VornHost::ProgramLaunch launch;
    std::string failure;
    if (!VornHost::prepareLaunch(std::vector<std::string>{show}, &launch, &failure)) {
        std::fprintf(stderr, "vorn show: no slide show under %s (%s); build it first\n",
                     VornHost::rootDirectory().c_str(), failure.c_str());
        return 1;
    }

    // The program ends first; this process stays to remove the files.
    passStopsToChild();
    OwnFiles deck("vorn show");
    if (!deck.create()) return 1;
    std::string list;
    for (size_t k = 0; k < slides.size(); k++) {
        std::string name = slideName(k, slides.size(), slides[k].suffix);
        if (!deck.bring(std::string(SLIDE_SHOW_BUNDLE) + "/" + name, slides[k].file)) return 1;
        list += name + "\n";
        std::printf("slide %zu: %s as %s\n", k + 1, slides[k].file.c_str(), name.c_str());
    }
    if (!deck.write(std::string(SLIDE_SHOW_BUNDLE) + "/" + SLIDE_LIST, list)) return 1;
    std::fflush(stdout);
    deck.setIn(&launch.environment);
    ScreenForRuns screen("vorn show", choice, launch.environment);
    int exitCode = runProgram(launch, screen);
    return stopReceived() != 0 && exitCode == 0 ? 128 + stopReceived() : exitCode;
}
