// The precise timer's one promise that a test can hold it to on any machine:
// a sleep never ends before its deadline, whichever kind of timer the system
// gave. (How close after the deadline it ends is the benchmark's business.)

#include <gtest/gtest.h>

#include <cstdio>

#include "bridge/PreciseTimer.h"

namespace {

typedef dxPreciseTimer::Clock Clock;
using std::chrono::microseconds;

TEST(PreciseTimerTest, NeverWakesBeforeTheDeadline) {
    for (const bool highResolution : {true, false}) {
        dxPreciseTimer timer(highResolution);
        for (const microseconds wait : {microseconds(0), microseconds(300), microseconds(2500),
                                        microseconds(25000), microseconds(-1000)}) {
            const Clock::time_point deadline = Clock::now() + wait;
            timer.SleepUntil(deadline);
            EXPECT_GE(Clock::now(), deadline)
                << wait.count() << " us, high resolution " << highResolution;
        }
    }
}

TEST(PreciseTimerTest, TakesTheKindOfTimerTheSystemOffers) {
#ifdef _WIN32
    // The fallback raises the system's resolution; the high-resolution timer
    // is taken where the system has one, else the same fallback.
    EXPECT_EQ(dxPreciseTimer::Kind::RaisedResolution, dxPreciseTimer(false).GetKind());
    const dxPreciseTimer::Kind kind = dxPreciseTimer(true).GetKind();
    std::printf("this system's timer: %s\n", kind == dxPreciseTimer::Kind::HighResolution
                                                 ? "high resolution"
                                                 : "raised resolution");
    EXPECT_TRUE(kind == dxPreciseTimer::Kind::HighResolution ||
                kind == dxPreciseTimer::Kind::RaisedResolution);
#else
    EXPECT_EQ(dxPreciseTimer::Kind::SystemSleep, dxPreciseTimer(true).GetKind());
#endif
}

}  // namespace
