// The fast kernels held to their references on the same random inputs: the window kernels against
// AccumulateLaneModel and AccumulatePlain, the row drivers against the per-pixel averages, the colour
// passes against RgbToYiq and YiqToRgb. Kernels the processor lacks are skipped, and say so.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "engine/colour.h"
#include "engine/cpu_dispatch.h"
#include "tests/engine/kernel_fixtures.h"

namespace {

using namespace kernel_test;

struct TWindowKernel {
    const char* name;
    TSimdLevel level;
    TAccumulateProc kernel;
};

const TWindowKernel kLaneKernels[] = {
    {"AccumulateLane_sse2", kSimdSSE2, AccumulateLane_sse2},
    {"AccumulateLane_avx2", kSimdAVX2, AccumulateLane_avx2},
};
const TWindowKernel kPlainKernels[] = {
    {"AccumulatePlain_sse2", kSimdSSE2, AccumulatePlain_sse2},
    {"AccumulatePlain_avx2", kSimdAVX2, AccumulatePlain_avx2},
};

// Random windows of a plane whose allocation ends where the last window ends, so that a kernel
// that reads past a window's last sample reads past the plane (AddressSanitizer sees it).
void CompareOnRandomWindows(TAccumulateProc reference, const TWindowKernel& fast, TSampleRange range) {
    TRandom random(0x5eed0000u + uint32_t(range));
    for (int32_t limitSq : kLimitClasses) {
        for (int trial = 0; trial < 60; ++trial) {
            const int32_t columns = 1 + int32_t(random.Below(20));  // every tail of both widths
            const int32_t rows = 1 + int32_t(random.Below(12));
            const int32_t width = columns + int32_t(random.Below(5));
            const int32_t rowStep = 1 + int32_t(random.Below(2));  // progressive and interlaced strides
            const int32_t planeRows = (rows - 1) * rowStep + 1;
            std::vector<TChromaSample> plane = RandomPlane(random, size_t(width) * (planeRows - 1) + columns, range);
            const TChromaSample* first = plane.data();
            const TChromaSample centre =
                random.Below(4) == 0 ? RandomSample(random, range) : plane[random.Below(uint32_t(plane.size()))];
            const int32_t stride = int32_t(sizeof(TChromaSample)) * width * rowStep;
            // A record that is not zero on entry shows whether the kernel replaces or adds.
            const TWindowSums entry = {int16_t(random.Next()), int16_t(random.Next()), int16_t(random.Next()),
                                       int16_t(random.Next())};
            TWindowSums expected = entry, actual = entry;
            reference(&expected, first, rows, columns, stride, limitSq, centre);
            fast.kernel(&actual, first, rows, columns, stride, limitSq, centre);
            ASSERT_EQ(actual, expected) << fast.name << ": " << rows << " by " << columns << ", stride " << stride
                                        << ", limitSq " << limitSq;
        }
    }
}

TEST(Engine, LaneKernelsMatchTheLaneModel) {
    for (const TWindowKernel& k : kLaneKernels) {
        if (!Runs(k.level, k.name)) continue;
        for (TSampleRange range : {kNear, kConverted, kAnySample})
            CompareOnRandomWindows(AccumulateLaneModel, k, range);
    }
    SKIP_IF_NONE_RAN(kSimdSSE2);
}

TEST(Engine, PlainKernelsMatchAccumulatePlain) {
    for (const TWindowKernel& k : kPlainKernels) {
        if (!Runs(k.level, k.name)) continue;
        for (TSampleRange range : {kNear, kConverted, kAnySample}) CompareOnRandomWindows(AccumulatePlain, k, range);
    }
    SKIP_IF_NONE_RAN(kSimdSSE2);
}

// The lane model runs its loops' bodies before testing the counters, so a window of no rows or no
// columns is taken as one; the plain routine leaves the record as it was.
TEST(Engine, KernelsTreatEmptyWindowsAsTheirReferencesDo) {
    const TChromaSample plane[2] = {{-152, 133}, {7, -9}};
    const TChromaSample centre = {-150, 130};
    const int32_t sizes[][2] = {{0, 1}, {1, 0}, {0, 0}, {-3, 2}, {2, -1}, {-7, -7}};
    for (const auto& size : sizes) {
        for (const TWindowKernel& k : kLaneKernels) {
            if (!Runs(k.level, k.name)) continue;
            TWindowSums expected = {1, 2, 3, 4}, actual = {5, 6, 7, 8};
            AccumulateLaneModel(&expected, plane, size[0], size[1], 4, 1496, centre);
            k.kernel(&actual, plane, size[0], size[1], 4, 1496, centre);
            EXPECT_EQ(actual, expected) << k.name << " " << size[0] << " by " << size[1];
        }
        for (const TWindowKernel& k : kPlainKernels) {
            if (!Runs(k.level, k.name)) continue;
            TWindowSums actual = {5, 6, 7, 8};
            k.kernel(&actual, plane, size[0], size[1], 4, 1496, centre);
            EXPECT_EQ(actual, (TWindowSums{5, 6, 7, 8})) << k.name << " " << size[0] << " by " << size[1];
        }
    }
    SKIP_IF_NONE_RAN(kSimdSSE2);
}

// 216 samples of -152 wrap the I total in every form of the arithmetic.
TEST(Engine, KernelTotalsWrapAt16Bits) {
    const std::vector<TChromaSample> plane(216, TChromaSample{-152, -134});
    for (const TWindowKernel* set : {kLaneKernels, kPlainKernels}) {
        const TAccumulateProc reference = set == kLaneKernels ? AccumulateLaneModel : AccumulatePlain;
        for (int n = 0; n < 2; ++n) {
            const TWindowKernel& k = set[n];
            if (!Runs(k.level, k.name)) continue;
            TWindowSums expected{}, actual{};
            reference(&expected, plane.data(), 12, 18, 18 * 4, 1496, plane[0]);
            k.kernel(&actual, plane.data(), 12, 18, 18 * 4, 1496, plane[0]);
            EXPECT_EQ(actual, expected) << k.name;
            EXPECT_EQ(actual.sumI, 32704) << k.name;
            EXPECT_EQ(actual.countI, 216) << k.name;
        }
    }
    SKIP_IF_NONE_RAN(kSimdSSE2);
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

// One row of a random plane through a driver, every written pixel against the per-pixel average of
// its window; pixels the driver does not own must keep the sentinel, and so must the guard after
// the row.
void CheckRow(const TRowDriver& d, TRandom& random, int32_t width, int32_t radius, int32_t rows, int32_t rowStep,
              int32_t limitSq, TSampleRange range) {
    const int32_t planeRows = (rows - 1) * rowStep + 1 + 2;
    const std::vector<TChromaSample> plane = RandomPlane(random, size_t(width) * planeRows, range);
    const int32_t centreRow = int32_t(random.Below(uint32_t(planeRows)));
    const int32_t top = int32_t(random.Below(3));
    std::vector<TChromaSample> out(size_t(width) + kGuard, kSentinel);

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
    const bool covered =
        rows >= 1 && radius >= 0 && span >= d.lanes && int64_t(rows) * (2 * int64_t(radius) + 1) <= kMaxBandSamples;
    ASSERT_EQ(written, covered ? span : 0) << d.name << " width " << width << " radius " << radius << " rows " << rows;
    for (int32_t j = 0; j < width + kGuard; ++j) {
        const bool mine = j >= radius && j < radius + written;
        TChromaSample expected = kSentinel;
        if (mine) {
            TWindowSums sums{};
            d.reference(&sums, row.windowTop + (j - radius), rows, 2 * radius + 1, row.stride, limitSq, row.centre[j]);
            expected = Averaged(sums, row.centre[j]);
        }
        ASSERT_EQ(out[j], expected) << d.name << " column " << j << " of " << width << ", radius " << radius
                                    << ", rows " << rows << ", limitSq " << limitSq;
    }
}

TEST(Engine, RowDriversMatchThePerPixelAverages) {
    for (const TRowDriver& d : kRowDrivers) {
        if (!Runs(d.level, d.name)) continue;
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
    SKIP_IF_NONE_RAN(kSimdSSE2);
}

// The drivers leave to the per-pixel path what it splits into bands, and windows without rows.
TEST(Engine, RowDriversLeaveLargeAndEmptyWindowsAlone) {
    for (const TRowDriver& d : kRowDrivers) {
        if (!Runs(d.level, d.name)) continue;
        TRandom random(7);
        CheckRow(d, random, 64, 7, 15, 1, 1496, kConverted);  // 225 samples: banded
        CheckRow(d, random, 64, 7, 14, 1, 1496, kConverted);  // 210 samples: still one call
        CheckRow(d, random, 64, 3, 0, 1, 1496, kConverted);   // no rows
        CheckRow(d, random, 64, -1, 3, 1, 1496, kConverted);  // no columns
        CheckRow(d, random, 64, INT32_MAX / 2, 1, 1, 1496, kConverted);
    }
    SKIP_IF_NONE_RAN(kSimdSSE2);
}

struct TColourKernels {
    const char* name;
    TSimdLevel level;
    TRgbToYiqProc rgbToYiq;
    TYiqToRgbProc yiqToRgb;
};

const TColourKernels kColourKernels[] = {
    {"colour_sse2", kSimdSSE2, RgbToYiq_sse2, YiqToRgb_sse2},
    {"colour_avx2", kSimdAVX2, RgbToYiq_avx2, YiqToRgb_avx2},
};

const int32_t kFrameSizes[][3] = {
    // w, h, modulo
    {1, 1, 0}, {3, 2, 4},  {4, 3, 0},   {5, 2, 12}, {7, 3, 4}, {8, 2, 0},
    {9, 4, 8}, {19, 3, 4}, {720, 4, 0}, {0, 3, 4},  {5, 0, 0},
};

TEST(Engine, FastRgbToYiqGivesTheReferenceBytes) {
    for (const TColourKernels& k : kColourKernels) {
        if (!Runs(k.level, k.name)) continue;
        TRandom random(11);
        for (const auto& size : kFrameSizes) {
            TFrame src(size[0], size[1], size[2], random);
            const size_t n = size_t(size[0]) * size[1];
            std::vector<uint8_t> lumaExpected(n + kGuard, 0xA5), lumaActual(n + kGuard, 0xA5);
            std::vector<TChromaSample> chromaExpected(n + kGuard, kSentinel), chromaActual(n + kGuard, kSentinel);
            RgbToYiq(src.bitmap, size[0], size[1], lumaExpected.data(), chromaExpected.data());
            k.rgbToYiq(src.bitmap, size[0], size[1], lumaActual.data(), chromaActual.data());
            EXPECT_EQ(lumaActual, lumaExpected) << k.name << " " << size[0] << " by " << size[1];
            EXPECT_EQ(chromaActual, chromaExpected) << k.name << " " << size[0] << " by " << size[1];
        }
    }
    SKIP_IF_NONE_RAN(kSimdSSE2);
}

// Any 16-bit chroma, so that every wrapping sum of pass 3 and both clamps are reached; the fourth
// bytes and the bytes after each row keep what the destination held.
TEST(Engine, FastYiqToRgbGivesTheReferenceBytes) {
    for (const TColourKernels& k : kColourKernels) {
        if (!Runs(k.level, k.name)) continue;
        TRandom random(12);
        for (const auto& size : kFrameSizes) {
            for (TSampleRange range : {kConverted, kAnySample}) {
                const size_t n = size_t(size[0]) * size[1];
                std::vector<uint8_t> luma(n);
                for (uint8_t& y : luma) y = uint8_t(random.Next());
                const std::vector<TChromaSample> chroma = RandomPlane(random, n, range);
                TFrame expected(size[0], size[1], size[2], random);
                TFrame actual = expected;
                YiqToRgb(luma.data(), chroma.data(), size[0], size[1], expected.bitmap);
                k.yiqToRgb(luma.data(), chroma.data(), size[0], size[1], actual.bitmap);
                EXPECT_EQ(actual.bytes, expected.bytes) << k.name << " " << size[0] << " by " << size[1];
            }
        }
    }
    SKIP_IF_NONE_RAN(kSimdSSE2);
}

TEST(Engine, ForcedKernelsNeverExceedTheProcessor) {
    for (TSimdLevel ceiling : {kSimdNone, kSimdMMX, kSimdSSE2, kSimdAVX2}) {
        for (bool fast : {false, true}) {
            ForceEngineKernels(ceiling, fast);
            const TEngineKernels& k = EngineKernels();
            EXPECT_EQ(k.level, ceiling < ProcessorSimdLevel() ? ceiling : ProcessorSimdLevel());
            const bool drivers = fast && k.level >= kSimdSSE2;
            EXPECT_EQ(FastRowDriver(AccumulateMMX) != nullptr, drivers);
            EXPECT_EQ(FastRowDriver(AccumulatePlain) != nullptr, drivers);
            EXPECT_EQ(PerPixelAccumulator(AccumulateMMX), k.level == kSimdNone ? AccumulateLaneModel : k.lane);
            // Any other routine keeps every window and no fast driver.
            EXPECT_EQ(PerPixelAccumulator(AccumulateLaneModel), AccumulateLaneModel);
            EXPECT_EQ(FastRowDriver(AccumulateLaneModel), nullptr);
        }
    }
    ForceEngineKernels(kSimdAVX2, true);
}

}  // namespace
