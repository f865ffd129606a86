// How far a long run has come, on one line of standard error redrawn in
// place: only when standard error is a terminal, only once the run has taken
// longer than a moment, and at most ten times a second. A run whose errors
// go to a file or a pipe prints nothing of it.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace ToolOptions {

class ProgressLine {
public:
    explicit ProgressLine(const char* tool)
        : tool(tool), onTerminal(isatty(STDERR_FILENO) == 1), nextDraw(Clock::now() + FIRST_AFTER) {}
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ~ProgressLine() { clear(); }

    // `describe()` gives the text, asked for only when the line is drawn.
    template <typename Describe>
    void update(Describe describe) {
        if (!onTerminal) return;
        Clock::time_point now = Clock::now();
        if (now < nextDraw) return;
        nextDraw = now + EVERY;
        std::string text = describe();
        std::fprintf(stderr, "\r%s: %s\x1b[K", tool, text.c_str());
        std::fflush(stderr);
        drawn = true;
    }

    // Takes the line away before the run's own messages.
    void clear() {
        if (!drawn) return;
        std::fputs("\r\x1b[K", stderr);
        std::fflush(stderr);
        drawn = false;
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds FIRST_AFTER{500};
    static constexpr std::chrono::milliseconds EVERY{100};

    const char* tool;
    bool onTerminal;
    bool drawn = false;
    Clock::time_point nextDraw;
};

}  // namespace ToolOptions
