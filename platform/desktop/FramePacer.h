// When the desktop may compose its windows: at most once a refresh of the
// host screen, and at once when the last picture is a refresh old or more
// (the first change after a rest is not held back) or when the picture
// answers the user (a key's or a click's repaint is never held back either).
// A one-shot timer, armed only while something waits for the next refresh,
// wakes the loop then.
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

    bool due(Clock::time_point now) const { return hurried || now >= nextRefresh(); }
    Clock::time_point nextRefresh() const { return lastFrame + refresh; }
    // A picture was composed at `now`. Frames in a row keep the refresh's
    // beat, so a late wake-up does not lower the rate; one composed early
    // for the user starts a new beat.
    void composed(Clock::time_point now);

    // The next picture answers the user: it is due at once.
    void hurry() { hurried = true; }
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
    bool hurried = false;
};

}  // namespace Desktop
