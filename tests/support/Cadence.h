#pragma once

#include <chrono>
#include <vector>

// The cadence of a cycle, from the times its exchanges reached the interface.
struct dxCadence {
    size_t exchanges = 0;     // exchanges inside the window
    double meanPeriodMs = 0;  // from the first of them to the last, per period
    // How far the mean period is from `nominalMs`, in per cent (+ is slow).
    double DriftPercent(double nominalMs) const {
        return meanPeriodMs > 0 ? 100.0 * (meanPeriodMs - nominalMs) / nominalMs : 0;
    }
};

// The exchanges of `times` that fall in [from, to], and their mean period.
dxCadence MeasureCadence(const std::vector<std::chrono::steady_clock::time_point>& times,
                         std::chrono::steady_clock::time_point from,
                         std::chrono::steady_clock::time_point to);
