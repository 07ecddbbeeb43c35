#pragma once

#include <chrono>

// Sleeps until a point in time, as close to it as the system allows.
//
// On Windows an ordinary sleep ends on the system tick, 15.625 ms by default,
// so 25 ms becomes 31.25. There this waits on a high-resolution waitable
// timer (Windows 10 1803 and later); where the system has none, it raises the
// system's timer resolution to 1 ms, for as long as this object lives and no
// longer, since the raised resolution costs every program on the machine
// power. Elsewhere the system's sleep is precise already.
class dxPreciseTimer {
  public:
    typedef std::chrono::steady_clock Clock;

    enum class Kind {
        SystemSleep,       // the system's sleep (not Windows)
        HighResolution,    // a high-resolution waitable timer
        RaisedResolution,  // the system's timer resolution raised to 1 ms
    };

    // `highResolution` false takes the fallback even where the timer exists
    // (for tests of that path).
    explicit dxPreciseTimer(bool highResolution = true);
    ~dxPreciseTimer();
    dxPreciseTimer(const dxPreciseTimer&) = delete;
    dxPreciseTimer& operator=(const dxPreciseTimer&) = delete;

    // Returns once `deadline` has passed; never before.
    void SleepUntil(Clock::time_point deadline);
    Kind GetKind() const { return m_kind; }

  private:
    Kind m_kind = Kind::SystemSleep;
#ifdef _WIN32
    void* m_timer = nullptr;  // the waitable timer's handle
#endif
};
