#pragma once

#include <chrono>
#include <cstdint>

// Whether something that counts up (an engine's ticks) is still moving: it
// is while its count changed within `limit`. systemd's watchdog is fed only
// while every engine moves, so that a hung engine gets the service
// restarted; the limit is longer than the longest a tick may wait on an
// interface that answers slowly but answers (a connect's control transfers
// wait up to 5 s each), so that a slow device never does.
class dxProgressWatch {
  public:
    typedef std::chrono::steady_clock Clock;
    static constexpr std::chrono::seconds kHungAfter{30};

    explicit dxProgressWatch(Clock::duration limit = kHungAfter) : m_limit(limit) {}

    bool Moving(uint64_t count, Clock::time_point now) {
        if (!m_seen || count != m_count) {
            m_seen = true;
            m_count = count;
            m_changed = now;
        }
        return now - m_changed < m_limit;
    }

  private:
    Clock::duration m_limit;
    bool m_seen = false;
    uint64_t m_count = 0;
    Clock::time_point m_changed;
};
