// The window driver: the windows it hands the per-pixel kernel, the rounded averages it writes, the
// bands of large windows, and the MMX state it leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/x86/dispatch.h"
#include "engine/x86/kernels.h"
#include "tests/engine/engine_fixtures.h"

namespace {

// Tests the window driver from two sides. RecordWindows lists the calls a plane causes, and
// ExpectWindowsCovered rebuilds from them the sample indices each pixel was given and holds those
// against ExpectedWindow. Smooth returns the finished plane, which is compared with values worked
// by hand, with the input itself or with ReferenceSmooth. A stub kernel returning preset totals
// separates the rounding from the summing, and its totals must be set before each run. The last
// test runs the MMX set and then does floating-point arithmetic at once.
const TSimilarityTest kTests[] = {kSquareBelowLimit, kSquareAtMostLimit};

// Every pixel's calls together cover exactly its window, each sample once, in bands of at most
// kMaxBandSamples samples; a window that fits one band gets one call, and a window without samples
// none. The plane's I values number the pixels, so each call's centre tells
// whose window it is.
void ExpectWindowsCovered(const TSmoothParams& fd, int32_t w, int32_t h) {
    SCOPED_TRACE(testing::Message() << w << " by " << h << ", diameter " << fd.diameter << ", interlaced "
                                    << int(fd.interlaced));
    ASSERT_LE(w * h, 32768);
    std::vector<TChromaSample> plane(static_cast<size_t>(w * h));
    for (size_t k = 0; k < plane.size(); ++k) plane[k] = TChromaSample{static_cast<int16_t>(k), 0};

    // Duplicates are kept on purpose: a sample handed over twice makes the list longer than the
    // expected window and fails the comparison.
    std::vector<std::vector<int64_t>> covered(plane.size());
    std::vector<int> calls(plane.size(), 0);
    const int32_t step = fd.interlaced ? 2 : 1;
    for (const TRecordedCall& c : RecordWindows(fd, w, h, plane)) {
        // Through uint16_t a negative centre becomes 32768 or more, so the next check stops it
        // before it is used as an index.
        const size_t pixel = static_cast<uint16_t>(c.centre.i);
        ASSERT_LT(pixel, plane.size());
        ++calls[pixel];
        ASSERT_EQ(c.bound, SimilarityBound(fd.test, fd.limitSq));
        ASSERT_GE(c.rows, 1);
        ASSERT_GE(c.columns, 1);
        ASSERT_LE(int64_t(c.rows) * c.columns, kMaxBandSamples);
        // The stride is in bytes, at 4 per sample, while c.first counts samples. A plane 6 wide
        // gives 24, or 48 when interlaced, where a step passes over the other field's row.
        ASSERT_EQ(c.stride, 4 * w * step);
        for (int32_t y = 0; y < c.rows; ++y) {
            for (int32_t x = 0; x < c.columns; ++x) covered[pixel].push_back(c.first + int64_t(y) * w * step + x);
        }
    }
    for (int32_t i = 0; i < h; ++i) {
        for (int32_t j = 0; j < w; ++j) {
            const size_t pixel = static_cast<size_t>(i * w + j);
            std::vector<int64_t> got = covered[pixel];
            // Sorting makes the comparison independent of the order in which bands arrive.
            std::sort(got.begin(), got.end());
            const std::vector<int64_t> want = ExpectedWindow(fd, w, h, i, j);
            ASSERT_EQ(got, want) << "pixel row " << i << ", column " << j;
            // For a window larger than a band the number of calls is left open; only its coverage
            // and the size of each call are checked.
            if (want.size() <= size_t(kMaxBandSamples)) {
                ASSERT_EQ(calls[pixel], want.empty() ? 0 : 1);
            }
        }
    }
}

TEST(Engine, DriverHandsEachPixelItsWindow) {
    const int32_t diameters[] = {1, 2, 3, 4, 5, 11};
    // 0x80 has its lowest bit clear, so it shows that any nonzero byte means interlaced, not just
    // 1.
    for (uint8_t interlaced : {0, 1, 0x80}) {
        for (int32_t d : diameters) {
            // One column, one row and a 3 by 3 plane make the larger diameters clip on both sides
            // at once.
            for (const auto& size : {std::pair{6, 5}, std::pair{1, 12}, std::pair{9, 1}, std::pair{3, 3}}) {
                ExpectWindowsCovered(Params({.test = kSquareBelowLimit, .diameter = d, .interlaced = interlaced}),
                                     size.first, size.second);
            }
        }
    }
}

TEST(Engine, DriverKeepsWindowsInsideThePlaneForAnyScriptDiameter) {
    // At the ends of the int32_t range, adding a reach to a row or column could overflow; 12 is
    // merely larger than the 7 by 5 plane, and the values from 0 down include windows without
    // samples.
    const int32_t diameters[] = {INT32_MAX, INT32_MAX - 1, 1 << 30, 12, -1, 0, -2, -3, -(1 << 30), INT32_MIN + 1,
                                 INT32_MIN};
    for (uint8_t interlaced : {0, 1}) {
        for (int32_t d : diameters)
            ExpectWindowsCovered(Params({.test = kSquareBelowLimit, .diameter = d, .interlaced = interlaced}), 7,
                                 5);
    }
}

// A band holds at most 215 samples. A full row of 31 fits six times, a row of 300 not even once,
// and 15 by 15 is just ten too many, while the corner windows of that last plane still fit one
// call.
TEST(Engine, DriverSplitsLargeWindowsIntoBands) {
    ExpectWindowsCovered(Params({.test = kSquareBelowLimit, .diameter = 31}), 40, 30);   // whole rows per band
    ExpectWindowsCovered(Params({.test = kSquareBelowLimit, .diameter = 601}), 300,
                         2);  // rows longer than a band
    ExpectWindowsCovered(Params({.test = kSquareBelowLimit, .diameter = 21, .interlaced = 1}), 30,
                         40);  // bands of one field
    ExpectWindowsCovered(Params({.test = kSquareBelowLimit, .diameter = 15}), 16,
                         16);  // 225 samples at the centre
}

// The rows of each pixel's window in a one-column plane of h rows.
std::vector<std::vector<int64_t>> RowsOfWindows(int32_t diameter, int32_t h) {
    // The samples' values don't matter here, since pixels are told apart by call order alone.
    // Entry k is pixel k's window only while each window makes exactly one call, which is why
    // callers check the size first.
    std::vector<TChromaSample> plane(static_cast<size_t>(h));
    std::vector<std::vector<int64_t>> rows;
    for (const TRecordedCall& c :
         RecordWindows(Params({.test = kSquareBelowLimit, .diameter = diameter, .interlaced = 1}), 1, h, plane)) {
        EXPECT_EQ(c.stride, 8);
        rows.emplace_back();
        // In a plane of one column a sample's index is its row number, and the next row of the
        // same field is 2 further on.
        for (int32_t y = 0; y < c.rows; ++y) rows.back().push_back(c.first + 2 * y);
    }
    return rows;
}

TEST(Engine, InterlacedWindowRows) {
    using Rows = std::vector<int64_t>;
    // Diameter 5 reaches 4 rows up and down within the pixel's own field: row 6 takes 2 to 10,
    // while row 0 loses the part above the plane and row 11 the part below it.
    const auto odd = RowsOfWindows(5, 12);
    ASSERT_EQ(odd.size(), 12u);
    EXPECT_EQ(odd[0], (Rows{0, 2, 4}));
    EXPECT_EQ(odd[1], (Rows{1, 3, 5}));
    EXPECT_EQ(odd[6], (Rows{2, 4, 6, 8, 10}));
    EXPECT_EQ(odd[10], (Rows{6, 8, 10}));
    EXPECT_EQ(odd[11], (Rows{7, 9, 11}));

    // An even diameter reaches an odd number of rows, 3 for diameter 4, so a full window lies on
    // the other field: row 4 starts at 1. Row 2 would start at -1, so it begins at the first row
    // of its own field instead and takes 0, 2, 4.
    const auto even = RowsOfWindows(4, 12);
    ASSERT_EQ(even.size(), 12u);
    EXPECT_EQ(even[2], (Rows{0, 2, 4}));
    EXPECT_EQ(even[3], (Rows{0, 2, 4, 6}));
    EXPECT_EQ(even[4], (Rows{1, 3, 5, 7}));

    const auto short_ = RowsOfWindows(11, 3);
    ASSERT_EQ(short_.size(), 3u);
    EXPECT_EQ(short_[0], (Rows{0, 2}));
    EXPECT_EQ(short_[1], (Rows{1}));
    EXPECT_EQ(short_[2], (Rows{0, 2}));
}

// A window kernel that reports the same totals for every window.
TWindowSums fixedSums;
// The arguments are ignored, so the totals have to come from the global, which the test sets
// before each call of Smooth.
TWindowSums FixedTotals(const TChromaSample*, int32_t, int32_t, int32_t, int32_t, TChromaSample) { return fixedSums; }

TEST(Engine, DriverRoundsAveragesAndKeepsComponentsWithoutPasses) {
    struct Case {
        int16_t sum, count, average;
    };
    // The average is (sum + count div 2) div count, cut towards zero: 7 over 2 gives 8 div 2 = 4,
    // and -7 over 2 gives -6 div 2 = -3. A count of zero or below keeps the pixel's own value.
    const Case cases[] = {
        {7, 2, 4},   {-7, 2, -3},    {5, 3, 2},          {-5, 3, -1},  {-2, 3, 0}, {10, 4, 3}, {-10, 4, -2},
        {0, 0, 77},  {900, -1, 77},  {32767, -32768, 77}, {-32768, 1, -32768},  // 77: the pixel's own value
    };
    // One pixel with diameter 1 makes one kernel call, so the fixed totals are those of the whole
    // window.
    const TSmoothParams fd = Params({.diameter = 1});
    const TEngineKernels fixed = PerPixelWith(FixedTotals);
    const std::vector<TChromaSample> own{{77, 77}};
    for (const Case& c : cases) {
        fixedSums = TWindowSums{c.sum, 11, c.count, 1};
        EXPECT_EQ(Smooth(fd, 1, 1, own, nullptr, fixed)[0].i, c.average) << c.sum << " / " << c.count;
        EXPECT_EQ(Smooth(fd, 1, 1, own, nullptr, fixed)[0].q, 11);
        fixedSums = TWindowSums{-11, c.sum, 0, c.count};
        EXPECT_EQ(Smooth(fd, 1, 1, own, nullptr, fixed)[0].i, 77);
        EXPECT_EQ(Smooth(fd, 1, 1, own, nullptr, fixed)[0].q, c.average) << c.sum << " / " << c.count;
    }
}

std::vector<TChromaSample> WithI(std::initializer_list<int16_t> values) {
    std::vector<TChromaSample> plane;
    for (int16_t v : values) plane.push_back(TChromaSample{v, 0});
    return plane;
}

TEST(Engine, SmoothingThreeByThreeExample) {
    const auto in = WithI({10, 12, 14, 10, 50, 14, 10, 12, -3});
    // In the corner, 50 is 40 away from 10 and 1600 exceeds the limit, so 10 + 12 + 10 over 3
    // gives 33 div 3 = 11. Beside it, 50 is 38 from 12 and 1444 passes, so 110 over 6 gives 113
    // div 6 = 18.
    const auto want = WithI({11, 18, 23, 11, 20, 17, 11, 16, 8});
    for (TSimilarityTest test : kTests) {
        for (const TEngineKernels& kernels : AvailableKernelSets()) {
            const TSmoothParams fd = Params({.test = test, .diameter = 3});
            // The expected plane holds only for limits between 1444 and 1600, the squares of the
            // differences 38 and 40.
            EXPECT_EQ(+fd.limitSq, 1496);
            EXPECT_TRUE(Smooth(fd, 3, 3, in, nullptr, kernels) == want) << SetName(kernels);
        }
    }
}

TEST(Engine, SmoothingOneRowExampleAtEveryDialogLimit) {
    // 200 apart: neither test takes the other colour, so nothing is smoothed.
    const auto in = WithI({100, -100, 100});
    for (int32_t limitSq = 0; limitSq <= 3333; ++limitSq) {
        TSmoothParams plain = Params({.test = kSquareBelowLimit, .diameter = 3});
        TSmoothParams mmx = Params({.test = kSquareAtMostLimit, .diameter = 3});
        // The limit is written straight into the parameters, replacing the one Params set, so that
        // each whole number is tried. The squared difference, 40000, stays far above the largest.
        plain.limitSq = mmx.limitSq = limitSq;
        ASSERT_TRUE(Smooth(plain, 3, 1, in) == in) << limitSq;
        ASSERT_TRUE(Smooth(mmx, 3, 1, in) == in) << limitSq;
    }
}

TEST(Engine, SinglePixelWindowsLeaveThePlaneAsItIs) {
    // A 1 by 1 plane clips any of these diameters to one sample. Its average is the sample itself,
    // and a sample that fails the test is kept as it was, so the threshold cannot change the
    // result.
    const auto onePixel = RandomChroma(1, 1);
    const auto plane = RandomChroma(8 * 6, 2);
    for (TSimilarityTest test : kTests) {
        for (uint8_t interlaced : {0, 1}) {
            for (int32_t threshold = 0; threshold <= 300; threshold += 13) {
                for (int32_t d = 3; d <= 11; d += 2) {
                    EXPECT_TRUE(
                        Smooth(
                            Params(
                                {.test = test, .diameter = d, .threshold = threshold, .interlaced = interlaced}),
                            1, 1, onePixel) == onePixel);
                }
                EXPECT_TRUE(
                    Smooth(
                        Params({.test = test, .diameter = 1, .threshold = threshold, .interlaced = interlaced}),
                        8, 6, plane) == plane);
            }
        }
    }
}

TEST(Engine, WindowsWithoutSamplesKeepThePixelsOwnChroma) {
    const auto plane = RandomChroma(7 * 5, 3);
    for (int32_t d : {-2, -3, -1000, INT32_MIN}) {
        EXPECT_TRUE(Smooth(Params({.test = kSquareAtMostLimit, .diameter = d}), 7, 5, plane) == plane) << d;
    }
    // Interlaced windows are already empty at 0 and -1, since their reach, diameter - 1, is
    // negative there; the progressive list above therefore starts lower.
    for (int32_t d : {0, -1, -2, INT32_MIN}) {
        EXPECT_TRUE(Smooth(Params({.test = kSquareAtMostLimit, .diameter = d, .interlaced = 1}), 7, 5, plane) ==
                    plane)
            << d;
    }
}

TEST(Engine, EmptyPlanesWriteNothing) {
    const std::vector<TChromaSample> none;
    for (const auto& size : {std::pair{0, 4}, std::pair{4, 0}, std::pair{-3, 2}, std::pair{2, -3}}) {
        EXPECT_TRUE(
            RecordWindows(Params({.test = kSquareBelowLimit, .diameter = 5}), size.first, size.second, none)
                .empty());
        // The result is dropped: what counts is that the call returns although the plane has no
        // sample to read.
        Smooth(Params({.test = kSquareAtMostLimit, .diameter = 5, .interlaced = 1}), size.first, size.second, none);
    }
}

TEST(Engine, SmoothingMatchesTheReferenceInBothModes) {
    struct Case {
        int32_t w, h, diameter, threshold;
        uint8_t interlaced;
    };
    const Case cases[] = {{23, 17, 11, 200, 0}, {23, 17, 11, 300, 1}, {19, 14, 4, 100, 1}, {19, 14, 6, 250, 0},
                          {31, 29, 17, 200, 0}, {31, 29, 17, 300, 1}, {40, 3, 99, 200, 0}, {5, 40, 13, 200, 1},
                          // thresholds only a script sets
                          {23, 17, 11, 940, 0}, {19, 14, 5, 5000, 1}, {17, 9, 7, -8, 0}, {17, 9, 7, -5, 1}};
    for (const Case& c : cases) {
        // The seed depends on width and diameter alone, so a failing case gets the same plane on
        // each run.
        const auto in = RandomChroma(static_cast<size_t>(c.w * c.h), uint32_t(c.w * 131 + c.diameter));
        for (TSimilarityTest test : kTests) {
            const TSmoothParams fd = Params(
                {.test = test, .diameter = c.diameter, .threshold = c.threshold, .interlaced = c.interlaced});
            // One reference per test serves each kernel set, so sets that pass also agree with one
            // another.
            const std::vector<TChromaSample> want = ReferenceSmooth(fd, c.w, c.h, in);
            for (const TEngineKernels& kernels : AvailableKernelSets()) {
                EXPECT_TRUE(Smooth(fd, c.w, c.h, in, nullptr, kernels) == want)
                    << c.w << " by " << c.h << ", diameter " << c.diameter << ", interlaced " << int(c.interlaced)
                    << (test == kSquareAtMostLimit ? ", at most" : ", below") << ", " << SetName(kernels);
            }
        }
    }
}

TEST(Engine, LargeWindowsAverageTrulyWhereSixteenBitTotalsWouldWrap) {
    // Windows of the most negative chroma whose one 16-bit I total would wrap past -32768: 400
    // samples (20 by 20, progressive), 200 (one field of it) and 216 (an 18 by 12 plane, one more
    // than a band holds). From the true totals the rounding, (sum + count div 2) div count, gives
    // -151 for -152 and -133 for -134.
    struct Case {
        int32_t w, h;
        uint8_t interlaced;
    };
    for (const Case& c : {Case{20, 20, 0}, Case{20, 20, 1}, Case{18, 12, 0}}) {
        const std::vector<TChromaSample> plane(size_t(c.w * c.h), TChromaSample{-152, -134});
        const std::vector<TChromaSample> want(plane.size(), TChromaSample{-151, -133});
        for (TSimilarityTest test : kTests) {
            for (const TEngineKernels& kernels : AvailableKernelSets()) {
                // Diameter 41 reaches 20 samples each way, so even a corner pixel's window takes
                // in the whole plane, or its whole field.
                EXPECT_TRUE(Smooth(Params({.test = test, .diameter = 41, .interlaced = c.interlaced}), c.w, c.h,
                                   plane, nullptr, kernels) == want)
                    << c.w << " by " << c.h << ", interlaced " << int(c.interlaced) << ", " << SetName(kernels);
            }
        }
    }
}

TEST(Engine, FloatingPointWorksAfterAnMMXPlane) {
    const auto plane = RandomChroma(32 * 24, 4);
    std::vector<TChromaSample> out(plane.size());
    if (ProcessorSimdLevel() < kSimdMMX) GTEST_SKIP() << "this processor has no MMX";
    // The MMX set, so that the MMX unit really runs; from SSE2 on the sets keep its registers free.
    SmoothChroma(Params({.test = kSquareAtMostLimit}), KernelSet(kSimdMMX), 32, 24, plane.data(), out.data());
    // Nothing else may run in between: left in MMX use, the x87 register stack is full and loads
    // give NaN.
    volatile double a = 0.1, b = 3.0;
    const double product = a * b;
    EXPECT_FALSE(std::isnan(product));
    EXPECT_NEAR(product + 1.0, 1.3, 1e-12);
    EXPECT_DOUBLE_EQ(std::sqrt(b * b), 3.0);
}

}  // namespace
