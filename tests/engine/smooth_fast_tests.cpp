// SmoothChroma with the fast drivers against SmoothChroma without them, on random planes: every
// output bit the same, for both tests, both modes, edge sizes around the vector width, every class
// of limitSq, banded windows, and nothing written outside the output plane.
#include <gtest/gtest.h>

#include <vector>

#include "engine/cpu_dispatch.h"
#include "engine/filter_data.h"
#include "engine/smooth.h"
#include "tests/engine/kernel_fixtures.h"

namespace {

using namespace kernel_test;

struct TPlane {
    int32_t w, h;
    std::vector<TChromaSample> in;
};

// The output plane with kGuard samples after it, all starting as the sentinel; checks the guard.
std::vector<TChromaSample> Smoothed(const TFilterData& fd, const TPlane& plane) {
    VFBitmap src{};
    src.w = plane.w;
    src.h = plane.h;
    FilterActivation fa{};
    fa.src = &src;
    fa.filter_data = const_cast<TFilterData*>(&fd);
    std::vector<TChromaSample> out(plane.in.size() + kGuard, kSentinel);
    SmoothChroma(&fa, &fd, plane.in.data(), out.data());
    for (size_t k = plane.in.size(); k < out.size(); ++k) EXPECT_EQ(out[k], kSentinel) << "guard sample " << k;
    return out;
}

TFilterData Instance(TAccumulateProc accumulate, int32_t diameter, uint8_t interlaced, int32_t limitSq) {
    TFilterData fd{};
    fd.accumulate = accumulate;
    fd.diameter = diameter;
    fd.threshold = 200;
    fd.interlaced = interlaced;
    UpdateDerived(&fd);
    fd.limitSq = limitSq;
    return fd;
}

// The per-pixel path with the plain C++ references.
std::vector<TChromaSample> PerPixel(const TFilterData& fd, const TPlane& plane) {
    ForceEngineKernels(kSimdNone, false);
    const std::vector<TChromaSample> out = Smoothed(fd, plane);
    ForceEngineKernels(kSimdAVX2, true);
    return out;
}

// The fast drivers of `level` against the per-pixel path's output.
void ExpectSameWithFastDrivers(TSimdLevel level, const TFilterData& fd, const TPlane& plane,
                               const std::vector<TChromaSample>& expected) {
    ForceEngineKernels(level, true);
    ASSERT_NE(FastRowDriver(fd.accumulate), nullptr);
    const std::vector<TChromaSample> actual = Smoothed(fd, plane);
    ForceEngineKernels(kSimdAVX2, true);
    for (size_t k = 0; k < expected.size(); ++k) {
        ASSERT_EQ(actual[k], expected[k])
            << SimdName(level) << (fd.accumulate == AccumulateMMX ? " lane" : " plain") << " test, " << plane.w
            << " by " << plane.h << ", diameter " << +fd.diameter << (fd.interlaced ? " interlaced" : "")
            << ", limitSq " << +fd.limitSq << ": sample " << k % plane.w << ", " << k / plane.w;
    }
}

void ExpectSameAsPerPixel(TSimdLevel level, const TFilterData& fd, const TPlane& plane) {
    ExpectSameWithFastDrivers(level, fd, plane, PerPixel(fd, plane));
}

const TAccumulateProc kAccumulators[] = {AccumulateMMX, AccumulatePlain};
const TSimdLevel kLevels[] = {kSimdSSE2, kSimdAVX2};

int32_t Lanes(TSimdLevel level) { return level == kSimdAVX2 ? 8 : 4; }

// Sizes around the vector width, diameters up to a banded one (15 by 15 is 225 samples); the
// classes of limitSq taken in turn.
TEST(Engine, FastDriversMatchThePerPixelPathOnEdgeSizes) {
    size_t turn = 0;
    for (TSimdLevel level : kLevels) {
        if (!Runs(level, SimdName(level))) continue;
        const int32_t L = Lanes(level);
        const int32_t sizes[][2] = {{1, 1}, {1, 5}, {L - 1, 4}, {L, 3}, {L + 1, 6}, {2 * L + 3, 5}, {4 * L + 5, 9}};
        TRandom random(0xfa570000u + uint32_t(L));
        for (TAccumulateProc accumulate : kAccumulators) {
            for (uint8_t interlaced : {0, 1}) {
                for (int32_t diameter : {1, 3, 4, 5, 11, 12, 15}) {
                    for (const auto& size : sizes) {
                        const int32_t limitSq = kLimitClasses[turn++ % std::size(kLimitClasses)];
                        const TSampleRange range = TSampleRange(turn % 3);
                        const TPlane plane = {size[0], size[1], RandomPlane(random, size_t(size[0]) * size[1], range)};
                        ExpectSameAsPerPixel(level, Instance(accumulate, diameter, interlaced, limitSq), plane);
                    }
                }
            }
        }
    }
    SKIP_IF_NONE_RAN(kSimdSSE2);
}

TEST(Engine, FastDriversMatchThePerPixelPathForEveryLimitClass) {
    for (TSimdLevel level : kLevels) {
        if (!Runs(level, SimdName(level))) continue;
        TRandom random(0x11a17000u + uint32_t(level));
        for (TAccumulateProc accumulate : kAccumulators) {
            for (uint8_t interlaced : {0, 1}) {
                for (int32_t diameter : {5, 11}) {
                    for (int32_t limitSq : kLimitClasses) {
                        for (TSampleRange range : {kNear, kConverted, kAnySample}) {
                            const TPlane plane = {37, 23, RandomPlane(random, 37 * 23, range)};
                            ExpectSameAsPerPixel(level, Instance(accumulate, diameter, interlaced, limitSq), plane);
                        }
                    }
                }
            }
        }
    }
    SKIP_IF_NONE_RAN(kSimdSSE2);
}

// A whole frame at the defaults, with the kind of chroma pass 1 yields (interlaced on fewer rows:
// the per-pixel reference is slow under the sanitizers).
TEST(Engine, FastDriversMatchThePerPixelPathOnAFullFrame) {
    TRandom random(0xf0110000u);
    for (TAccumulateProc accumulate : kAccumulators) {
        for (uint8_t interlaced : {0, 1}) {
            const TPlane plane = {720, interlaced ? 96 : 576,
                                  RandomPlane(random, 720 * size_t(interlaced ? 96 : 576), kNear)};
            const TFilterData fd = Instance(accumulate, 11, interlaced, 1496);
            const std::vector<TChromaSample> expected = PerPixel(fd, plane);
            for (TSimdLevel level : kLevels) {
                if (Runs(level, SimdName(level))) ExpectSameWithFastDrivers(level, fd, plane, expected);
            }
        }
    }
    SKIP_IF_NONE_RAN(kSimdSSE2);
}

// On a processor with no more than MMX the per-pixel path runs AccumulateMMX itself; the driver
// hands the MMX state back, so the x87 computes again straight after the plane.
TEST(Engine, MMXOnlyProcessorsRunAccumulateMMXAndGetTheX87Back) {
    if (!Runs(kSimdMMX, "AccumulateMMX")) GTEST_SKIP() << "this processor has no MMX";
    TRandom random(5);
    const TPlane plane = {29, 13, RandomPlane(random, 29 * 13, kNear)};
    const TFilterData fd = Instance(AccumulateMMX, 11, 0, 1496);
    ForceEngineKernels(kSimdNone, false);
    const std::vector<TChromaSample> expected = Smoothed(fd, plane);
    ForceEngineKernels(kSimdMMX, true);
    EXPECT_EQ(PerPixelAccumulator(AccumulateMMX), AccumulateMMX);
    const std::vector<TChromaSample> actual = Smoothed(fd, plane);
    volatile long double half = 0.5L;
    const long double one = half * 2;
    ForceEngineKernels(kSimdAVX2, true);
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(one, 1.0L);
}

}  // namespace
