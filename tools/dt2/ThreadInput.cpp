/*
 * Fetches a thread's CP932 text through ReadThreadFile. On failure it prints each problem and
 * leaves the caller's string as it was.
 */
#include "ThreadInput.h"

#include <cstdio>
#include <vector>

#include "ThreadFile.h"

bool ReadThreadText(const std::string& path, std::string* text) {
    ThreadFile file;
    std::vector<std::string> problems;
    if (!ReadThreadFile(path, ThreadFileUse::AS_WRITTEN, &file, &problems)) {
        for (const std::string& problem : problems) std::fprintf(stderr, "dt2: %s\n", problem.c_str());
        return false;
    }
    text->swap(file.cp932);
    return true;
}
