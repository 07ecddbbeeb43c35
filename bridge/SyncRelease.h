#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "bridge/TickSends.h"

// One moment for the whole bridge: the engines of one bridge tick on one
// grid (tick n of each is due at origin + n periods), each on its own
// thread, and tell this after each tick what its data went out as. Once
// every engine has told of tick n, or a few milliseconds after the first
// told of it (the deadline), whichever comes first, the release function is
// called once with all the data of that tick: the sync packets that make
// receivers show it all at once. It is called on the thread of the engine
// that told last, or at the deadline on this object's own thread. The deadline
// runs from the first engine's word rather than from the grid, as an
// exchange with an interface takes its own while.
//
// An engine that stalls (its exchanges waiting out the USB time-outs) holds
// back nobody past the deadline; its data, when it comes, is released at
// once by a sync of its own. No data, no release. While off nothing waits
// and nothing is released.
class dxSyncRelease {
  public:
    typedef std::chrono::steady_clock Clock;
    typedef std::function<void(const dxTickSends& sends)> ReleaseFunction;
    static constexpr std::chrono::milliseconds kDeadline{5};

    dxSyncRelease(size_t engines, Clock::time_point origin, std::chrono::microseconds period,
                  ReleaseFunction release, std::chrono::microseconds deadline = kDeadline);
    ~dxSyncRelease();
    dxSyncRelease(const dxSyncRelease&) = delete;
    dxSyncRelease& operator=(const dxSyncRelease&) = delete;

    // While off, Report does nothing.
    void SetOn(bool on);
    bool IsOn() const;

    // From engine `engine`'s thread, after its tick `tick` (see TickOf). The
    // last of a tick's engines, and one whose data comes late, call the
    // release function from here: it must not block.
    void Report(size_t engine, uint64_t tick, const dxTickSends& sends);

    // The grid: which tick is due at `due`, and when tick `tick` is due.
    uint64_t TickOf(Clock::time_point due) const;
    Clock::time_point DueOf(uint64_t tick) const;
    Clock::time_point Origin() const { return m_origin; }
    std::chrono::microseconds Period() const { return m_period; }

    // Releases so far, and of them those at the deadline (an engine had not
    // told of the tick).
    uint64_t Releases() const;
    uint64_t DeadlineReleases() const;

  private:
    void Run();
    bool EveryEngineTold(uint64_t tick) const;
    // Releases what is pending, with `lock` held (and let go while the
    // release function runs); `told`: every engine told of the tick.
    void Release(std::unique_lock<std::mutex>& lock, bool told);

    const Clock::time_point m_origin;
    const std::chrono::microseconds m_period;
    const std::chrono::microseconds m_deadline;
    const ReleaseFunction m_release;

    mutable std::mutex m_mutex;  // guards all below
    std::condition_variable m_changed;
    bool m_on = false;
    bool m_stop = false;
    std::vector<uint64_t> m_told;  // each engine's last tick told, +1 (0: none yet)
    uint64_t m_next = 0;           // the tick to release next
    dxTickSends m_pending;         // data not yet released
    bool m_late = false;           // data of a tick already released is pending
    bool m_firstTold = false;      // an engine has told of m_next (or later), at:
    Clock::time_point m_firstToldAt;
    uint64_t m_releases = 0;
    uint64_t m_deadlineReleases = 0;
    std::thread m_thread;
};
