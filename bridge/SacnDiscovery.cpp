/*
 * Keeps one universe for each registered stream and lets a single caller claim each round of
 * discovery, all under one mutex.
 */
#include "bridge/SacnDiscovery.h"

#include <algorithm>

constexpr std::chrono::seconds dxSacnDiscovery::kInterval;

void dxSacnDiscovery::SetUniverse(const void* stream, uint16_t universe, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (universe == 0) {
        m_streams.erase(stream);
        return;
    }
    m_streams[stream] = universe;
    m_next = std::min(m_next, now);  // receivers hear of a new stream at once
}

bool dxSacnDiscovery::Due(Clock::time_point now, std::vector<uint16_t>* universes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_streams.empty() || now < m_next) return false;
    // Moved on under the lock, so another stream that asks at the same moment gets false.
    m_next = now + kInterval;
    universes->clear();
    for (const auto& s : m_streams) universes->push_back(s.second);
    std::sort(universes->begin(), universes->end());
    // unique drops only equal neighbours, hence the sort: 3, 1, 3 becomes 1, 3.
    universes->erase(std::unique(universes->begin(), universes->end()), universes->end());
    return true;
}
