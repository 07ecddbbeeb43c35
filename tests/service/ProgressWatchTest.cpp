// When an engine counts as hung for systemd's watchdog: only once its ticks
// stood still for longer than any slow interface can hold a tick.

#include "service/ProgressWatch.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(ProgressWatchTest, ASlowTickIsNotAHungOne) {
    const dxProgressWatch::Clock::time_point t0{};
    dxProgressWatch watch;
    EXPECT_TRUE(watch.Moving(1, t0));
    // A connect to an interface that answers each control transfer just
    // inside its 5 s: two of them and two bulk transfers hold one tick 12 s.
    EXPECT_TRUE(watch.Moving(1, t0 + seconds(12)));
    EXPECT_TRUE(watch.Moving(2, t0 + seconds(12)));
    EXPECT_TRUE(watch.Moving(2, t0 + seconds(12) + dxProgressWatch::kHungAfter - milliseconds(1)));
    EXPECT_FALSE(watch.Moving(2, t0 + seconds(12) + dxProgressWatch::kHungAfter));
    // It moves again: alive again.
    EXPECT_TRUE(watch.Moving(3, t0 + seconds(60)));
}

}  // namespace
