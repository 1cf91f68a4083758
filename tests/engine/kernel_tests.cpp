// The fast kernels held to their references on the same random inputs: the window kernels against
// AccumulateLaneModel and AccumulatePlain, the row drivers against the per-pixel averages, the colour
// row kernels against the C rows. One named case per kernel; a processor without its instruction set
// skips the case and says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <cstring>
#include <string>
#include <vector>

#include "engine/colour.h"
#include "engine/similarity.h"
#include "engine/smooth.h"
#include "engine/x86/dispatch.h"
#include "engine/x86/kernels.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/support/guarded_frame.h"

namespace {

struct TWindowKernel {
    const char* name;
    TSimdLevel level;
    TWindowTotalsProc kernel;
};

const TWindowKernel kWindowKernels[] = {
    {"WindowTotals_c", kSimdNone, WindowTotals_c},
    {"WindowTotals_mmx", kSimdMMX, WindowTotals_mmx},
    {"WindowTotals_sse2", kSimdSSE2, WindowTotals_sse2},
    {"WindowTotals_avx2", kSimdAVX2, WindowTotals_avx2},
    {"WindowTotals_avx512", kSimdAVX512, WindowTotals_avx512},
};

using WindowKernel = KernelTest<TWindowKernel>;
INSTANTIATE_TEST_SUITE_P(Engine, WindowKernel, testing::ValuesIn(kWindowKernels), KernelName());

const TSimilarityTest kTests[] = {kSquareAtMostLimit, kSquareBelowLimit};
const char* TestName(TSimilarityTest test) { return test == kSquareAtMostLimit ? "at-most" : "below"; }

// The per-pixel kernel given either test's bound against that test's accumulator from a record of
// zeros (AccumulateLaneModel stores, AccumulatePlain adds).
TWindowSums ByReference(TSimilarityTest test, const TChromaSample* first, int32_t rows, int32_t columns,
                        int32_t stride, int32_t limitSq, TChromaSample centre) {
    TWindowSums sums = {0, 0, 0, 0};
    (test == kSquareAtMostLimit ? AccumulateLaneModel : AccumulatePlain)(&sums, first, rows, columns, stride, limitSq,
                                                                          centre);
    return sums;
}

// Random windows of a plane whose allocation ends where the last window ends, so that a kernel
// that reads past a window's last sample reads past the plane (AddressSanitizer sees it).
TEST_P(WindowKernel, MatchesBothReferencesOnRandomWindows) {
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
                for (TSimilarityTest test : kTests) {
                    const TWindowSums expected = ByReference(test, first, rows, columns, stride, limitSq, centre);
                    const TWindowSums actual =
                        k.kernel(first, rows, columns, stride, SimilarityBound(test, limitSq), centre);
                    ASSERT_EQ(actual, expected) << TestName(test) << " test, " << rows << " by " << columns
                                                << ", stride " << stride << ", limitSq " << limitSq;
                }
            }
        }
    }
}

// 216 samples of -152 wrap the I total in every form of the arithmetic.
TEST_P(WindowKernel, TotalsWrapAt16Bits) {
    const TWindowKernel& k = GetParam();
    const std::vector<TChromaSample> plane(216, TChromaSample{-152, -134});
    for (TSimilarityTest test : kTests) {
        const TWindowSums expected = ByReference(test, plane.data(), 12, 18, 18 * 4, 1496, plane[0]);
        const TWindowSums actual = k.kernel(plane.data(), 12, 18, 18 * 4, SimilarityBound(test, 1496), plane[0]);
        EXPECT_EQ(actual, expected);
        EXPECT_EQ(actual.sumI, 32704);
        EXPECT_EQ(actual.countI, 216);
    }
    if (k.level == kSimdMMX) EmptyMMXState();
}

struct TRowDriver {
    const char* name;
    TSimdLevel level;
    int32_t lanes;
    TSmoothRowProc driver;
};

const TRowDriver kRowDrivers[] = {
    {"SmoothRow_sse2", kSimdSSE2, 4, SmoothRow_sse2},
    {"SmoothRow_avx2", kSimdAVX2, 8, SmoothRow_avx2},
    {"SmoothRow_avx512", kSimdAVX512, 16, SmoothRow_avx512},
};

using RowDriver = KernelTest<TRowDriver>;
INSTANTIATE_TEST_SUITE_P(Engine, RowDriver, testing::ValuesIn(kRowDrivers), KernelName());

