// A person's thread file, told apart by its content: a .DT2 (bzip2, by its
// signature), else plain text, Shift_JIS as boards write it or UTF-8.
#pragma once

#include <string>
#include <vector>

enum class ThreadFileKind { PACKED, SHIFT_JIS, UTF8 };

const char* ThreadFileKindName(ThreadFileKind kind);

// The signature every bzip2 stream starts with: "BZh" and a block size digit.
bool HasBzip2Signature(const std::string& bytes);

struct ThreadFile {
    ThreadFileKind kind;
    std::string packed;  // the file as it was, for a .DT2
    std::string cp932;   // the thread text
};

// A file of any of the three kinds, its text as CP932. With `utf8Allowed`
// false, text is always taken as Shift_JIS. False with one line per problem
// in `problems`, each naming the file: one that is not a readable regular
// file, a damaged .DT2, text larger than the viewer reads, or UTF-8 with
// characters CP932 has no code for.
bool ReadThreadFile(const std::string& path, bool utf8Allowed, ThreadFile* file, std::vector<std::string>* problems);

// Whether some line of the text has the five fields of a post ("<>" four
// times), that is whether the text is a thread at all.
bool HasPostLine(const std::string& cp932);
