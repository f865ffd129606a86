// dt2: packs thread texts into .DT2 files (bzip2-compressed CP932) and reads
// them back.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Bzip2.h"
#include "Cp932.h"
#include "Decode.h"
#include "HostFile.h"
#include "ThreadFile.h"
#include "ThreadText.h"
#include "ToolOptions.h"

namespace {

const char USAGE[] =
    "usage: dt2 pack [--utf8] IN OUT.DT2     pack a Shift_JIS (or, with --utf8, UTF-8) thread text\n"
    "       dt2 unpack [--utf8] IN.DT2 [OUT] the Shift_JIS text (or, with --utf8, UTF-8); OUT - or none: standard output\n"
    "       dt2 decode IN                    the text through the viewer's decoder, as UTF-8\n"
    "       dt2 cat IN                       the viewer's rows of the thread, one per line, as UTF-8\n"
    "IN of unpack, decode and cat is a .DT2 or plain Shift_JIS text (a board's dat file).\n";

bool ReadFile(const std::string& path, std::string* content) {
    HostIo::Result<std::string> read = HostIo::ReadRegularFile(path);
    if (read) {
        *content = std::move(read.Value());
        return true;
    }
    std::fprintf(stderr, "dt2: cannot read %s: %s\n", path.c_str(), read.Failure().Reason().c_str());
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

// The thread text of a .DT2 file, or of plain Shift_JIS text.
bool ReadThreadText(const std::string& path, std::string* text) {
    ThreadFile file;
    std::vector<std::string> problems;
    if (!ReadThreadFile(path, false, &file, &problems)) {
        for (const std::string& problem : problems) std::fprintf(stderr, "dt2: %s\n", problem.c_str());
        return false;
    }
    text->swap(file.cp932);
    return true;
}

int Pack(bool utf8, const std::vector<std::string>& files) {
    if (files.size() != 2) return -1;
    std::string text;
    if (!ReadFile(files[0], &text)) return 1;
    if (utf8) {
        std::string cp932;
        std::vector<Cp932Error> errors = Utf8ToCp932(text, &cp932);
        for (const Cp932Error& error : errors) {
            std::fprintf(stderr, "dt2: %s: line %d, column %d: %s\n", files[0].c_str(), error.line, error.column,
                         error.message.c_str());
        }
        if (!errors.empty()) return 1;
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
    if (!ReadThreadText(files[0], &text)) return 1;
    return WriteFile(files.size() == 2 ? files[1] : "-", utf8 ? Cp932ToUtf8(text) : text) ? 0 : 1;
}

// About the most text read and decoded at once, so decoding a file of any
// size takes little memory.
const size_t DECODE_PIECE = 1 << 18;

// Decodes text[0 ...] in pieces that end after a line feed and writes them as
// UTF-8; with `last` the rest after the last line feed too. The byte after a
// line feed always starts a character (a line feed is never a lead byte nor
// part of a reference, and a pair it ends is over), so the pieces decode as
// the whole would. Returns the bytes used, or -1 when writing failed.
long long DecodeLines(const std::string& text, bool last, std::string* utf8) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    size_t used = 0;
    while (used < text.size()) {
        size_t end = text.find('\n', std::min(used + DECODE_PIECE, text.size()) - 1);
        if (end == std::string::npos) {
            if (!last) break;
            end = text.size();
        } else {
            end++;
        }
        int length = static_cast<int>(end - used);
        size_t room = SjisUtf8Room(length);
        if (utf8->size() < room) utf8->resize(room);
        size_t size = DecodeSjisToUtf8(bytes + used, length, utf8->data());
        if (std::fwrite(utf8->data(), 1, size, stdout) != size) return -1;
        used = end;
    }
    return static_cast<long long>(used);
}

// Plain text a piece at a time, what follows the last line feed going on
// with the next read; a .DT2 whole, as the viewer reads it.
int Decode(bool utf8, const std::vector<std::string>& files) {
    if (utf8 || files.size() != 1) return -1;
    HostIo::RegularFile file;
    if (HostIo::Result<> opened = file.Open(files[0], HostIo::Links::Follow); !opened) {
        std::fprintf(stderr, "dt2: cannot read %s: %s\n", files[0].c_str(), opened.Failure().Reason().c_str());
        return 1;
    }
    std::string text;
    std::string out;
    long long used = 0;
    bool last = false;
    while (used >= 0 && !last) {
        size_t kept = text.size();
        if (kept > static_cast<size_t>(INT_MAX) - DECODE_PIECE) {
            std::fprintf(stderr, "dt2: %s has a line longer than 2 GiB\n", files[0].c_str());
            return 1;
        }
        text.resize(kept + DECODE_PIECE);
        ssize_t got;
        do {
            got = read(file.Descriptor(), text.data() + kept, DECODE_PIECE);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            std::fprintf(stderr, "dt2: cannot read %s: %s\n", files[0].c_str(), std::strerror(errno));
            return 1;
        }
        text.resize(kept + static_cast<size_t>(got));
        if (kept == 0 && used == 0 && HasBzip2Signature(text)) {
            if (!ReadThreadText(files[0], &text)) return 1;
            used = DecodeLines(text, true, &out);
            break;
        }
        last = got == 0;
        used = DecodeLines(text, last, &out);
        if (used > 0) text.erase(0, static_cast<size_t>(used));
    }
    if (used < 0 || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "dt2: cannot write standard output\n");
        return 1;
    }
    return 0;
}

int Cat(bool utf8, const std::vector<std::string>& files) {
    if (utf8 || files.size() != 1) return -1;
    std::string text;
    if (!ReadThreadText(files[0], &text)) return 1;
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
    ToolOptions::CommandLine line;
    const int ended = ToolOptions::start(argc, argv, "dt2", USAGE, {"--utf8"}, &line);
    if (ended != ToolOptions::GO_ON) return ended;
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
