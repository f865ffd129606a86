// dt2-rows IN: the viewer's rows of a thread, one per line, as UTF-8. It is
// `dt2 cat`, in a program of its own because it measures the rows with the
// viewer's font and so links the window library, which dt2 does not load.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ThreadFile.h"
#include "ThreadInput.h"
#include "ThreadText.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dt2 cat IN   (dt2-rows is what runs it)\n");
        return 2;
    }
    std::string text;
    if (!ReadThreadText(argv[1], &text)) return 1;
    std::vector<std::string> problems;
    if (!FitsTheViewer(argv[1], text, &problems)) {
        for (const std::string& problem : problems) std::fprintf(stderr, "dt2: %s\n", problem.c_str());
        return 1;
    }
    // Rows are measured with the viewer's font; no window is needed.
    setenv("VORN_GUI", "headless", 1);
    std::string rows = ThreadRowsText(text);
    if (std::fwrite(rows.data(), 1, rows.size(), stdout) != rows.size() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "dt2: cannot write standard output\n");
        return 1;
    }
    return 0;
}
