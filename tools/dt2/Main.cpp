// dt2: packs thread texts into .DT2 files (bzip2-compressed CP932) and reads
// them back.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Bzip2.h"
#include "HostFile.h"
#include "Cp932.h"
#include "Decode.h"
#include "ThreadText.h"
#include "ToolOptions.h"

namespace {

const char USAGE[] =
    "usage: dt2 pack [--utf8] IN OUT.DT2     pack a Shift_JIS (or, with --utf8, UTF-8) thread text\n"
    "       dt2 unpack [--utf8] IN.DT2 [OUT] the Shift_JIS text (or, with --utf8, UTF-8); OUT - or none: standard output\n"
    "       dt2 decode IN.DT2                the text through the viewer's decoder, as UTF-8\n"
    "       dt2 cat IN.DT2                   the viewer's rows of the thread, one per line, as UTF-8\n";

bool ReadFile(const std::string& path, std::string* content) {
    std::string reason;
    if (HostIo::ReadRegularFile(path, content, &reason)) return true;
    std::fprintf(stderr, "dt2: cannot read %s: %s\n", path.c_str(), reason.c_str());
    return false;
}

// "-" is standard output.
bool WriteFile(const std::string& path, const std::string& content) {
    bool toStdout = path == "-";
    FILE* file = toStdout ? stdout : std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "dt2: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    bool ok = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    ok = (toStdout ? std::fflush(file) : std::fclose(file)) == 0 && ok;
    if (!ok) std::fprintf(stderr, "dt2: cannot write %s\n", toStdout ? "standard output" : path.c_str());
    return ok;
}

// The decompressed thread text of a .DT2 file.
bool ReadThreadFile(const std::string& path, std::string* text) {
    std::string compressed;
    if (!ReadFile(path, &compressed)) return false;
    HostIo::Bzip2Output plain;
    switch (HostIo::Bzip2Decompress(compressed.data(), compressed.size(), HostIo::BZIP2_OUTPUT_LIMIT, &plain)) {
        case HostIo::Bzip2Status::Complete:
            text->assign(plain.Data(), plain.Size());
            return true;
        case HostIo::Bzip2Status::TooLarge:
            std::fprintf(stderr, "dt2: %s holds more than %zu MiB once unpacked, more than the viewer reads\n",
                         path.c_str(), HostIo::BZIP2_OUTPUT_LIMIT >> 20);
            return false;
        case HostIo::Bzip2Status::NoMemory:
            std::fprintf(stderr, "dt2: out of memory while unpacking %s\n", path.c_str());
            return false;
        case HostIo::Bzip2Status::Damaged:
            break;
    }
    std::fprintf(stderr, "dt2: %s is not a complete bzip2 file\n", path.c_str());
    return false;
}

int Pack(bool utf8, const std::vector<std::string>& files) {
    if (files.size() != 2) return -1;
    std::string text;
    if (!ReadFile(files[0], &text)) return 1;
    if (utf8) {
        std::string cp932;
        Cp932Error error;
        if (!Utf8ToCp932(text, &cp932, &error)) {
            std::fprintf(stderr, "dt2: %s: line %d, column %d: %s\n", files[0].c_str(), error.line, error.column,
                         error.message.c_str());
            return 1;
        }
        text.swap(cp932);
    }
    std::string compressed;
    if (!HostIo::Bzip2Compress(text, &compressed)) {
        std::fprintf(stderr, "dt2: out of memory while compressing %s\n", files[0].c_str());
        return 1;
    }
    return WriteFile(files[1], compressed) ? 0 : 1;
}

int Unpack(bool utf8, const std::vector<std::string>& files) {
    if (files.empty() || files.size() > 2) return -1;
    std::string text;
    if (!ReadThreadFile(files[0], &text)) return 1;
    return WriteFile(files.size() == 2 ? files[1] : "-", utf8 ? Cp932ToUtf8(text) : text) ? 0 : 1;
}

int Decode(bool utf8, const std::vector<std::string>& files) {
    if (utf8 || files.size() != 1) return -1;
    std::string text;
    if (!ReadThreadFile(files[0], &text)) return 1;
    System::String decoded =
        DecodeSjis(reinterpret_cast<const unsigned char*>(text.data()), 0, static_cast<int>(text.size()));
    return WriteFile("-", ToUtf8(decoded)) ? 0 : 1;
}

int Cat(bool utf8, const std::vector<std::string>& files) {
    if (utf8 || files.size() != 1) return -1;
    std::string text;
    if (!ReadThreadFile(files[0], &text)) return 1;
    // Rows are measured with the viewer's font; no window is needed.
    setenv("VORN_GUI", "headless", 1);
    return WriteFile("-", ThreadRowsText(text)) ? 0 : 1;
}

struct Command {
    const char* name;
    int (*run)(bool utf8, const std::vector<std::string>& files);
};

const Command COMMANDS[] = {{"pack", Pack}, {"unpack", Unpack}, {"decode", Decode}, {"cat", Cat}};

}  // namespace

int main(int argc, char** argv) {
    ToolOptions::CommandLine line = ToolOptions::split(argc, argv);
    if (line.help) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    std::string unknown = ToolOptions::unknownOption(line, {"--utf8"});
    if (!unknown.empty()) return ToolOptions::refuse("dt2", unknown, USAGE);
    if (line.operands.empty()) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    bool utf8 = line.has("--utf8");
    std::vector<std::string> files(line.operands.begin() + 1, line.operands.end());
    for (const Command& command : COMMANDS) {
        if (line.operands[0] != command.name) continue;
        int result = command.run(utf8, files);
        if (result >= 0) return result;
        break;
    }
    std::fputs(USAGE, stderr);
    return 2;
}
