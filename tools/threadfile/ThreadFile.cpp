/*
 * Loads a thread file and brings its text to CP932, whatever form it came in. ReadThreadFile looks
 * for a bzip2 header first, then, for the viewer only, for valid UTF-8, and takes the rest as
 * Shift_JIS. Text for the viewer then passes through ViewerThreadText and FitsTheViewer, and a
 * packed file is packed again if its text changed. Failures add readable lines to the caller's
 * problems list, which is never cleared here.
 */
#include "ThreadFile.h"

#include <cstring>

#include "BoardText.h"
#include "Bzip2.h"
#include "Cp932.h"
#include "HostFile.h"
#include "ThreadFiles.h"

namespace {

const int POST_SEPARATORS = 4;

// "BZh", the block size, then the 48-bit mark of a block (the digits of pi)
// or of the stream's end (those of the square root of pi).
const size_t BZIP2_HEADER = 10;
const char BZIP2_BLOCK_MARK[] = "\x31\x41\x59\x26\x53\x59";
const char BZIP2_END_MARK[] = "\x17\x72\x45\x38\x50\x90";

std::string TooLarge(const std::string& path, const char* what) {
    return path + " holds more than " + std::to_string(HostIo::BZIP2_OUTPUT_LIMIT >> 20) + " MiB " + what +
           ", more than the viewer reads";
}

}  // namespace

const char* ThreadFileKindName(ThreadFileKind kind) {
    switch (kind) {
        case ThreadFileKind::PACKED:
            return ".DT2";
        case ThreadFileKind::SHIFT_JIS:
            return "Shift_JIS text";
        case ThreadFileKind::UTF8:
            return "UTF-8 text";
    }
    return "";
}

bool HasBzip2Signature(const char* bytes, size_t size) {
    // The length is tested first, so that the comparisons of bytes 0 to 9 stay inside the buffer.
    return size >= BZIP2_HEADER && std::memcmp(bytes, "BZh", 3) == 0 && bytes[3] >= '1' && bytes[3] <= '9' &&
           (std::memcmp(bytes + 4, BZIP2_BLOCK_MARK, 6) == 0 || std::memcmp(bytes + 4, BZIP2_END_MARK, 6) == 0);
}

bool HasBzip2Signature(const std::string& bytes) { return HasBzip2Signature(bytes.data(), bytes.size()); }

bool FitsTheViewer(const std::string& path, const std::string& cp932, std::vector<std::string>* problems) {
    if (cp932.size() > HostIo::BZIP2_OUTPUT_LIMIT) {
        problems->push_back(TooLarge(path, "of text"));
        return false;
    }
    char why[128];
    if (!ThreadFits(MeasureThread(reinterpret_cast<const unsigned char*>(cp932.data()), cp932.size()), why,
                    sizeof why)) {
        problems->push_back(path + " holds " + why);
        return false;
    }
    return true;
}

namespace {

bool Unpack(const std::string& path, std::string* content, ThreadFile* file, std::vector<std::string>* problems) {
    HostIo::Bzip2Output plain;
    switch (HostIo::Bzip2Decompress(content->data(), content->size(), HostIo::BZIP2_OUTPUT_LIMIT, &plain)) {
        case HostIo::Bzip2Status::Complete:
            file->cp932.assign(plain.Data(), plain.Size());
            // The file's own bytes are kept without a copy; the caller must not use content as the
            // file's bytes after this.
            file->packed.swap(*content);
            return true;
        case HostIo::Bzip2Status::TooLarge:
            problems->push_back(TooLarge(path, "once unpacked"));
            return false;
        case HostIo::Bzip2Status::NoMemory:
            problems->push_back("out of memory while unpacking " + path);
            return false;
        case HostIo::Bzip2Status::Damaged:
            break;
    }
    problems->push_back(path + " is not a complete bzip2 file");
    return false;
}

}  // namespace

bool ReadThreadFile(const std::string& path, ThreadFileUse use, ThreadFile* file, std::vector<std::string>* problems) {
    HostIo::Result<std::string> read = HostIo::ReadRegularFile(path);
    if (!read) {
        problems->push_back("cannot read " + path + ": " + read.Failure().Reason());
        return false;
    }
    std::string content = std::move(read.Value());
    // A ThreadFile used for an earlier read must not keep its old bytes: packed stays empty for
    // plain text.
    file->packed.clear();
    file->cp932.clear();
    bool forViewer = use == ThreadFileUse::FOR_VIEWER;
    if (HasBzip2Signature(content)) {
        file->kind = ThreadFileKind::PACKED;
        if (!Unpack(path, &content, file, problems)) return false;
    } else if (forViewer && IsUtf8(content)) {
        // ASCII-only text ends up here too. For AS_WRITTEN the UTF-8 test is skipped, and the same
        // text is labelled SHIFT_JIS.
        file->kind = ThreadFileKind::UTF8;
        std::vector<Cp932Error> errors = Utf8ToCp932(content, &file->cp932);
        for (const Cp932Error& error : errors) {
            problems->push_back(path + ": line " + std::to_string(error.line) + ", column " +
                                std::to_string(error.column) + ": " + error.message);
        }
        // The converted text lacks the characters that failed, so it must not be used. Stopping
        // only now lets the user see all the errors at once.
        if (!errors.empty()) return false;
    } else {
        file->kind = ThreadFileKind::SHIFT_JIS;
        file->cp932.swap(content);
    }
    // Text taken as it stands skips the rewriting and the thread measurements, and only the size
    // limit applies. A packed file was already unpacked under that limit, so the test matters for
    // plain files.
    if (!forViewer) {
        if (file->cp932.size() <= HostIo::BZIP2_OUTPUT_LIMIT) return true;
        problems->push_back(TooLarge(path, "of text"));
        return false;
    }
    // Rewriting can lengthen the text, since each new anchor adds a tag, so the limits are checked
    // on the result.
    std::string viewerText = ViewerThreadText(file->cp932);
    if (!FitsTheViewer(path, viewerText, problems)) return false;
    // The packed bytes must unpack to the same text as cp932, so they are rebuilt when rewriting
    // changed anything; otherwise the file's own bytes stay.
    if (file->kind == ThreadFileKind::PACKED && viewerText != file->cp932 &&
        !HostIo::Bzip2Compress(viewerText, &file->packed)) {
        problems->push_back("out of memory while packing " + path);
        return false;
    }
    file->cp932.swap(viewerText);
    return true;
}

// Counts "<>" since the last line break: "a<>b<>c<>d<>" reaches 4 even with an empty fifth field,
// while three, a break and one more do not. Single bytes can be compared because "<" (0x3C), ">"
// (0x3E) and line breaks lie below 0x40, where CP932 trail bytes start.
bool HasPostLine(const std::string& cp932) {
    int separators = 0;
    for (size_t i = 0; i < cp932.size(); i++) {
        char c = cp932[i];
        if (c == '\n' || c == '\r') {
            separators = 0;
        } else if (c == '<' && i + 1 < cp932.size() && cp932[i + 1] == '>') {
            if (++separators == POST_SEPARATORS) return true;
            i++;
        }
    }
    return false;
}
