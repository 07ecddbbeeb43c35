/*
 * Adds up counts and hands out their sum at most once per kInterval; adding 0 later fetches what
 * waited.
 */
#include "views/log/ThrottledCount.h"

constexpr std::chrono::seconds dxThrottledCount::kInterval;

uint64_t dxThrottledCount::Add(uint64_t count, Clock::time_point now) {
    m_untold += count;
    if (m_untold == 0 || (m_toldOnce && now < m_nextTelling)) return 0;
    const uint64_t told = m_untold;
    m_untold = 0;
    m_toldOnce = true;
    m_nextTelling = now + kInterval;
    return told;
}
