#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

// A fixed-period clock with absolute deadlines: tick n is due at start + n
// periods, so time spent in a tick never shifts the ticks after it. A tick
// that overruns by whole periods skips those ticks instead of catching up in
// a rush.
class dxTickClock {
  public:
    typedef std::chrono::steady_clock Clock;

    explicit dxTickClock(std::chrono::microseconds period, Clock::time_point start = Clock::now());

    // Sleeps until the next deadline that is still ahead and returns how many
    // deadlines were skipped on the way (0 when on time).
    uint64_t WaitForNextTick();
    // The same, but the time until the deadline is spent in `wait`, which may
    // come back early (to handle something that arrived) and is then called
    // again with what is left.
    uint64_t WaitForNextTick(const std::function<void(Clock::duration left)>& wait);

    // The deadline that WaitForNextTick would aim at now, and the arithmetic
    // behind it (pure, for tests).
    Clock::time_point NextDeadline() const { return m_next; }
    static uint64_t PeriodsToSkip(Clock::time_point deadline, Clock::time_point now,
                                  std::chrono::microseconds period);

  private:
    std::chrono::microseconds m_period;
    Clock::time_point m_next;
};
