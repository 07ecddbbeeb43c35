#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

// Decides which ArtPollReplies we send, so that polls cannot turn us into a
// reflector: each poller gets at most one reply a second, and all pollers
// together at most kPerSecond. A reply is scheduled (it may be due later, for
// the random delay that Art-Net 4 asks before answering a broadcast poll),
// then taken when due; what does not fit is dropped and counted.
//
// The bound holds for sent replies over any second: scheduling counts the
// replies still pending together with those sent in the last second.
class dxPollReplyBudget {
  public:
    typedef std::chrono::steady_clock Clock;

    static constexpr int kPerSecond = 50;
    static constexpr std::chrono::seconds kPerPollerInterval{1};

    // A reply to a poll, due at `due`. False (and counted as dropped) when
    // the poller already has one pending or had one in the last second, or
    // the budget is spent.
    bool ScheduleAnswer(uint32_t poller, Clock::time_point now, Clock::time_point due);
    // An unasked reply (our conditions changed): as soon as the poller's own
    // allowance permits. A reply already pending for it covers the change,
    // since replies are built when they are sent.
    bool ScheduleUpdate(uint32_t poller, Clock::time_point now);

    // The pollers whose replies are due, in the order they were scheduled;
    // from now on they count as sent.
    std::vector<uint32_t> TakeDue(Clock::time_point now);

    uint64_t Dropped() const { return m_dropped; }
    size_t Pending() const { return m_pending.size(); }

  private:
    struct Entry {
        uint32_t poller;
        Clock::time_point at;  // when due (pending) or when sent
    };

    void ForgetOldSends(Clock::time_point now);
    bool IsPending(uint32_t poller) const;
    // When this poller may next be sent a reply (`now` when at once).
    Clock::time_point NextAllowed(uint32_t poller, Clock::time_point now) const;
    bool BudgetSpent() const;

    std::vector<Entry> m_pending;
    std::vector<Entry> m_sent;  // the last second's
    uint64_t m_dropped = 0;
};
