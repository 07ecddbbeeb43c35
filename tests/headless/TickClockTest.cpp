#include <gtest/gtest.h>

#include "headless/TickClock.h"

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
typedef dxTickClock::Clock Clock;

TEST(TickClockTest, OverrunSkipsWholePeriodsAndKeepsTheNextOneAhead) {
    const Clock::time_point deadline{milliseconds(1000)};
    const microseconds period = milliseconds(25);
    const struct {
        microseconds late;
        uint64_t skipped;
    } cases[] = {
        {microseconds(-5000), 0}, {microseconds(0), 0},     {microseconds(1), 1},
        {microseconds(24999), 1}, {microseconds(25000), 2}, {microseconds(25001), 2},
        {milliseconds(2000), 81},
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

}  // namespace