// One row of a plane through a driver, with either test, every pixel against the per-pixel path
// with the C kernel. A row the driver leaves must keep the sentinel, and so
// must the guard after the row.
void CheckRowOf(const TRowDriver& d, const std::vector<TChromaSample>& plane, int32_t width, int32_t radius,
                int32_t rows, int32_t rowStep, int32_t top, int32_t centreRow, int32_t limitSq) {
    for (TSimilarityTest test : kTests) {
        std::vector<TChromaSample> out(size_t(width) + kGuardSamples, kSentinel);
        TSmoothRow row;
        row.out = out.data();
        row.centre = plane.data() + size_t(centreRow) * width;
        row.windowTop = plane.data() + size_t(top) * width;
        row.width = width;
        row.rows = rows;
        row.stride = int32_t(sizeof(TChromaSample)) * width * rowStep;
        row.radius = radius;
        row.bound = SimilarityBound(test, limitSq);
        const int32_t written = d.driver(row);

        const bool covered = rows >= 1 && radius >= 0 && width >= d.lanes;
        ASSERT_EQ(written, covered ? 1 : 0) << "width " << width << " radius " << radius << " rows " << rows;
        // Each pixel as the per-pixel path gives it with the C kernel, bands and all.
        TSmoothParams params{};
        params.radius = radius;
        const TWindowRows windows = {top, rows, row.stride};
        for (int32_t j = 0; j < width + kGuardSamples; ++j) {
            const TChromaSample expected =
                covered && j < width
                    ? SmoothPixel(params, WindowTotals_c, row.bound, plane.data(), width, windows, centreRow, j)
                    : kSentinel;
            ASSERT_EQ(out[j], expected) << TestName(test) << " test, column " << j << " of " << width
                                        << ", radius " << radius << ", rows " << rows << ", limitSq " << limitSq;
        }
    }
}

void CheckRow(const TRowDriver& d, TRandom& random, int32_t width, int32_t radius, int32_t rows, int32_t rowStep,
              int32_t limitSq, TSampleRange range) {
    const int32_t planeRows = (rows - 1) * rowStep + 1 + 2;
    const std::vector<TChromaSample> plane = RandomPlane(random, size_t(width) * planeRows, range);
    CheckRowOf(d, plane, width, radius, rows, rowStep, int32_t(random.Below(3)),
               int32_t(random.Below(uint32_t(planeRows))), limitSq);
}

