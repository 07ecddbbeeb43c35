#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "bridge/PreciseTimer.h"

// A fixed-period clock with absolute deadlines: tick n is due at start + n
// periods, so time spent in a tick never shifts the ticks after it. A tick
// that ends past the next deadline is followed at once by the tick of that
// deadline, so a late moment costs no tick; deadlines a whole period or more
// behind are skipped instead of caught up in a rush. The sleeps are precise
// ones (see dxPreciseTimer): on Windows the clock holds a high-resolution
// timer, or the raised timer resolution, for as long as it lives.
class dxTickClock {
  public:
    typedef std::chrono::steady_clock Clock;

    // `highResolution` as for dxPreciseTimer.
    explicit dxTickClock(std::chrono::microseconds period, Clock::time_point start = Clock::now(),
                         bool highResolution = true);

    // Sleeps until the next deadline (not at all when it has just passed)
    // and returns how many deadlines were skipped on the way (0 when on
    // time, or late by less than a period).
    uint64_t WaitForNextTick();
    // The same, but the time until the deadline is spent in `wait`, which may
    // come back early (to handle something that arrived) and is then called
    // again with what is left.
    uint64_t WaitForNextTick(const std::function<void(Clock::duration left)>& wait);

    // The deadline that WaitForNextTick would aim at now, and the arithmetic
    // behind it (pure, for tests).
    Clock::time_point NextDeadline() const { return m_next; }
    // Sleeps precisely until the deadline being waited for, from within
    // `wait`: for its last stretch, where a wait of its own would be coarse.
    void SleepToDeadline() { m_timer.SleepUntil(m_next); }
    dxPreciseTimer::Kind TimerKind() const { return m_timer.GetKind(); }
    static uint64_t PeriodsToSkip(Clock::time_point deadline, Clock::time_point now,
                                  std::chrono::microseconds period);

  private:
    std::chrono::microseconds m_period;
    Clock::time_point m_next;
    dxPreciseTimer m_timer;
};
