/*
 * Reckons each frame's time from the last one and hands it to a timerfd as an absolute deadline,
 * which is armed once and can be armed again only after woken().
 */
#include "FramePacer.h"

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace Desktop {

namespace {

// steady_clock is CLOCK_MONOTONIC, the timer's clock.
timespec monotonicTime(FramePacer::Clock::time_point when) {
    auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    if (since <= 0) since = 1;  // zero would disarm the timer
    return timespec{static_cast<time_t>(since / 1'000'000'000), static_cast<long>(since % 1'000'000'000)};
}

}  // namespace

FramePacer::FramePacer(int refreshHz)
    : timer(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)),
      refresh(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / std::max(refreshHz, 1)) {}

FramePacer::~FramePacer() {
    if (timer >= 0) close(timer);
}

void FramePacer::composed(Clock::time_point now) {
    hurried = false;
    Clock::time_point beat = nextRefresh();
    // With a 16 ms refresh and the last frame at 100, a frame composed at 119 counts as 116, so
    // the next is due at 132. One composed at 140 is over a refresh late and counts as 140.
    lastFrame = now >= beat && now - beat < refresh ? beat : now;
}

void FramePacer::wakeAtNextRefresh() {
    if (timerArmed) return;
    itimerspec when{};
    when.it_value = monotonicTime(nextRefresh());
    timerArmed = timerfd_settime(timer, TFD_TIMER_ABSTIME, &when, nullptr) == 0;
}

void FramePacer::woken() {
    uint64_t expirations;
    // Reading makes the descriptor unreadable again; otherwise the loop would keep waking.
    ssize_t ignored = read(timer, &expirations, sizeof(expirations));
    (void)ignored;
    timerArmed = false;
}

}  // namespace Desktop
