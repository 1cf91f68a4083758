// The two forms of the rounded average hold to each other for every total and count one band can have.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/average.h"

namespace {

TEST(Engine, ReciprocalAverageEqualsTheDivisionForEveryBandTotal) {
    int32_t mismatches = 0;
    for (int32_t count = -1; count <= kMaxBandSamples; ++count) {
        for (int32_t sum = INT16_MIN; sum <= INT16_MAX; ++sum) {
            const int16_t own = int16_t(sum ^ 0x5A5A);
            const int16_t byDivision = RoundedAverage<int32_t>(int16_t(sum), int16_t(count), own);
            const int16_t byReciprocal = RoundedAverageByReciprocal(int16_t(sum), int16_t(count), own);
            if (byDivision != byReciprocal && ++mismatches <= 5)
                ADD_FAILURE() << sum << " / " << count << ": " << byReciprocal << " instead of " << byDivision;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
