// One filter instance record with named settings, its derived values worked out:
//   Instance({.accumulate = AccumulatePlain, .diameter = 5, .interlaced = 1})
#pragma once

#include <cstdint>

#include "plugin/filter_data.h"

struct TSettings {
    TAccumulateProc accumulate = AccumulateMMX;
    int32_t diameter = 11;
    int32_t threshold = 200;
    uint8_t interlaced = 0;
    int64_t limitSq = kDerived;  // a limit of its own instead of the threshold's

    static constexpr int64_t kDerived = INT64_MIN;
};

inline TFilterData Instance(const TSettings& s) {
    TFilterData fd{};
    fd.accumulate = s.accumulate;
    fd.diameter = s.diameter;
    fd.threshold = s.threshold;
    fd.interlaced = s.interlaced;
    UpdateDerived(&fd);
    if (s.limitSq != TSettings::kDerived) fd.limitSq = static_cast<int32_t>(s.limitSq);
    return fd;
}
