#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

// The universes of one sACN source, for its universe discovery (E1.31
// section 8): a bridge is one source (one CID) however many interfaces it
// has, so it tells one list of all its universes every 10 s, and at once
// when a stream starts. Each stream registers while it runs; whichever
// stream's tick finds discovery due sends it. Thread-safe: several engines
// share one.
class dxSacnDiscovery {
  public:
    typedef std::chrono::steady_clock Clock;
    static constexpr std::chrono::seconds kInterval{10};

    // `stream` runs on `universe` from now on; 0: it ended.
    void SetUniverse(const void* stream, uint16_t universe, Clock::time_point now);
    // True for the one caller that is to send discovery now; `universes`
    // then lists all, in order.
    bool Due(Clock::time_point now, std::vector<uint16_t>* universes);

  private:
    std::mutex m_mutex;
    std::map<const void*, uint16_t> m_streams;
    Clock::time_point m_next;
};
