// A person's thread file, told apart by its content: a .DT2 (bzip2, by its
// stream's header), else plain text, Shift_JIS as boards write it or UTF-8.
#pragma once

#include <string>
#include <vector>

enum class ThreadFileKind { PACKED, SHIFT_JIS, UTF8 };

const char* ThreadFileKindName(ThreadFileKind kind);

// Whether `bytes` start as a bzip2 stream does: "BZh", a block size digit,
// then the mark of a first block or of the end of an empty stream. Text
// that happens to start with "BZh1" is not taken for one.
bool HasBzip2Signature(const char* bytes, size_t size);
bool HasBzip2Signature(const std::string& bytes);

// How a thread file is read.
enum class ThreadFileUse {
    AS_WRITTEN,  // text is Shift_JIS, taken as it stands (dt2 unpack, decode, cat)
    FOR_VIEWER,  // Shift_JIS or UTF-8, turned into the viewer's forms (ViewerThreadText) and
                 // refused when the viewer would not build it (vorn view)
};

struct ThreadFile {
    ThreadFileKind kind;
    std::string packed;  // for a .DT2, what the viewer is to read: the file, repacked if its text changed
    std::string cp932;   // the thread text
};

// A file of any of the three kinds, its text as CP932. False with one line
// per problem in `problems`, each naming the file: one that is not a
// readable regular file, a damaged .DT2, text larger than the viewer reads,
// UTF-8 with characters CP932 has no code for, and for the viewer a thread
// of more than it builds.
bool ReadThreadFile(const std::string& path, ThreadFileUse use, ThreadFile* file, std::vector<std::string>* problems);

// Whether the viewer reads and builds this thread text; when not, a line
// naming `path` in `problems` says why.
bool FitsTheViewer(const std::string& path, const std::string& cp932, std::vector<std::string>* problems);

// Whether some line of the text has the five fields of a post ("<>" four
// times), that is whether the text is a thread at all.
bool HasPostLine(const std::string& cp932);
