#include "tests/support/Cadence.h"

#include <algorithm>

// `times` must be in ascending order for the binary searches. Exchanges at 0, 10 and 20 ms span
// two periods, so the mean is 10; with fewer than two exchanges it stays 0.
dxCadence MeasureCadence(const std::vector<std::chrono::steady_clock::time_point>& times,
                         std::chrono::steady_clock::time_point from,
                         std::chrono::steady_clock::time_point to) {
    dxCadence c;
    const auto first = std::lower_bound(times.begin(), times.end(), from);
    const auto end = std::upper_bound(first, times.end(), to);
    c.exchanges = static_cast<size_t>(end - first);
    if (c.exchanges < 2) return c;
    const std::chrono::duration<double, std::milli> span = *(end - 1) - *first;
    c.meanPeriodMs = span.count() / static_cast<double>(c.exchanges - 1);
    return c;
}
