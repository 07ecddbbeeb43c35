#include "bridge/PreciseTimer.h"

#include <thread>

dxPreciseTimer::dxPreciseTimer(bool) {}

dxPreciseTimer::~dxPreciseTimer() = default;

void dxPreciseTimer::SleepUntil(Clock::time_point deadline) {
    // A sleep may end a little early on some systems: sleep again until the
    // deadline has really passed.
    while (Clock::now() < deadline) std::this_thread::sleep_until(deadline);
}
