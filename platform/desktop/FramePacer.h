// When the desktop may compose its windows: at most once a refresh of the
// host screen, and at once when the last picture is a refresh old or more
// (the first change after a rest is not held back). A one-shot timer, armed
// only while something waits for the next refresh, wakes the loop then.
#pragma once

#include <chrono>

namespace Desktop {

class FramePacer {
public:
    using Clock = std::chrono::steady_clock;

    explicit FramePacer(int refreshHz);
    ~FramePacer();
    FramePacer(const FramePacer&) = delete;
    FramePacer& operator=(const FramePacer&) = delete;

    // Readable when the timer has run out; the loop waits on it.
    int descriptor() const { return timer; }
    Clock::duration period() const { return refresh; }

    bool due(Clock::time_point now) const { return now >= nextRefresh(); }
    Clock::time_point nextRefresh() const { return lastFrame + refresh; }
    // A picture was composed at `now` (when due). Frames in a row keep the
    // refresh's beat, so a late wake-up does not lower the rate.
    void composed(Clock::time_point now);

    // Something waits for the next refresh: wake the loop then.
    void wakeAtNextRefresh();
    // The loop saw the descriptor readable.
    void woken();
    bool armed() const { return timerArmed; }

private:
    int timer;
    Clock::duration refresh;
    // Long ago: the first picture is due at once.
    Clock::time_point lastFrame{};
    bool timerArmed = false;
};

}  // namespace Desktop
