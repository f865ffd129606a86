#include "ThreadFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "Bzip2.h"
#include "Cp932.h"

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

bool ReadWholeFile(const std::string& path, std::string* content, std::string* problem) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *problem = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    content->clear();
    char chunk[1 << 16];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) content->append(chunk, got);
    int error = std::ferror(file) ? errno : 0;
    std::fclose(file);
    if (error != 0) {
        *problem = "cannot read " + path + ": " + std::strerror(error);
        return false;
    }
    return true;
}

bool ReadThreadFile(const std::string& path, bool utf8Allowed, ThreadFile* file, std::vector<std::string>* problems) {
    std::string problem;
    std::string content;
    if (!ReadWholeFile(path, &content, &problem)) {
        problems->push_back(problem);
        return false;
    }
    file->packed.clear();
    if (HasBzip2Signature(content)) {
        file->kind = ThreadFileKind::PACKED;
        if (!Bzip2Decompress(content, &file->cp932)) {
            problems->push_back(path + ": is not a complete bzip2 file");
            return false;
        }
        file->packed.swap(content);
    } else if (utf8Allowed && IsUtf8(content)) {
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
    if (file->cp932.size() > static_cast<size_t>(INT_MAX)) {
        problems->push_back(path + ": is larger than 2 GiB as text");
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
