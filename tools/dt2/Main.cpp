// dt2: packs thread texts into .DT2 files (bzip2-compressed CP932) and reads
// them back.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BoardText.h"
#include "Bzip2.h"
#include "Cp932.h"
#include "Decode.h"
#include "HostFile.h"
#include "ThreadFile.h"
#include "ThreadInput.h"
#include "ToolOptions.h"

namespace {

const char USAGE[] =
    "usage: dt2 pack [--utf8] [--as-written] IN OUT.DT2  pack a Shift_JIS (or, with --utf8, UTF-8) thread text\n"
    "       dt2 unpack [--utf8] IN.DT2 [OUT] the Shift_JIS text (or, with --utf8, UTF-8); OUT - or none: standard output\n"
    "       dt2 decode IN                    the text through the viewer's decoder, as UTF-8\n"
    "       dt2 cat IN                       the viewer's rows of the thread, one per line, as UTF-8\n"
    "pack links plain references (>>12) and writes &quot; and numeric references as their characters,\n"
    "as the viewer reads them; --as-written keeps the text as it is.\n"
    "IN of unpack, decode and cat is a .DT2 or plain Shift_JIS text (a board's dat file).\n";

struct Options {
    bool utf8;
    bool asWritten;
};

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

int Pack(const Options& options, const std::vector<std::string>& files) {
    if (files.size() != 2) return -1;
    std::string text;
    if (!ReadFile(files[0], &text)) return 1;
    if (options.utf8) {
        std::string cp932;
        std::vector<Cp932Error> errors = Utf8ToCp932(text, &cp932);
        for (const Cp932Error& error : errors) {
            std::fprintf(stderr, "dt2: %s: line %d, column %d: %s\n", files[0].c_str(), error.line, error.column,
                         error.message.c_str());
        }
        if (!errors.empty()) return 1;
        text.swap(cp932);
    }
    if (!options.asWritten) text = ViewerThreadText(text);
    std::vector<std::string> problems;
    if (!FitsTheViewer(files[0], text, &problems)) {
        for (const std::string& problem : problems) std::fprintf(stderr, "dt2: %s\n", problem.c_str());
        return 1;
    }
    std::string compressed;
    if (!HostIo::Bzip2Compress(text, &compressed)) {
        std::fprintf(stderr, "dt2: out of memory while compressing %s\n", files[0].c_str());
        return 1;
    }
    return WriteFile(files[1], compressed) ? 0 : 1;
}

int Unpack(const Options& options, const std::vector<std::string>& files) {
    if (options.asWritten || files.empty() || files.size() > 2) return -1;
    std::string text;
    if (!ReadThreadText(files[0], &text)) return 1;
    return WriteFile(files.size() == 2 ? files[1] : "-", options.utf8 ? Cp932ToUtf8(text) : text) ? 0 : 1;
}

// About the most text read and decoded at once, so decoding a file of any
// size takes little memory.
const size_t DECODE_PIECE = 1 << 18;

// Decodes text[0 ... size - 1] in pieces that end after a line feed and
// writes them as UTF-8; with `last` the rest after the last line feed too.
// The byte after a line feed always starts a character (a line feed is never
// a lead byte nor part of a reference, and a pair it ends is over), so the
// pieces decode as the whole would. Returns the bytes used, or -1 when
// writing failed.
long long DecodeLines(const char* text, size_t size, bool last, std::string* utf8) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t used = 0;
    while (used < size) {
        const char* from = text + std::min(used + DECODE_PIECE, size) - 1;
        const char* feed = static_cast<const char*>(std::memchr(from, '\n', static_cast<size_t>(text + size - from)));
        size_t end;
        if (feed == nullptr) {
            if (!last) break;
            end = size;
        } else {
            end = static_cast<size_t>(feed - text) + 1;
        }
        int length = static_cast<int>(end - used);
        size_t room = SjisUtf8Room(length);
        if (utf8->size() < room) utf8->resize(room);
        size_t written = DecodeSjisToUtf8(bytes + used, length, utf8->data());
        if (std::fwrite(utf8->data(), 1, written, stdout) != written) return -1;
        used = end;
    }
    return static_cast<long long>(used);
}

