// Where the viewer finds its threads: the files 02.DT2 ... 11.DT2 in its
// bundle folder, one tab each.
#pragma once

#include <cstdio>

const char VIEWER_BUNDLE[] = "/APPS/VORNFRMS/VORNDAT.APP";
const char VIEWER_PROGRAM[] = "VORNDAT.EX2";
const int FIRST_THREAD_FILE = 2;
const int LAST_THREAD_FILE = 11;
const int THREAD_FILE_COUNT = LAST_THREAD_FILE - FIRST_THREAD_FILE + 1;

// Writes "<folder>/<NN>.DT2" into `buffer`; false (and nothing usable
// written) when it would not fit in `size` bytes.
inline bool FormatThreadPath(char* buffer, int size, const char* folder, int number) {
    int written = std::snprintf(buffer, static_cast<size_t>(size), "%s/%02d.DT2", folder, number);
    if (written < 0 || written >= size) {
        buffer[0] = '\0';
        return false;
    }
    return true;
}
