// The vector drivers' form of the rounded average holds to the division for every total and count one
// band can have.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/average.h"

namespace {

TEST(Engine, SinglePrecisionAverageEqualsTheDivisionForEveryBandTotal) {
    int32_t mismatches = 0;
    for (int32_t count = -1; count <= kMaxBandSamples; ++count) {
        for (int32_t sum = INT16_MIN; sum <= INT16_MAX; ++sum) {
            const int16_t own = int16_t(sum ^ 0x5A5A);
            const int16_t byDivision = RoundedAverage<int32_t>(int16_t(sum), int16_t(count), own);
            const int16_t byFloat = RoundedAverageBySinglePrecision(int16_t(sum), int16_t(count), own);
            if (byDivision != byFloat && ++mismatches <= 5)
                ADD_FAILURE() << sum << " / " << count << ": " << byFloat << " instead of " << byDivision;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
