// Where the viewer finds its threads: the files 02.DT2 ... 11.DT2 in its
// bundle folder, one tab each.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>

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

// What a thread costs in memory is its rows and elements (about 3 KB a
// post, 0.8 KB a line break), so a text within the byte limit of its file
// can still hold more than memory: the viewer builds no thread of more
// posts, or more of the marks that each add a row or an element ("<br>",
// "&hearts;", "</a>"), than these (together under a gigabyte), and treats
// it as a file it cannot read.
const long MAX_THREAD_POSTS = 100000;
const long MAX_THREAD_MARKS = 500000;

struct ThreadSize {
    long posts;  // lines that are not empty, each a post
    long marks;
};

inline ThreadSize MeasureThread(const unsigned char* bytes, size_t length) {
    ThreadSize size{0, 0};
    bool inLine = false;
    for (size_t i = 0; i < length; i++) {
        unsigned char b = bytes[i];
        if (b == '\n' || b == '\r') {
            inLine = false;
            continue;
        }
        if (!inLine) size.posts++;
        inLine = true;
        if (b != '<' && b != '&') continue;
        const char* rest = reinterpret_cast<const char*>(bytes + i);
        size_t left = length - i;
        for (const char* mark : {"<br>", "&hearts;", "</a>"}) {
            size_t markLength = std::strlen(mark);
            if (left >= markLength && std::memcmp(rest, mark, markLength) == 0) size.marks++;
        }
    }
    return size;
}

// Whether the viewer builds a thread of this size; when not, `why` says
// what it holds too many of ("150000 posts, more than the 100000 the viewer
// holds").
inline bool ThreadFits(const ThreadSize& size, char* why, size_t whySize) {
    const char* what = nullptr;
    long count = 0;
    long limit = 0;
    if (size.posts > MAX_THREAD_POSTS) {
        what = "posts", count = size.posts, limit = MAX_THREAD_POSTS;
    } else if (size.marks > MAX_THREAD_MARKS) {
        what = "line breaks, hearts and links", count = size.marks, limit = MAX_THREAD_MARKS;
    } else {
        return true;
    }
    std::snprintf(why, whySize, "%ld %s, more than the %ld the viewer holds", count, what, limit);
    return false;
}
