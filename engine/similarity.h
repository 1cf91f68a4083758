// The two similarity tests, and each as a bound on the size of the difference.
//
// Over integers either test is |d| <= m for one m, so a kernel can test each sample against the
// range centre - m .. centre + m and never square at all.
#pragma once

#include <cstdint>

// The two similarity tests: a component is averaged in when d * d, the exact square of its
// difference d from the pixel's own component, is below limitSq (AccumulatePlain's test) or at
// most limitSq (AccumulateMMX's).
enum TSimilarityTest : int32_t {
    kSquareBelowLimit = 0,
    kSquareAtMostLimit = 1,
};


// The largest m with m * m <= n, bit by bit in integers; at most 65535.
constexpr int32_t SquareRootFloor(uint32_t n) {
    uint32_t m = 0;
    for (uint32_t bit = 1u << 15; bit; bit >>= 1) {
        const uint32_t t = m | bit;
        if (t * t <= n) m = t;
    }
    return static_cast<int32_t>(m);
}

// The largest |d| that the at-most test takes (d * d <= limitSq); -1 when none passes.
constexpr int32_t LargestDifferenceAtMost(int32_t limitSq) {
    return limitSq < 0 ? -1 : SquareRootFloor(static_cast<uint32_t>(limitSq));
}

// The largest |d| that the below test takes (d * d < limitSq); -1 when none passes.
constexpr int32_t LargestDifferenceBelow(int32_t limitSq) {
    return limitSq <= 0 ? -1 : SquareRootFloor(static_cast<uint32_t>(limitSq) - 1);
}

constexpr int32_t SimilarityBound(TSimilarityTest test, int32_t limitSq) {
    return test == kSquareAtMostLimit ? LargestDifferenceAtMost(limitSq) : LargestDifferenceBelow(limitSq);
}

static_assert(LargestDifferenceAtMost(1496) == 38 && LargestDifferenceBelow(1496) == 38);
static_assert(LargestDifferenceAtMost(3136) == 56 && LargestDifferenceBelow(3136) == 55);
static_assert(LargestDifferenceAtMost(0) == 0 && LargestDifferenceBelow(0) == -1);
static_assert(LargestDifferenceAtMost(INT32_MAX) == 46340 && LargestDifferenceBelow(INT32_MAX) == 46340);