TEST_P(RowDriver, MatchesThePerPixelAverages) {
    const TRowDriver& d = GetParam();
    TRandom random(0xd21e0000u + uint32_t(d.lanes));
    const int32_t widths[] = {1, d.lanes - 1, d.lanes, d.lanes + 1, 2 * d.lanes + 3, 37, 720};
    for (int32_t width : widths) {
        for (int32_t radius : {0, 1, 2, 5, 6, 7, 20}) {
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
// does, also where the row's ends cut them; windows of more than 65535 samples in 64-bit totals;
// rows without windows are left to the per-pixel path.
TEST_P(RowDriver, TakesBandedAndHugeWindowsAndLeavesEmptyOnes) {
    TRandom random(7);
    struct Case {
        int32_t width, radius, rows;
    };
    const Case cases[] = {
        {64, 7, 14},          // 210 samples: one band
        {64, 7, 15},          // 225 samples: bands of 14 rows, cut to one band near the ends
        {120, 53, 2},         // 214 samples
        {56, 21, 5},          // 215 samples
        {64, 13, 8},          // 216 samples
        {80, 15, 31},         // 961 samples
        {460, 108, 3},        // rows of 217 samples, each in two pieces
        {560, 137, 238},      // 65450 samples, near the largest window of 32-bit totals
        {560, 137, 239},      // 65725 samples: 64-bit totals
        {12, 1000, 300},      // every window the whole row, in pieces counted from j - 1000
        {30, INT32_MAX / 2, 5},  // wider than any row: the pieces far from the row are skipped
        {64, 3, 0},           // no rows
        {64, -1, 3},          // no columns
    };
    for (const Case& c : cases) {
        for (TSampleRange range : {kConverted, kAnySample})
            CheckRow(GetParam(), random, c.width, c.radius, c.rows, 1, 1496, range);
    }
}

// Centres whose bounds c - m and c + m just fit the 16-bit range, and centres one beyond, whose
// bounds saturate, among window samples at the range's ends and on either side of the bounds: a set
// may test the first rows with one width for every lane (UniformRangeTest) and must test the others
// saturating, both with the per-pixel path's bits. Each row holds one centre at the edge.
TEST_P(RowDriver, TakesCentresAtTheEdgeOfTheRange) {
    const TRowDriver& d = GetParam();
    TRandom random(21);
    const int32_t width = 2 * d.lanes + 3, rows = 3;
    for (int32_t m : {0, 14, 200, 32767}) {
        for (int32_t beyond : {0, 1}) {
            for (int32_t side : {-1, 1}) {
                const int32_t edge = side < 0 ? m - 32768 - beyond : 32767 - m + beyond;
                if (edge < -32768 || edge > 32767) continue;
                auto clamp = [](int32_t v) { return int16_t(std::clamp(v, -32768, 32767)); };
                const int16_t near[] = {clamp(edge), clamp(edge - m), clamp(edge - m - 1), clamp(edge + m),
                                        clamp(edge + m + 1), -32768, 32767, 0};
                auto pick = [&]() { return near[random.Below(std::size(near))]; };
                // Window rows 0 .. rows - 1, the centres in the row after them.
                std::vector<TChromaSample> plane(size_t(width) * (rows + 1));
                for (int32_t k = 0; k < width * rows; ++k) plane[size_t(k)] = {pick(), pick()};
                for (int32_t j = 0; j < width; ++j) {
                    const int16_t c = random.Below(2) ? clamp(edge) : 0;
                    plane[size_t(width * rows + j)] = random.Below(2) ? TChromaSample{c, 0} : TChromaSample{0, c};
                }
                plane[size_t(width * rows) + random.Below(uint32_t(width))] = {clamp(edge), clamp(edge)};
                for (int32_t radius : {1, 5})
                    CheckRowOf(d, plane, width, radius, rows, 1, 0, rows, m * m);
            }
        }
    }
}

// More than 65535 bands per window: 65540 rows of one vector's width, each row one band whose I
// total is -32768, so the total passes what 32 bits hold and the 64-bit totals take it.
TEST_P(RowDriver, HugeWindowsKeepTheirTotalsBeyond32Bits) {
    const TRowDriver& d = GetParam();
    const int32_t rows = 65540, width = d.lanes;
    const std::vector<TChromaSample> plane(size_t(width) * rows, TChromaSample{int16_t(-32768 / d.lanes), 151});
    CheckRowOf(d, plane, width, 300, rows, 1, 0, 0, 1 << 20);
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
    {"colour_avx512", kSimdAVX512, RgbToYiqRow_avx512, YiqToRgbRow_avx512},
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

// Every level has a named set, and every kernel a set names has its row in the tables above, under
// its own level: a level added without them, or a row that would test another set's kernel, fails
// here.
TEST(Engine, EveryLevelHasANamedSetWhoseKernelsEachHaveATestRow) {
    auto listed = [](const auto& table, auto matches) {
        return std::any_of(std::begin(table), std::end(table), matches);
    };
    for (int32_t level = kSimdNone; level < kSimdLevels; ++level) {
        const TEngineKernels& set = KernelSet(TSimdLevel(level));
        ASSERT_NE(set.name, nullptr) << "level " << level;
        ASSERT_STRNE(set.name, "") << "level " << level;
        SCOPED_TRACE(set.name);
        EXPECT_TRUE(listed(kWindowKernels,
                           [&](const TWindowKernel& k) { return k.kernel == set.totals && k.level <= level; }));
        if (set.rows) {
            EXPECT_TRUE(
                listed(kRowDrivers, [&](const TRowDriver& d) { return d.driver == set.rows && d.level <= level; }));
        }
        // The C rows are the colour kernels' reference.
        if (set.rgbToYiqRow != RgbToYiqRow_c || set.yiqToRgbRow != YiqToRgbRow_c) {
            EXPECT_TRUE(listed(kColourKernels, [&](const TColourKernels& k) {
                return k.rgbToYiqRow == set.rgbToYiqRow && k.yiqToRgbRow == set.yiqToRgbRow && k.level <= level;
            }));
        }
    }
}

// The product's choice: the best set of the processor under the ceiling, and the plain C++ set in
// place of the MMX one where the MMX unit is not allowed.
TEST(Engine, EngineKernelsTakeTheBestSetUnderTheCeiling) {
    const TSimdLevel cpu = ProcessorSimdLevel();
    EXPECT_EQ(&EngineKernels(), &KernelSet(cpu));
    for (int32_t ceiling = kSimdNone; ceiling <= kSimdLevels; ++ceiling) {
        LimitEngineKernels(TSimdLevel(ceiling));
        const TSimdLevel level = TSimdLevel(std::min<int32_t>(ceiling, cpu));
        EXPECT_EQ(&EngineKernels(true), &KernelSet(level)) << "ceiling " << ceiling;
        EXPECT_EQ(&EngineKernels(false), &KernelSet(level == kSimdMMX ? kSimdNone : level)) << "ceiling " << ceiling;
    }
    LimitEngineKernels(kSimdLevels);
    EXPECT_EQ(&EngineKernels(), &KernelSet(cpu));
}

}  // namespace
