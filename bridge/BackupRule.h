#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

// When a backup bridge sends: the decision alone, apart from any socket.
//
// A backup listens for its universe from the primary. While the primary is
// heard it stands by; once nothing has been heard for `timeout` (or the
// primary ended its sACN stream), it takes over, but only with its own
// interface connected, as it has nothing to send otherwise. Once the primary
// is heard again steadily, it steps back: for one second since its first
// packet, without a silence of `timeout`, and more than a burst (a packet a
// keep-alive period after the first: senders repeat unchanged data every
// 0.8 to 1.025 s). At start the primary is given `timeout` to be heard, as
// if heard then.
class dxBackupRule {
  public:
    typedef std::chrono::steady_clock Clock;
    static constexpr Clock::duration kDefaultTimeout = std::chrono::milliseconds(2500);
    static constexpr Clock::duration kSteadyFor = std::chrono::seconds(1);
    static constexpr Clock::duration kKeepAliveSpan = std::chrono::milliseconds(750);
    // A time-out is never shorter than this: a primary whose levels do not
    // change is heard only once every 0.9 s (sACN) to 1.025 s (Art-Net), and
    // each of those gaps must be neither a silence nor a break in its run.
    static constexpr Clock::duration kShortestTimeout = std::chrono::milliseconds(1500);

    enum class Change { None, TookOver, SteppedBack };

    dxBackupRule(Clock::duration timeout, Clock::time_point start);

    // A new time-out (a reload): what was heard, and whether it sends, stay.
    void SetTimeout(Clock::duration timeout) { m_timeout = std::max(timeout, kShortestTimeout); }

    // A packet of the primary's arrived.
    void Heard(Clock::time_point at);
    // The primary ended its stream: silence at once.
    void Ended(Clock::time_point at);
    // Whether to send from now on, and what changed.
    Change Update(Clock::time_point now, bool connected);

    bool Sending() const { return m_sending; }
    uint64_t Takeovers() const { return m_takeovers; }
    // Whether the primary was ever heard, and when last.
    bool EverHeard() const { return m_everHeard; }
    Clock::time_point LastHeard() const { return m_lastHeard; }
    // Since when the primary has been silent (its last packet, its end, or
    // the start), and whether it took over for an end of stream.
    Clock::time_point SilentSince() const { return m_silentSince; }
    bool PrimaryEnded() const { return m_ended; }
    // The moment a silent primary lets a backup take over: its end, or its
    // last packet (or the start) plus the time-out.
    Clock::time_point TakeoverMoment() const {
        return m_ended ? m_silentSince : m_silentSince + m_timeout;
    }

  private:
    Clock::duration m_timeout;
    bool m_sending = false;
    bool m_ended = false;
    bool m_everHeard = false;
    bool m_inRun = false;  // hearing the primary again while sending
    Clock::time_point m_lastHeard;
    Clock::time_point m_silentSince;
    Clock::time_point m_runStart;
    uint64_t m_takeovers = 0;
};
