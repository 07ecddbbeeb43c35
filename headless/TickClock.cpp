#include "headless/TickClock.h"

#include <thread>

dxTickClock::dxTickClock(std::chrono::microseconds period, Clock::time_point start)
    : m_period(period), m_next(start + period) {}

uint64_t dxTickClock::PeriodsToSkip(Clock::time_point deadline, Clock::time_point now,
                                    std::chrono::microseconds period) {
    if (now <= deadline) return 0;
    // Deadlines at or before `now` are missed; the next one after it is kept.
    return static_cast<uint64_t>((now - deadline) / period) + 1;
}

uint64_t dxTickClock::WaitForNextTick() {
    // Some systems' sleeps end a little early (whole milliseconds of a coarser
    // clock): the loop below sleeps again until the deadline has really passed.
    const Clock::time_point* deadline = &m_next;
    return WaitForNextTick(
        [deadline](Clock::duration) { std::this_thread::sleep_until(*deadline); });
}

uint64_t dxTickClock::WaitForNextTick(const std::function<void(Clock::duration left)>& wait) {
    const uint64_t skipped = PeriodsToSkip(m_next, Clock::now(), m_period);
    m_next += m_period * static_cast<int64_t>(skipped);
    for (Clock::time_point now = Clock::now(); now < m_next; now = Clock::now()) {
        wait(m_next - now);
    }
    m_next += m_period;
    return skipped;
}
