#include "bridge/SyncRelease.h"

#include <algorithm>

constexpr std::chrono::milliseconds dxSyncRelease::kDeadline;

dxSyncRelease::dxSyncRelease(size_t engines, Clock::time_point origin,
                             std::chrono::microseconds period, ReleaseFunction release,
                             std::chrono::microseconds deadline)
    : m_origin(origin),
      m_period(period),
      m_deadline(deadline),
      m_release(std::move(release)),
      m_told(engines, 0) {
    m_thread = std::thread([this] { Run(); });
}

dxSyncRelease::~dxSyncRelease() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

uint64_t dxSyncRelease::TickOf(Clock::time_point due) const {
    if (due <= m_origin) return 0;
    // Rounded, so that a deadline a hair off the grid is still its tick.
    return static_cast<uint64_t>((due - m_origin + m_period / 2) / m_period);
}

dxSyncRelease::Clock::time_point dxSyncRelease::DueOf(uint64_t tick) const {
    return m_origin + m_period * static_cast<int64_t>(tick);
}

void dxSyncRelease::SetOn(bool on) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (on && !m_on) {
            // From the tick under way: nothing told before counts.
            m_next = TickOf(Clock::now());
            m_pending = dxTickSends();
            m_late = false;
            m_firstTold = false;
        }
        m_on = on;
    }
    m_changed.notify_all();
}

bool dxSyncRelease::IsOn() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_on;
}

uint64_t dxSyncRelease::Releases() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_releases;
}

uint64_t dxSyncRelease::DeadlineReleases() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_deadlineReleases;
}

// The last engine to tell of a tick, and an engine whose data comes late,
// release on their own thread at once: a wake of another thread would add
// its delay to every sync on a busy machine. Only the deadline is the
// release thread's.
void dxSyncRelease::Report(size_t engine, uint64_t tick, const dxTickSends& sends) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_on || engine >= m_told.size()) return;
    m_told[engine] = std::max(m_told[engine], tick + 1);
    // The first to tell of the tick being waited for starts its deadline.
    const bool first = tick >= m_next && !m_firstTold;
    if (first) {
        m_firstTold = true;
        m_firstToldAt = Clock::now();
    }
    if (sends.Any()) {
        m_pending.Add(sends);
        // Its tick's sync has gone: this data goes with one of its own.
        if (tick < m_next) m_late = true;
    }
    const bool told = EveryEngineTold(m_next);
    if (told || m_late) {
        Release(lock, told);
    } else if (first) {
        lock.unlock();
        m_changed.notify_all();  // the deadline's wait begins
    }
}

bool dxSyncRelease::EveryEngineTold(uint64_t tick) const {
    for (uint64_t told : m_told) {
        if (told <= tick) return false;
    }
    return true;
}

void dxSyncRelease::Release(std::unique_lock<std::mutex>& lock, bool told) {
    const bool late = m_late && !told;
    if (!late) {
        // Late by a tick or more, it goes on from the tick under way rather
        // than releasing each missed one.
        const auto since = Clock::now() - m_origin;
        m_next = std::max(m_next + 1, static_cast<uint64_t>(since / m_period));
        m_firstTold = false;
        // Engines that told of a later tick already start its deadline.
        for (uint64_t t : m_told) {
            if (t > m_next && !m_firstTold) {
                m_firstTold = true;
                m_firstToldAt = Clock::now();
            }
        }
    }
    m_late = false;
    if (!m_pending.Any()) return;
    dxTickSends sends;
    std::swap(sends, m_pending);
    ++m_releases;
    if (!told && !late) ++m_deadlineReleases;
    lock.unlock();
    m_release(sends);
    lock.lock();
}

void dxSyncRelease::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        if (!m_on || !m_firstTold || EveryEngineTold(m_next) || m_late) {
            m_changed.wait(lock);  // nobody has ticked yet, or an engine released
            continue;
        }
        const Clock::time_point deadline = m_firstToldAt + m_deadline;
        if (Clock::now() < deadline) {
            m_changed.wait_until(lock, deadline);
            continue;
        }
        Release(lock, false);
    }
}
