// The test programs' one random generator: xorshift32, the same numbers in every build, and the
// kinds of chroma the engine meets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/accumulate.h"

class TRandom {
public:
    explicit TRandom(uint32_t seed) : state_(seed ? seed : 1) {}
    uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    uint32_t Below(uint32_t n) { return Next() % n; }
    int32_t Between(int32_t low, int32_t high) { return low + int32_t(Below(uint32_t(high - low + 1))); }

private:
    uint32_t state_;
};

enum TSampleRange {
    kNear,       // within 24 of one value of the converted range: most components pass
    kConverted,  // anywhere in the range pass 1 yields, I -152 .. 151, Q -134 .. 133
    kAnySample,  // any 16-bit values, the extremes often
};

inline TChromaSample RandomSample(TRandom& random, TSampleRange range, TChromaSample base = {0, 0}) {
    switch (range) {
        case kNear:
            return {int16_t(base.i + random.Between(-24, 24)), int16_t(base.q + random.Between(-24, 24))};
        case kConverted:
            return {int16_t(random.Between(-152, 151)), int16_t(random.Between(-134, 133))};
        default: {
            static const int16_t extremes[] = {-32768, 32767, 0, -1};
            auto any = [&]() { return random.Below(6) == 0 ? extremes[random.Below(4)] : int16_t(random.Next()); };
            const int16_t i = any();
            return {i, any()};
        }
    }
}

inline std::vector<TChromaSample> RandomPlane(TRandom& random, size_t n, TSampleRange range) {
    const TChromaSample base = {int16_t(random.Between(-120, 120)), int16_t(random.Between(-100, 100))};
    std::vector<TChromaSample> plane(n);
    for (TChromaSample& s : plane) s = RandomSample(random, range, base);
    return plane;
}

// Chroma within the range the colour conversion yields.
inline std::vector<TChromaSample> RandomChroma(size_t n, uint32_t seed) {
    TRandom random(seed);
    std::vector<TChromaSample> plane(n);
    for (TChromaSample& s : plane) s = RandomSample(random, kConverted);
    return plane;
}
