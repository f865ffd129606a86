// vorndat_sample_thread [--dat-lines] POSTS: writes the benchmarks' sample
// thread of POSTS posts (Shift_JIS, a board's dat file) to standard output:
// Japanese prose, or with --dat-lines mark-up and ASCII with a quarter
// Japanese in the bodies.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "SampleThread.h"

int main(int argc, char** argv) {
    bool datLines = argc == 3 && std::strcmp(argv[1], "--dat-lines") == 0;
    int posts = argc == 2 || datLines ? std::atoi(argv[argc - 1]) : 0;
    if (posts <= 0) {
        std::fprintf(stderr, "usage: vorndat_sample_thread [--dat-lines] POSTS > FILE.dat\n");
        return 2;
    }
    std::string text = datLines ? SampleDatLinesText(posts) : SampleThreadText(posts);
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
