// The rounded average in the forms the engine computes it: the vector drivers' SSE division against
// the integer division for every total and count one band can have, under every MXCSR rounding
// mode; the wide form against 64-bit division.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <climits>
#include <cstdint>

#include "engine/average.h"
#include "engine/x86/vec.h"
#include "tests/support/random.h"

namespace {

#define SSE2_CODE __attribute__((target("sse2")))

const uint32_t kRoundingModes[] = {_MM_ROUND_NEAREST, _MM_ROUND_DOWN, _MM_ROUND_UP, _MM_ROUND_TOWARD_ZERO};

// How many quotients the vector division gets wrong with MXCSR's rounding set to `rounding`: every
// band total with its count's half added, for every count from 1 to cTo.
SSE2_CODE int64_t SinglePrecisionMisses(uint32_t rounding, int32_t cTo) {
    const uint32_t saved = _mm_getcsr();
    _mm_setcsr((saved & ~uint32_t(_MM_ROUND_MASK)) | rounding);
    int64_t misses = 0;
    for (int32_t c = 1; c <= cTo; ++c) {
        const __m128i counts = _mm_set1_epi32(c);
        // Every 16-bit band sum with the count's rounding half added.
        for (int32_t sum = INT16_MIN; sum <= INT16_MAX; sum += 4) {
            const int32_t n = sum + c / 2;
            int32_t q[4];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q),
                             VecSse2::QuotientsFloat(_mm_setr_epi32(n, n + 1, n + 2, n + 3), counts));
            for (int32_t k = 0; k < 4; ++k) misses += q[k] != (n + k) / c;
        }
    }
    _mm_setcsr(saved);
    return misses;
}

// The same for random numerators below 2^31 in size (most of them next to a multiple of the count)
// and counts up to 65535, through double precision.
SSE2_CODE int64_t DoublePrecisionMisses(uint32_t rounding, TRandom& random) {
    const uint32_t saved = _mm_getcsr();
    _mm_setcsr((saved & ~uint32_t(_MM_ROUND_MASK)) | rounding);
    int64_t misses = 0;
    for (int trial = 0; trial < 200000; ++trial) {
        int32_t n[4], c[4], q[4];
        for (int32_t k = 0; k < 4; ++k) {
            c[k] = 1 + int32_t(random.Below(65535));
            // Numerators near multiples of the count, and the extremes, where a wrong rounding shows.
            const int64_t near = int64_t(int32_t(random.Next())) / c[k] * c[k] + int32_t(random.Below(3)) - 1;
            n[k] = trial % 7 == 0 ? (k & 1 ? INT32_MAX : INT32_MIN + 1) : int32_t(near);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q),
                         VecSse2::QuotientsDouble(_mm_loadu_si128(reinterpret_cast<const __m128i*>(n)),
                                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(c))));
        for (int32_t k = 0; k < 4; ++k) misses += q[k] != n[k] / c[k];
    }
    _mm_setcsr(saved);
    return misses;
}

TEST(Engine, SinglePrecisionQuotientsEqualTheDivisionForEveryBandTotalInEveryRoundingMode) {
    for (uint32_t rounding : kRoundingModes) EXPECT_EQ(SinglePrecisionMisses(rounding, kMaxBandSamples), 0) << rounding;
}

TEST(Engine, DoublePrecisionQuotientsEqualTheDivisionInEveryRoundingMode) {
    TRandom random(0xd0b1e000u);
    for (uint32_t rounding : kRoundingModes) EXPECT_EQ(DoublePrecisionMisses(rounding, random), 0) << rounding;
}

TEST(Engine, WideAverageEqualsThe64BitDivision) {
    const int64_t sums[] = {0, 7, -7, INT32_MAX - 32767, INT32_MAX - 32768, INT32_MIN, INT32_MIN + 1,
                            int64_t(INT32_MAX) + 1, int64_t(INT32_MIN) - 1, int64_t(1) << 40, -(int64_t(1) << 40),
                            -82000000000LL};
    const int64_t counts[] = {-1, 0, 1, 2, 3, 65535, 65536, INT32_MAX, int64_t(INT32_MAX) + 1, int64_t(1) << 33};
    for (int64_t sum : sums) {
        for (int64_t count : counts)
            EXPECT_EQ(RoundedAverageWide(sum, count, 77), RoundedAverage<int64_t>(sum, count, 77)) << sum << " / " << count;
    }
}

}  // namespace
