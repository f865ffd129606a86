#include "ThreadFile.h"

#include "Bzip2.h"
#include "Cp932.h"
#include "HostFile.h"

namespace {

const int POST_SEPARATORS = 4;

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

bool HasBzip2Signature(const std::string& bytes) {
    return bytes.size() >= 4 && bytes.compare(0, 3, "BZh") == 0 && bytes[3] >= '1' && bytes[3] <= '9';
}

bool ReadThreadFile(const std::string& path, bool utf8Allowed, ThreadFile* file, std::vector<std::string>* problems) {
    HostIo::Result<std::string> read = HostIo::ReadRegularFile(path);
    if (!read) {
        problems->push_back("cannot read " + path + ": " + read.Failure().Reason());
        return false;
    }
    std::string content = std::move(read.Value());
    file->packed.clear();
    file->cp932.clear();
    if (HasBzip2Signature(content)) {
        file->kind = ThreadFileKind::PACKED;
        HostIo::Bzip2Output plain;
        switch (HostIo::Bzip2Decompress(content.data(), content.size(), HostIo::BZIP2_OUTPUT_LIMIT, &plain)) {
            case HostIo::Bzip2Status::Complete:
                file->cp932.assign(plain.Data(), plain.Size());
                file->packed.swap(content);
                return true;
            case HostIo::Bzip2Status::TooLarge:
                problems->push_back(path + " holds more than " + std::to_string(HostIo::BZIP2_OUTPUT_LIMIT >> 20) +
                                    " MiB once unpacked, more than the viewer reads");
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
    if (utf8Allowed && IsUtf8(content)) {
        file->kind = ThreadFileKind::UTF8;
        std::vector<Cp932Error> errors = Utf8ToCp932(content, &file->cp932);
        for (const Cp932Error& error : errors) {
            problems->push_back(path + ": line " + std::to_string(error.line) + ", column " +
                                std::to_string(error.column) + ": " + error.message);
        }
        if (!errors.empty()) return false;
    } else {
        file->kind = ThreadFileKind::SHIFT_JIS;
        file->cp932.swap(content);
    }
    if (file->cp932.size() > HostIo::BZIP2_OUTPUT_LIMIT) {
        problems->push_back(path + " holds more than " + std::to_string(HostIo::BZIP2_OUTPUT_LIMIT >> 20) +
                            " MiB of text, more than the viewer reads");
        return false;
    }
    return true;
}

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
