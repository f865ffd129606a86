// The pacing rule alone, on made-up times, and its timer as the kernel
// sees it: armed only while something waits, for the next refresh.
#include <poll.h>
#include <sys/timerfd.h>

#include <chrono>

#include <gtest/gtest.h>

#include "FramePacer.h"

using Desktop::FramePacer;
using namespace std::chrono_literals;

namespace {

const FramePacer::Clock::time_point START = FramePacer::Clock::now();

// What the kernel says is left of the timer; zero when disarmed.
std::chrono::nanoseconds timerLeft(const FramePacer& pacer) {
    itimerspec left{};
    EXPECT_EQ(timerfd_gettime(pacer.descriptor(), &left), 0);
    EXPECT_EQ(left.it_interval.tv_sec, 0);
    EXPECT_EQ(left.it_interval.tv_nsec, 0) << "a timer that repeats";
    return std::chrono::seconds(left.it_value.tv_sec) + std::chrono::nanoseconds(left.it_value.tv_nsec);
}

TEST(FramePacer, FollowsTheHostsRefreshAndTakesTheFirstPictureAtOnce) {
    struct Case {
        int hz;
        std::chrono::nanoseconds period;
    };
    for (Case c : {Case{60, 16'666'666ns}, Case{144, 6'944'444ns}, Case{50, 20ms}}) {
        SCOPED_TRACE(c.hz);
        FramePacer pacer(c.hz);
        EXPECT_EQ(pacer.period(), c.period);
        EXPECT_TRUE(pacer.due(START)) << "a first picture waits";
        pacer.composed(START);
        EXPECT_FALSE(pacer.due(START + c.period - 1ns));
        EXPECT_TRUE(pacer.due(START + c.period));
    }
}

TEST(FramePacer, PicturesInARowKeepTheBeatAndAPictureAfterARestStartsANewOne) {
    FramePacer pacer(50);
    const auto period = pacer.period();
    pacer.composed(START);
    // Woken 3 ms late: the next refresh is still on the beat, so a steady
    // animation gets the full rate and no more.
    pacer.composed(START + period + 3ms);
    EXPECT_EQ(pacer.nextRefresh(), START + 2 * period);
    pacer.composed(START + 2 * period);
    EXPECT_EQ(pacer.nextRefresh(), START + 3 * period);
    // After a rest the beat starts again from the new picture.
    const auto later = START + 10 * period + 7ms;
    EXPECT_TRUE(pacer.due(later));
    pacer.composed(later);
    EXPECT_EQ(pacer.nextRefresh(), later + period);
    EXPECT_FALSE(pacer.due(later + period - 1ns));
}

TEST(FramePacer, APictureForTheUserIsDueAtOnceAndStartsANewBeat) {
    FramePacer pacer(50);
    const auto period = pacer.period();
    pacer.composed(START);
    pacer.hurry();
    EXPECT_TRUE(pacer.due(START + 1ms));
    pacer.composed(START + 4ms);
    EXPECT_FALSE(pacer.due(START + 5ms)) << "hurried once, hurried for ever";
    EXPECT_EQ(pacer.nextRefresh(), START + 4ms + period);
}

TEST(FramePacer, ItsTimerIsArmedOnlyWhileSomethingWaitsAndRunsOutAtTheNextRefresh) {
    FramePacer pacer(60);
    EXPECT_EQ(timerLeft(pacer), 0ns) << "armed before anything waited";
    EXPECT_FALSE(pacer.armed());

    const auto now = FramePacer::Clock::now();
    pacer.composed(now);
    pacer.wakeAtNextRefresh();
    EXPECT_TRUE(pacer.armed());
    const auto left = timerLeft(pacer);
    EXPECT_GT(left, 0ns);
    EXPECT_LE(left, pacer.period());
    // Asking again while armed neither moves the time nor adds a timer.
    pacer.wakeAtNextRefresh();
    EXPECT_LE(timerLeft(pacer), left);

    pollfd ready{pacer.descriptor(), POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 5000), 1) << "the timer never ran out";
    EXPECT_TRUE(pacer.due(FramePacer::Clock::now())) << "woken before the refresh";
    pacer.woken();
    EXPECT_FALSE(pacer.armed());
    EXPECT_EQ(timerLeft(pacer), 0ns) << "the timer goes on after waking the loop";
    EXPECT_EQ(poll(&ready, 1, 0), 0) << "still readable once read";
}

}  // namespace
