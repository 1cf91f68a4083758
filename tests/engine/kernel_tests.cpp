// The fast kernels held to their references on the same random inputs: the window kernels against
// AccumulateLaneModel and AccumulatePlain, the row drivers against the per-pixel averages, the colour
// row kernels against the C rows. One named case per kernel; a processor without its instruction set
// skips the case and says so.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "engine/colour.h"
#include "engine/cpu_dispatch.h"
#include "engine/smooth.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/support/guarded_frame.h"

namespace {

struct TWindowKernel {
    const char* name;
    TSimdLevel level;
    TAccumulateProc kernel;
    TAccumulateProc reference;
};

const TWindowKernel kWindowKernels[] = {
    {"AccumulateLane_sse2", kSimdSSE2, AccumulateLane_sse2, AccumulateLaneModel},
    {"AccumulateLane_avx2", kSimdAVX2, AccumulateLane_avx2, AccumulateLaneModel},
    {"AccumulatePlain_sse2", kSimdSSE2, AccumulatePlain_sse2, AccumulatePlain},
    {"AccumulatePlain_avx2", kSimdAVX2, AccumulatePlain_avx2, AccumulatePlain},
};

using WindowKernel = KernelTest<TWindowKernel>;
INSTANTIATE_TEST_SUITE_P(Engine, WindowKernel, testing::ValuesIn(kWindowKernels), KernelName());

// Random windows of a plane whose allocation ends where the last window ends, so that a kernel
// that reads past a window's last sample reads past the plane (AddressSanitizer sees it).
TEST_P(WindowKernel, MatchesItsReferenceOnRandomWindows) {
    const TWindowKernel& k = GetParam();
    for (TSampleRange range : {kNear, kConverted, kAnySample}) {
        TRandom random(0x5eed0000u + uint32_t(range));
        for (int32_t limitSq : kLimitClasses) {
            for (int trial = 0; trial < 60; ++trial) {
                const int32_t columns = 1 + int32_t(random.Below(20));  // every tail of both widths
                const int32_t rows = 1 + int32_t(random.Below(12));
                const int32_t width = columns + int32_t(random.Below(5));
                const int32_t rowStep = 1 + int32_t(random.Below(2));  // progressive and interlaced strides
                const int32_t planeRows = (rows - 1) * rowStep + 1;
                std::vector<TChromaSample> plane =
                    RandomPlane(random, size_t(width) * (planeRows - 1) + columns, range);
                const TChromaSample* first = plane.data();
                const TChromaSample centre =
                    random.Below(4) == 0 ? RandomSample(random, range) : plane[random.Below(uint32_t(plane.size()))];
                const int32_t stride = int32_t(sizeof(TChromaSample)) * width * rowStep;
                // A record that is not zero on entry shows whether the kernel replaces or adds.
                const TWindowSums entry = {int16_t(random.Next()), int16_t(random.Next()), int16_t(random.Next()),
                                           int16_t(random.Next())};
                TWindowSums expected = entry, actual = entry;
                k.reference(&expected, first, rows, columns, stride, limitSq, centre);
                k.kernel(&actual, first, rows, columns, stride, limitSq, centre);
                ASSERT_EQ(actual, expected) << rows << " by " << columns << ", stride " << stride << ", limitSq "
                                            << limitSq;
            }
        }
    }
}

// The lane model runs its loops' bodies before testing the counters, so a window of no rows or no
// columns is taken as one; the plain routine leaves the record as it was.
TEST_P(WindowKernel, TreatsEmptyWindowsAsItsReferenceDoes) {
    const TWindowKernel& k = GetParam();
    const TChromaSample plane[2] = {{-152, 133}, {7, -9}};
    const TChromaSample centre = {-150, 130};
    const int32_t sizes[][2] = {{0, 1}, {1, 0}, {0, 0}, {-3, 2}, {2, -1}, {-7, -7}};
    for (const auto& size : sizes) {
        TWindowSums expected = {5, 6, 7, 8}, actual = {5, 6, 7, 8};
        k.reference(&expected, plane, size[0], size[1], 4, 1496, centre);
        k.kernel(&actual, plane, size[0], size[1], 4, 1496, centre);
        EXPECT_EQ(actual, expected) << size[0] << " by " << size[1];
    }
}

// 216 samples of -152 wrap the I total in every form of the arithmetic.
TEST_P(WindowKernel, TotalsWrapAt16Bits) {
    const TWindowKernel& k = GetParam();
    const std::vector<TChromaSample> plane(216, TChromaSample{-152, -134});
    TWindowSums expected{}, actual{};
    k.reference(&expected, plane.data(), 12, 18, 18 * 4, 1496, plane[0]);
    k.kernel(&actual, plane.data(), 12, 18, 18 * 4, 1496, plane[0]);
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(actual.sumI, 32704);
    EXPECT_EQ(actual.countI, 216);
}

struct TRowDriver {
    const char* name;
    TSimdLevel level;
    int32_t lanes;
    TSmoothRowProc driver;
    TAccumulateProc reference;
};

const TRowDriver kRowDrivers[] = {
    {"SmoothRowLane_sse2", kSimdSSE2, 4, SmoothRowLane_sse2, AccumulateLaneModel},
    {"SmoothRowLane_avx2", kSimdAVX2, 8, SmoothRowLane_avx2, AccumulateLaneModel},
    {"SmoothRowPlain_sse2", kSimdSSE2, 4, SmoothRowPlain_sse2, AccumulatePlain},
    {"SmoothRowPlain_avx2", kSimdAVX2, 8, SmoothRowPlain_avx2, AccumulatePlain},
};

using RowDriver = KernelTest<TRowDriver>;
INSTANTIATE_TEST_SUITE_P(Engine, RowDriver, testing::ValuesIn(kRowDrivers), KernelName());

// One row of a random plane through a driver, every written pixel against the per-pixel average of
// its window; pixels the driver does not own must keep the sentinel, and so must the guard after
// the row.
void CheckRow(const TRowDriver& d, TRandom& random, int32_t width, int32_t radius, int32_t rows, int32_t rowStep,
              int32_t limitSq, TSampleRange range) {
    const int32_t planeRows = (rows - 1) * rowStep + 1 + 2;
    const std::vector<TChromaSample> plane = RandomPlane(random, size_t(width) * planeRows, range);
    const int32_t centreRow = int32_t(random.Below(uint32_t(planeRows)));
    const int32_t top = int32_t(random.Below(3));
    std::vector<TChromaSample> out(size_t(width) + kGuardSamples, kSentinel);

    TSmoothRow row;
    row.out = out.data();
    row.centre = plane.data() + size_t(centreRow) * width;
    row.windowTop = plane.data() + size_t(top) * width;
    row.width = width;
    row.rows = rows;
    row.stride = int32_t(sizeof(TChromaSample)) * width * rowStep;
    row.radius = radius;
    row.limitSq = limitSq;
    const int32_t written = d.driver(row);

    const int64_t span = int64_t(width) - 2 * int64_t(radius);
    const bool covered = rows >= 1 && radius >= 0 && span >= d.lanes &&
                         int64_t(rows) * (2 * int64_t(radius) + 1) <= kMaxDriverWindowSamples;
    ASSERT_EQ(written, covered ? span : 0) << "width " << width << " radius " << radius << " rows " << rows;
    // Each pixel the driver wrote as the per-pixel path gives it, bands and all.
    TFilterData fd{};
    fd.radius = radius;
    fd.limitSq = limitSq;
    const TWindowRows windows = {top, rows, row.stride};
    for (int32_t j = 0; j < width + kGuardSamples; ++j) {
        const bool mine = j >= radius && j < radius + written;
        const TChromaSample expected =
            mine ? SmoothPixel(fd, d.reference, plane.data(), width, windows, centreRow, j) : kSentinel;
        ASSERT_EQ(out[j], expected) << "column " << j << " of " << width << ", radius " << radius << ", rows "
                                    << rows << ", limitSq " << limitSq;
    }
}

TEST_P(RowDriver, MatchesThePerPixelAverages) {
    const TRowDriver& d = GetParam();
    TRandom random(0xd21e0000u + uint32_t(d.lanes));
    const int32_t widths[] = {1, d.lanes - 1, d.lanes, d.lanes + 1, 2 * d.lanes + 3, 37, 720};
    for (int32_t width : widths) {
        for (int32_t radius : {0, 1, 2, 5, 6, 7}) {
            for (int32_t limitSq : kLimitClasses) {
                const int32_t rows = 1 + int32_t(random.Below(2 * uint32_t(radius) + 1));
                CheckRow(d, random, width, radius, rows, 1, limitSq, kNear);
                CheckRow(d, random, width, radius, rows, 2, limitSq, kConverted);
                CheckRow(d, random, width, radius, rows, 1 + int32_t(random.Below(2)), limitSq, kAnySample);
            }
        }
    }
}

// Windows around the band limit and beyond it are totalled band by band as the per-pixel path
// does; the drivers leave windows without rows or columns, and those too large for their 32-bit
// totals, to the per-pixel path.
TEST_P(RowDriver, TakesBandedWindowsAndLeavesEmptyOrHugeOnes) {
    TRandom random(7);
    struct Case {
        int32_t width, radius, rows;
    };
    const Case cases[] = {
        {64, 7, 14},          // 210 samples: one band
        {64, 7, 15},          // 225 samples: bands of 14 rows
        {120, 53, 2},         // 214 samples
        {56, 21, 5},          // 215 samples
        {64, 13, 8},          // 216 samples
        {80, 15, 31},         // 961 samples
        {460, 108, 3},        // rows of 217 samples, each in two pieces
        {560, 137, 238},      // 65450 samples, near the largest window the drivers take
        {560, 137, 239},      // 65725 samples: the per-pixel path's
        {64, 3, 0},           // no rows
        {64, -1, 3},          // no columns
        {64, INT32_MAX / 2, 1},  // wider than any row
    };
    for (const Case& c : cases) {
        for (TSampleRange range : {kConverted, kAnySample})
            CheckRow(GetParam(), random, c.width, c.radius, c.rows, 1, 1496, range);
    }
}

struct TColourKernels {
    const char* name;
    TSimdLevel level;
    TRgbToYiqRowProc rgbToYiqRow;
    TYiqToRgbRowProc yiqToRgbRow;
};

const TColourKernels kColourKernels[] = {
    {"colour_sse2", kSimdSSE2, RgbToYiqRow_sse2, YiqToRgbRow_sse2},
    {"colour_avx2", kSimdAVX2, RgbToYiqRow_avx2, YiqToRgbRow_avx2},
};

using ColourKernels = KernelTest<TColourKernels>;
INSTANTIATE_TEST_SUITE_P(Engine, ColourKernels, testing::ValuesIn(kColourKernels), KernelName());

const int32_t kFrameSizes[][3] = {
    // w, h, modulo
    {1, 1, 0}, {3, 2, 4},  {4, 3, 0},   {5, 2, 12}, {7, 3, 4}, {8, 2, 0},
    {9, 4, 8}, {19, 3, 4}, {720, 4, 0}, {0, 3, 4},  {5, 0, 0},
};

TEST_P(ColourKernels, RgbToYiqGivesTheReferenceBytes) {
    const TColourKernels& k = GetParam();
    for (const auto& size : kFrameSizes) {
        TGuardedFrame src(size[0], size[1], size[2], 11 + uint32_t(size[0]));
        const size_t n = size_t(size[0]) * size[1];
        std::vector<uint8_t> lumaExpected(n + kGuardSamples, 0xA5), lumaActual(n + kGuardSamples, 0xA5);
        std::vector<TChromaSample> chromaExpected(n + kGuardSamples, kSentinel);
        std::vector<TChromaSample> chromaActual(n + kGuardSamples, kSentinel);
        RgbToYiq(src.Frame(), size[2], size[0], size[1], lumaExpected.data(), chromaExpected.data());
        src.Poison();
        RgbToYiq(src.Frame(), size[2], size[0], size[1], lumaActual.data(), chromaActual.data(), k.rgbToYiqRow);
        src.Unpoison();
        EXPECT_EQ(lumaActual, lumaExpected) << size[0] << " by " << size[1];
        EXPECT_EQ(chromaActual, chromaExpected) << size[0] << " by " << size[1];
    }
}

// Any 16-bit chroma, so that every wrapping sum of pass 3 and both clamps are reached; the fourth
// bytes, the bytes after each row and the guards keep what the destination held.
TEST_P(ColourKernels, YiqToRgbGivesTheReferenceBytes) {
    const TColourKernels& k = GetParam();
    TRandom random(12);
    for (const auto& size : kFrameSizes) {
        for (TSampleRange range : {kConverted, kAnySample}) {
            const size_t n = size_t(size[0]) * size[1];
            std::vector<uint8_t> luma(n);
            for (uint8_t& y : luma) y = uint8_t(random.Next());
            const std::vector<TChromaSample> chroma = RandomPlane(random, n, range);
            TGuardedFrame expected(size[0], size[1], size[2], random.Next());
            TGuardedFrame actual = expected;
            YiqToRgb(luma.data(), chroma.data(), size[0], size[1], expected.Frame(), size[2]);
            actual.Poison();
            YiqToRgb(luma.data(), chroma.data(), size[0], size[1], actual.Frame(), size[2], k.yiqToRgbRow);
            actual.Unpoison();
            EXPECT_EQ(actual.bytes, expected.bytes) << size[0] << " by " << size[1];
        }
    }
}

}  // namespace
