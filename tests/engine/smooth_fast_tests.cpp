// SmoothChroma with the fast drivers against SmoothChroma without them, on random planes: every
// output bit the same, for both tests, both modes, edge sizes around the vector width, every class
// of limitSq, banded windows, and nothing written outside the output plane. One case per kernel set.
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

#include "engine/smooth.h"
#include "engine/x86/dispatch.h"
#include "engine/x86/kernels.h"
#include "tests/engine/engine_fixtures.h"

namespace {

struct TPlane {
    int32_t w, h;
    std::vector<TChromaSample> in;
};

// The output plane; the samples after it must keep the sentinel.
std::vector<TChromaSample> Smoothed(const TSmoothParams& fd, const TPlane& plane, const TEngineKernels& kernels) {
    bool guarded = false;
    std::vector<TChromaSample> out = Smooth(fd, plane.w, plane.h, plane.in, &guarded, kernels);
    EXPECT_TRUE(guarded) << "a sample after the output plane was written";
    return out;
}

// The per-pixel path with the plain C++ kernels.
std::vector<TChromaSample> PerPixel(const TSmoothParams& fd, const TPlane& plane) {
    return Smoothed(fd, plane, KernelSet(kSimdNone));
}

struct TKernelSet {
    const char* name;
    TSimdLevel level;
    int32_t lanes;
};

const TKernelSet kKernelSets[] = {{"sse2", kSimdSSE2, 4}, {"avx2", kSimdAVX2, 8}, {"avx512", kSimdAVX512, 16}};

// Every set with a row driver has its case here.
TEST(Engine, EverySetWithARowDriverHasAFastDriversCase) {
    for (int32_t level = kSimdNone; level < kSimdLevels; ++level) {
        if (!KernelSet(TSimdLevel(level)).rows) continue;
        EXPECT_TRUE(std::any_of(std::begin(kKernelSets), std::end(kKernelSets),
                                [&](const TKernelSet& k) { return k.level == level; }))
            << KernelSet(TSimdLevel(level)).name;
    }
}

class FastDrivers : public KernelTest<TKernelSet> {
protected:
    // The fast drivers of this set against the per-pixel path's output.
    void ExpectSame(const TSmoothParams& fd, const TPlane& plane, const std::vector<TChromaSample>& expected) {
        const TEngineKernels& fast = KernelSet(GetParam().level);
        ASSERT_NE(fast.rows, nullptr);
        const std::vector<TChromaSample> actual = Smoothed(fd, plane, fast);
        for (size_t k = 0; k < expected.size(); ++k) {
            ASSERT_EQ(actual[k], expected[k])
                << (fd.test == kSquareAtMostLimit ? "at-most" : "below") << " test, " << plane.w << " by " << plane.h
                << ", diameter " << +fd.diameter << (fd.interlaced ? " interlaced" : "") << ", limitSq "
                << +fd.limitSq << ": sample " << k % plane.w << ", " << k / plane.w;
        }
    }
    void ExpectSameAsPerPixel(const TSmoothParams& fd, const TPlane& plane) {
        ExpectSame(fd, plane, PerPixel(fd, plane));
    }
};
INSTANTIATE_TEST_SUITE_P(Engine, FastDrivers, testing::ValuesIn(kKernelSets), KernelName());

const TSimilarityTest kTests[] = {kSquareAtMostLimit, kSquareBelowLimit};

// Sizes around the vector width, diameters up to a banded one (15 by 15 is 225 samples); the
// classes of limitSq taken in turn.
TEST_P(FastDrivers, MatchThePerPixelPathOnEdgeSizes) {
    size_t turn = 0;
    const int32_t L = GetParam().lanes;
    const int32_t sizes[][2] = {{1, 1}, {1, 5}, {L - 1, 4}, {L, 3}, {L + 1, 6}, {2 * L + 3, 5}, {4 * L + 5, 9}};
    TRandom random(0xfa570000u + uint32_t(L));
    for (TSimilarityTest test : kTests) {
        for (uint8_t interlaced : {0, 1}) {
            for (int32_t diameter : {1, 3, 4, 5, 11, 12, 15}) {
                for (const auto& size : sizes) {
                    const int32_t limitSq = kLimitClasses[turn++ % std::size(kLimitClasses)];
                    const TSampleRange range = TSampleRange(turn % 3);
                    const TPlane plane = {size[0], size[1], RandomPlane(random, size_t(size[0]) * size[1], range)};
                    ExpectSameAsPerPixel(Params({.test = test, .diameter = diameter,
                                                   .interlaced = interlaced, .limitSq = limitSq}),
                                         plane);
                }
            }
        }
    }
}

TEST_P(FastDrivers, MatchThePerPixelPathForEveryLimitClass) {
    TRandom random(0x11a17000u + uint32_t(GetParam().level));
    for (TSimilarityTest test : kTests) {
        for (uint8_t interlaced : {0, 1}) {
            for (int32_t diameter : {5, 11}) {
                for (int32_t limitSq : kLimitClasses) {
                    for (TSampleRange range : {kNear, kConverted, kAnySample}) {
                        const TPlane plane = {37, 23, RandomPlane(random, 37 * 23, range)};
                        ExpectSameAsPerPixel(Params({.test = test, .diameter = diameter,
                                                       .interlaced = interlaced, .limitSq = limitSq}),
                                             plane);
                    }
                }
            }
        }
    }
}

// Windows around the band limit and far beyond it (214, 215, 216, 225 and 961 samples at the centre,
// and windows of the whole frame), on widths around the vector width past the window, with the most
// negative chroma, the most positive, and the two alternating: every band total at its extreme.
TEST_P(FastDrivers, MatchThePerPixelPathOnBandedWindowsOfExtremeChroma) {
    const int32_t L = GetParam().lanes;
    struct Window {
        int32_t diameter, h;
    };
    const Window windows[] = {{107, 2}, {43, 5}, {27, 8}, {15, 17}, {31, 33}, {201, 9}};
    const TChromaSample low = {-152, -134}, high = {151, 133};
    for (const Window& window : windows) {
        const int32_t r = window.diameter / 2;
        for (int32_t w : {2 * r + L - 1, 2 * r + L, 2 * r + L + 1, 2 * r + 2 * L + 3}) {
            for (int kind = 0; kind < 3; ++kind) {
                TPlane plane = {w, window.h, std::vector<TChromaSample>(size_t(w) * window.h, kind == 1 ? high : low)};
                if (kind == 2)
                    for (size_t k = 0; k < plane.in.size(); k += 2) plane.in[k] = high;
                for (TSimilarityTest test : kTests) {
                    for (uint8_t interlaced : {0, 1}) {
                        // A limit that takes both extremes, so that every sample counts.
                        ExpectSameAsPerPixel(Params({.test = test, .diameter = window.diameter,
                                                       .interlaced = interlaced, .limitSq = 1 << 20}),
                                             plane);
                        ExpectSameAsPerPixel(Params({.test = test, .diameter = window.diameter,
                                                       .interlaced = interlaced}),
                                             plane);
                    }
                }
            }
        }
    }
}

// Windows of the whole frame and of the whole field, on small frames around the vector width, where
// every window is cut at both ends of its row; the largest diameters a script can store put every
// band piece far from the row, and the bands that do hold samples are found from the first.
TEST_P(FastDrivers, MatchThePerPixelPathOnWholeFrameWindows) {
    const int32_t L = GetParam().lanes;
    TRandom random(0x3a01e000u + uint32_t(L));
    for (int32_t w : {L - 1, L, L + 1, 2 * L + 3, 37}) {
        for (int32_t diameter : {2000, INT32_MAX}) {
            for (TSampleRange range : {kConverted, kAnySample}) {
                const TPlane plane = {w, 23, RandomPlane(random, size_t(w) * 23, range)};
                for (TSimilarityTest test : kTests) {
                    for (uint8_t interlaced : {0, 1})
                        ExpectSameAsPerPixel(
                            Params({.test = test, .diameter = diameter, .interlaced = interlaced}), plane);
                }
            }
        }
    }
}

// The averages divide in SSE floating point, whose rounding a host sets in MXCSR: every rounding
// mode, with and without flushing subnormals (FTZ and DAZ), gives the same bits. The frames hold
// windows of one band and of several, and windows cut at the edges.
__attribute__((target("sse"))) uint32_t ReadMxcsr() { return _mm_getcsr(); }
__attribute__((target("sse"))) void WriteMxcsr(uint32_t csr) { _mm_setcsr(csr); }

TEST_P(FastDrivers, GiveTheSameBitsUnderEveryMxcsrRoundingMode) {
    TRandom random(0xc5a00000u + uint32_t(GetParam().lanes));
    struct Frame {
        int32_t w, h, diameter;
    };
    const Frame frames[] = {{45, 17, 5}, {45, 17, 11}, {64, 30, 31}, {21, 13, 2000}};
    const uint32_t saved = ReadMxcsr();
    for (const Frame& f : frames) {
        for (TSampleRange range : {kNear, kAnySample}) {
            const TPlane plane = {f.w, f.h, RandomPlane(random, size_t(f.w) * f.h, range)};
            for (TSimilarityTest test : kTests) {
                for (uint8_t interlaced : {0, 1}) {
                    const TSmoothParams fd = Params({.test = test, .diameter = f.diameter,
                                                     .interlaced = interlaced, .limitSq = 1 << 14});
                    const std::vector<TChromaSample> expected = PerPixel(fd, plane);
                    for (uint32_t rounding : {_MM_ROUND_NEAREST, _MM_ROUND_DOWN, _MM_ROUND_UP, _MM_ROUND_TOWARD_ZERO}) {
                        for (uint32_t flush : {0u, uint32_t(_MM_FLUSH_ZERO_ON) | 0x40u /* DAZ */}) {
                            SCOPED_TRACE(testing::Message() << "MXCSR rounding " << std::hex << rounding << ", flush "
                                                            << flush);
                            WriteMxcsr((saved & ~uint32_t(_MM_ROUND_MASK | _MM_FLUSH_ZERO_MASK | 0x40u)) | rounding |
                                       flush);
                            ExpectSame(fd, plane, expected);
                            WriteMxcsr(saved);
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(ReadMxcsr(), saved);
}

// A whole frame at the defaults, with the kind of chroma pass 1 yields (interlaced on fewer rows:
// the per-pixel reference is slow under the sanitizers). The reference frames are worked out once
// for every kernel set.
TEST_P(FastDrivers, MatchThePerPixelPathOnAFullFrame) {
    static std::map<std::pair<TSimilarityTest, int>, std::pair<TPlane, std::vector<TChromaSample>>> references;
    TRandom random(0xf0110000u);
    for (TSimilarityTest test : kTests) {
        for (uint8_t interlaced : {0, 1}) {
            const TSmoothParams fd = Params({.test = test, .interlaced = interlaced, .limitSq = 1496});
            auto& reference = references[{test, interlaced}];
            if (reference.second.empty()) {
                const int32_t h = interlaced ? 96 : 576;
                reference.first = {720, h, RandomPlane(random, 720 * size_t(h), kNear)};
                reference.second = PerPixel(fd, reference.first);
            }
            ExpectSame(fd, reference.first, reference.second);
        }
    }
}

// The MMX set runs its kernel on the MMX unit and hands the MMX state back after the plane, so the
// x87 computes again straight after it.
TEST(Engine, TheMMXSetGivesTheReferenceBitsAndTheX87Back) {
    if (ProcessorSimdLevel() < kSimdMMX) GTEST_SKIP() << "this processor has no MMX";
    TRandom random(5);
    const TPlane plane = {29, 13, RandomPlane(random, 29 * 13, kNear)};
    const TSmoothParams fd = Params({.test = kSquareAtMostLimit, .limitSq = 1496});
    const std::vector<TChromaSample> expected = PerPixel(fd, plane);
    ASSERT_EQ(KernelSet(kSimdMMX).totals, WindowTotals_mmx);
    const std::vector<TChromaSample> actual = Smoothed(fd, plane, KernelSet(kSimdMMX));
    volatile long double half = 0.5L;
    const long double one = half * 2;
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(one, 1.0L);
}

}  // namespace
