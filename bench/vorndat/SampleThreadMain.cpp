// vorndat_sample_thread POSTS: writes the benchmarks' sample thread of POSTS
// posts (Shift_JIS, a board's dat file) to standard output.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "SampleThread.h"

int main(int argc, char** argv) {
    int posts = argc == 2 ? std::atoi(argv[1]) : 0;
    if (posts <= 0) {
        std::fprintf(stderr, "usage: vorndat_sample_thread POSTS > FILE.dat\n");
        return 2;
    }
    std::string text = SampleThreadText(posts);
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
