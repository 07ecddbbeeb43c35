#include "bridge/PreciseTimer.h"

#include <windows.h>
// after windows.h
#include <timeapi.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

const UINT kRaisedResolutionMs = 1;

}  // namespace

dxPreciseTimer::dxPreciseTimer(bool highResolution) {
    if (highResolution) {
        // Systems before Windows 10 1803 refuse the flag: then the fallback.
        m_timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                         TIMER_ALL_ACCESS);
    }
    if (m_timer != nullptr) {
        m_kind = Kind::HighResolution;
        return;
    }
    m_timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    if (timeBeginPeriod(kRaisedResolutionMs) == TIMERR_NOERROR) m_kind = Kind::RaisedResolution;
}

dxPreciseTimer::~dxPreciseTimer() {
    if (m_kind == Kind::RaisedResolution) timeEndPeriod(kRaisedResolutionMs);
    if (m_timer != nullptr) CloseHandle(m_timer);
}

void dxPreciseTimer::SleepUntil(Clock::time_point deadline) {
    for (Clock::time_point now = Clock::now(); now < deadline; now = Clock::now()) {
        // A relative due time, negative, in units of 100 ns, rounded up so
        // that the wait never ends before the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
        LARGE_INTEGER due;
        due.QuadPart = -static_cast<LONGLONG>((left.count() + 99) / 100);
        if (m_timer == nullptr || !SetWaitableTimer(m_timer, &due, 0, nullptr, nullptr, FALSE)) {
            Sleep(static_cast<DWORD>(left.count() / 1000000 + 1));
            continue;
        }
        WaitForSingleObject(m_timer, INFINITE);
    }
}
