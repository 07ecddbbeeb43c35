#include <gtest/gtest.h>

#include "bridge/TickClock.h"

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
typedef dxTickClock::Clock Clock;

// Late by less than a period costs no tick: the late one runs at once.
// Each whole period further behind is one deadline skipped.
TEST(TickClockTest, OverrunSkipsOnlyWholePeriods) {
    const Clock::time_point deadline{milliseconds(1000)};
    const microseconds period = milliseconds(25);
    const struct {
        microseconds late;
        uint64_t skipped;
    } cases[] = {
        {microseconds(-5000), 0}, {microseconds(0), 0},     {microseconds(1), 0},
        {microseconds(24999), 0}, {microseconds(25000), 1}, {microseconds(25001), 1},
        {milliseconds(2000), 80},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.skipped, dxTickClock::PeriodsToSkip(deadline, deadline + c.late, period))
            << c.late.count() << " us late";
    }
}

TEST(TickClockTest, DeadlinesStayOnTheGridOfTheStart) {
    const microseconds period = milliseconds(25);
    // A clock that started ten periods ago has missed ten deadlines.
    const Clock::time_point start = Clock::now() - period * 10;
    dxTickClock clock(period, start);
    EXPECT_GE(clock.WaitForNextTick(), 9u);
    for (int i = 0; i < 3; ++i) {
        clock.WaitForNextTick();
        // It slept until a deadline on the grid, and aims at the one after.
        EXPECT_EQ(0, ((clock.NextDeadline() - start) % period).count());
        EXPECT_GE(Clock::now(), clock.NextDeadline() - period);
    }
}

// A tick that ends a little after the next deadline is followed at once
// by that deadline's tick, on the grid: nothing skipped, no drift.
TEST(TickClockTest, ALateTickIsFollowedAtOnceOnTheGrid) {
    const microseconds period = milliseconds(25);
    const Clock::time_point start = Clock::now() - period - milliseconds(5);
    dxTickClock clock(period, start);
    int waits = 0;
    EXPECT_EQ(0u, clock.WaitForNextTick([&](Clock::duration) { ++waits; }));
    EXPECT_EQ(0, waits) << "it waited for a deadline that had passed";
    EXPECT_EQ(start + 2 * period, clock.NextDeadline());
}

}  // namespace
