/*
 * Moves each reply through two lists: scheduling puts it in m_pending with its due time, and
 * TakeDue() moves it to m_sent with the time it was taken. Both lists count against the budget.
 * Old sends leave only when something is scheduled, so TakeDue() by itself frees no room.
 */
#include "artnet/PollReplyBudget.h"

#include <algorithm>

constexpr int dxPollReplyBudget::kPerSecond;
constexpr std::chrono::seconds dxPollReplyBudget::kPerPollerInterval;

void dxPollReplyBudget::ForgetOldSends(Clock::time_point now) {
    m_sent.erase(std::remove_if(m_sent.begin(), m_sent.end(),
                                [&](const Entry& e) { return now - e.at >= kPerPollerInterval; }),
                 m_sent.end());
}

bool dxPollReplyBudget::IsPending(uint32_t poller) const {
    return std::any_of(m_pending.begin(), m_pending.end(),
                       [&](const Entry& e) { return e.poller == poller; });
}

dxPollReplyBudget::Clock::time_point dxPollReplyBudget::NextAllowed(uint32_t poller,
                                                                    Clock::time_point now) const {
    Clock::time_point allowed = now;
    // After a send at 5.0 s, asking at 5.3 s gives 6.0 s.
    for (const Entry& e : m_sent) {
        if (e.poller == poller) allowed = std::max(allowed, e.at + kPerPollerInterval);
    }
    return allowed;
}

bool dxPollReplyBudget::BudgetSpent() const {
    return m_pending.size() + m_sent.size() >= static_cast<size_t>(kPerSecond);
}

bool dxPollReplyBudget::ScheduleAnswer(uint32_t poller, Clock::time_point now,
                                       Clock::time_point due) {
    ForgetOldSends(now);
    if (BudgetSpent() || IsPending(poller) || NextAllowed(poller, now) > now) {
        ++m_dropped;
        return false;
    }
    m_pending.push_back({poller, due});
    return true;
}

bool dxPollReplyBudget::ScheduleUpdate(uint32_t poller, Clock::time_point now) {
    ForgetOldSends(now);
    // Tested before the budget, so an update already covered is not counted as dropped.
    if (IsPending(poller)) return true;
    if (BudgetSpent()) {
        ++m_dropped;
        return false;
    }
    m_pending.push_back({poller, NextAllowed(poller, now)});
    return true;
}

std::vector<uint32_t> dxPollReplyBudget::TakeDue(Clock::time_point now) {
    std::vector<uint32_t> due;
    // Compacts the list in place: this position never passes the entry being read, and waiting
    // replies keep their order.
    auto stillPending = m_pending.begin();
    for (const Entry& e : m_pending) {
        if (e.at <= now) {
            due.push_back(e.poller);
            // Stamped with `now`, not the due time, so a reply taken late still gets a full second
            // of spacing.
            m_sent.push_back({e.poller, now});
        } else {
            *stillPending++ = e;
        }
    }
    m_pending.erase(stillPending, m_pending.end());
    return due;
}