// Plain text a piece at a time into one buffer, what follows the last line
// feed going on with the next read; a .DT2 whole, as the viewer reads it.
int Decode(const Options& options, const std::vector<std::string>& files) {
    if (options.utf8 || options.asWritten || files.size() != 1) return -1;
    HostIo::RegularFile file;
    if (HostIo::Result<> opened = file.Open(files[0], HostIo::Links::Follow); !opened) {
        std::fprintf(stderr, "dt2: cannot read %s: %s\n", files[0].c_str(), opened.Failure().Reason().c_str());
        return 1;
    }
    // Grown only for a line longer than a piece; never cleared, since
    // only what read() filled is looked at.
    size_t capacity = 2 * DECODE_PIECE;
    std::unique_ptr<char[]> text(new char[capacity]);
    size_t kept = 0;
    std::string out;
    bool first = true;
    bool written = true;
    while (written) {
        if (capacity - kept < DECODE_PIECE) {
            if (kept > static_cast<size_t>(INT_MAX) - DECODE_PIECE) {
                std::fprintf(stderr, "dt2: %s has a line longer than 2 GiB\n", files[0].c_str());
                return 1;
            }
            capacity = 2 * capacity;
            std::unique_ptr<char[]> larger(new char[capacity]);
            std::memcpy(larger.get(), text.get(), kept);
            text.swap(larger);
        }
        ssize_t got;
        do {
            got = read(file.Descriptor(), text.get() + kept, DECODE_PIECE);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            std::fprintf(stderr, "dt2: cannot read %s: %s\n", files[0].c_str(), std::strerror(errno));
            return 1;
        }
        kept += static_cast<size_t>(got);
        if (first && HasBzip2Signature(text.get(), kept)) {
            std::string whole;
            if (!ReadThreadText(files[0], &whole)) return 1;
            written = DecodeLines(whole.data(), whole.size(), true, &out) >= 0;
            break;
        }
        first = false;
        long long used = DecodeLines(text.get(), kept, got == 0, &out);
        written = used >= 0;
        if (!written) break;
        std::memmove(text.get(), text.get() + used, kept - static_cast<size_t>(used));
        kept -= static_cast<size_t>(used);
        if (got == 0) break;
    }
    if (!written || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "dt2: cannot write standard output\n");
        return 1;
    }
    return 0;
}

// The folder this program lies in, from the kernel's link to it.
std::string OwnFolder() {
    char path[PATH_MAX];
    ssize_t size = readlink("/proc/self/exe", path, sizeof path - 1);
    if (size <= 0) return ".";
    std::string own(path, static_cast<size_t>(size));
    size_t slash = own.rfind('/');
    return slash == std::string::npos ? "." : own.substr(0, slash);
}

// dt2-rows beside this program shows the rows, so that only `cat` loads
// the window library the viewer's font comes with.
int Cat(const Options& options, const std::vector<std::string>& files) {
    if (options.utf8 || options.asWritten || files.size() != 1) return -1;
    std::string rows = OwnFolder() + "/dt2-rows";
    char* arguments[] = {const_cast<char*>(rows.c_str()), const_cast<char*>(files[0].c_str()), nullptr};
    execv(rows.c_str(), arguments);
    std::fprintf(stderr, "dt2: cannot run %s for cat: %s (build it: ninja dt2-rows)\n", rows.c_str(),
                 std::strerror(errno));
    return 1;
}

struct Command {
    const char* name;
    int (*run)(const Options& options, const std::vector<std::string>& files);
};

const Command COMMANDS[] = {{"pack", Pack}, {"unpack", Unpack}, {"decode", Decode}, {"cat", Cat}};

}  // namespace

int main(int argc, char** argv) {
    ToolOptions::CommandLine line;
    const int ended = ToolOptions::start(argc, argv, "dt2", USAGE, {"--utf8", "--as-written"}, &line);
    if (ended != ToolOptions::GO_ON) return ended;
    if (line.operands.empty()) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    Options options{line.has("--utf8"), line.has("--as-written")};
    std::vector<std::string> files(line.operands.begin() + 1, line.operands.end());
    for (const Command& command : COMMANDS) {
        if (line.operands[0] != command.name) continue;
        int result = command.run(options, files);
        if (result >= 0) return result;
        break;
    }
    std::fputs(USAGE, stderr);
    return 2;
}
