/*
 * Paces a loop on absolute deadlines: each wait first drops the deadlines missed by whole periods,
 * waits out the one left, then moves m_next on by one period.
 */
#include "bridge/TickClock.h"

dxTickClock::dxTickClock(std::chrono::microseconds period, Clock::time_point start,
                         bool highResolution)
    : m_period(period), m_next(start + period), m_timer(highResolution) {}

uint64_t dxTickClock::PeriodsToSkip(Clock::time_point deadline, Clock::time_point now,
                                    std::chrono::microseconds period) {
    // Without this, a call a period or more early would give a negative quotient, which the cast
    // turns into a huge count.
    if (now <= deadline) return 0;
    // The last deadline at or before `now` is served at once; only those
    // before it are missed.
    return static_cast<uint64_t>((now - deadline) / period);
}

uint64_t dxTickClock::WaitForNextTick() {
    return WaitForNextTick([this](Clock::duration) { SleepToDeadline(); });
}

uint64_t dxTickClock::WaitForNextTick(const std::function<void(Clock::duration left)>& wait) {
    const uint64_t skipped = PeriodsToSkip(m_next, Clock::now(), m_period);
    // With a 25 ms period and a deadline 60 ms past, two are skipped; m_next is then 10 ms past,
    // so `wait` is not called.
    m_next += m_period * static_cast<int64_t>(skipped);
    for (Clock::time_point now = Clock::now(); now < m_next; now = Clock::now()) {
        wait(m_next - now);
    }
    m_next += m_period;
    return skipped;
}
