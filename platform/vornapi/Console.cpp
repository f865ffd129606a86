#include <errno.h>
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

namespace {

const uint64_t NS_PER_TICK = 10000000;
// How long before a tick a sleep ends: more than a timer's usual lateness,
// little enough that reading the clock until the tick costs next to nothing.
const uint64_t WAKE_EARLY_NS = 500000;

uint64_t monotonic_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace

uint32_t syscall_get_tick() { return static_cast<uint32_t>(monotonic_ns() / NS_PER_TICK); }

void syscall_sleep_until_tick(uint32_t tick) {
    const uint64_t now = monotonic_ns();
    const uint64_t now_tick = now / NS_PER_TICK;
    // Ticks wrap at 32 bits: how far ahead the tick lies of the current one.
    const auto ahead = static_cast<int32_t>(tick - static_cast<uint32_t>(now_tick));
    if (ahead <= 0) return;
    const uint64_t wake = (now_tick + static_cast<uint64_t>(ahead)) * NS_PER_TICK - WAKE_EARLY_NS;
    if (wake <= now) return;
    timespec at{static_cast<time_t>(wake / 1000000000u), static_cast<long>(wake % 1000000000u)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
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
