// The engine's parameters with named settings, the derived values worked out as a front-end's:
//   Params({.test = kSquareBelowLimit, .diameter = 5, .interlaced = 1})
#pragma once

#include <cstdint>

#include "engine/smooth_frame.h"

struct TParamSettings {
    TSimilarityTest test = kSquareAtMostLimit;
    int32_t diameter = 11;
    int32_t threshold = 200;
    uint8_t interlaced = 0;  // any non-zero byte: interlaced, as a record's flag
    int64_t limitSq = kDerived;  // a limit of its own instead of the threshold's

    static constexpr int64_t kDerived = INT64_MIN;
};

inline TSmoothParams Params(const TParamSettings& s) {
    TSmoothParams params = SmoothParamsFor(s.diameter, s.threshold, s.interlaced != 0, s.test);
    if (s.limitSq != TParamSettings::kDerived) params.limitSq = static_cast<int32_t>(s.limitSq);
    return params;
}
