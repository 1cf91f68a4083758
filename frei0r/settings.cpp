#include "frei0r/settings.h"

#include <cmath>

namespace {
// Halves go up. Only called on values already limited to a small range, so the cast is exact.
int32_t RoundHalfUp(double v) { return static_cast<int32_t>(std::floor(v + 0.5)); }
}  // namespace

int32_t DiameterFromValue(double v, int32_t current) {
    if (std::isnan(v)) return current;
    if (v <= 1) return kMinDiameter + 2 * RoundHalfUp(4 * (v < 0 ? 0 : v));
    if (v >= kMaxDiameter) return kMaxDiameter;
    // The odd numbers' halfway points are the even ones: [2k, 2k + 2) is nearest to 2k + 1.
    const int32_t odd = 2 * static_cast<int32_t>(std::floor(v / 2)) + 1;
    return odd < kMinDiameter ? kMinDiameter : odd;
}

int32_t ThresholdFromValue(double v, int32_t current) {
    if (std::isnan(v)) return current;
    if (v <= 1) return RoundHalfUp(kMaxThreshold * (v < 0 ? 0 : v));
    if (v >= kMaxThreshold) return kMaxThreshold;
    return RoundHalfUp(v);
}

bool InterlacedFromValue(double v, bool current) { return std::isnan(v) ? current : v >= 0.5; }

double ValueFromDiameter(int32_t diameter) { return (diameter - kMinDiameter) / 8.0; }
double ValueFromThreshold(int32_t threshold) { return threshold / double(kMaxThreshold); }
double ValueFromInterlaced(bool interlaced) { return interlaced ? 1.0 : 0.0; }
