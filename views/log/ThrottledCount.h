#pragma once

#include <chrono>
#include <cstdint>

// Something that may happen often (skipped ticks, refused datagrams), told
// at most once a minute: the first time at once, then with the count of
// what happened since the last time it was told.
class dxThrottledCount {
  public:
    typedef std::chrono::steady_clock Clock;
    static constexpr std::chrono::seconds kInterval{60};

    // Adds `count` and returns how many to tell now (0: nothing to tell).
    uint64_t Add(uint64_t count, Clock::time_point now);

  private:
    uint64_t m_untold = 0;
    bool m_toldOnce = false;
    Clock::time_point m_nextTelling;
};
