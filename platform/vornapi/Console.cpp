#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "vornapi.h"

// Same stream as printf, so the two kinds of output keep their order.
void syscall_print(const char* text) {
    if (text == nullptr) return;
    std::fputs(text, stdout);
    std::fflush(stdout);
}

uint32_t syscall_get_tick() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ticks = static_cast<uint64_t>(now.tv_sec) * 100u + static_cast<uint64_t>(now.tv_nsec) / 10000000u;
    return static_cast<uint32_t>(ticks);
}

// Escape sequences only for a terminal: redirected output stays plain text.
void syscall_clear_screen() {
    if (!isatty(STDOUT_FILENO)) return;
    std::fputs("\x1b[2J", stdout);
    std::fflush(stdout);
}

void syscall_set_cursor(int column, int row) {
    if (!isatty(STDOUT_FILENO)) return;
    std::printf("\x1b[%d;%dH", row + 1, column + 1);
    std::fflush(stdout);
}
