// The window accumulators: the exact tests of both (below the limit, at most the limit), the 16-bit
// lane model, and the MMX kernel held to the lane model bit for bit.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/accumulate.h"
#include "engine/smooth_frame.h"
#include "engine/x86/kernels.h"
#include "tests/support/engine_records.h"
#include "tests/support/random.h"

namespace {

struct TKernel {
    const char* name;
    TAccumulateProc proc;
};
const TKernel kLaneKernels[] = {{"lane model", AccumulateLaneModel}, {"MMX", AccumulateMMX}};

// Totals of one call over a single row, taking the MMX state back for the x87 afterwards.
TWindowSums Total(TAccumulateProc proc, const std::vector<TChromaSample>& row, int32_t limitSq, TChromaSample centre,
                TWindowSums start = {0, 0, 0, 0}) {
    TWindowSums sums = start;
    proc(&sums, row.data(), 1, static_cast<int32_t>(row.size()), 0, limitSq, centre);
    EmptyMMXState();
    return sums;
}

struct TWorkedExample {
    int16_t centre, sample;
    int32_t limitSq;
    bool plainCounts, laneCounts;
};

TEST(Engine, AccumulatorsWorkedExamples) {
    // A difference d passes the plain test when d * d < limitSq and the lane test when d * d <= limitSq,
    // both on the exact square: 182 to 303 apart, the most different colours count under neither.
    const TWorkedExample examples[] = {
        {10, 10, 0, false, true},        {10, 11, 1, false, true},        {100, 80, 1496, true, true},
        {100, -100, 1496, false, false}, {128, -128, 1496, false, false}, {131, -128, 1496, false, false},
        {131, -128, 3333, false, false}, {151, -152, 3333, false, false}, {0, 38, 1496, true, true},
        {0, -39, 1496, false, false},    {0, 56, 3136, false, true},      {0, 57, 3333, true, true},
        // Limits beyond the dialog's range, from a script line (32865 and 926296 are thresholds 940
        // and 5000): a sample equal to the centre counts, and so does every sample within the root.
        {10, 10, 32767, true, true},     {10, 10, 32768, true, true},     {10, 10, 65535, true, true},
        {0, 181, 32865, true, true},     {0, -182, 32865, false, false},  {0, 962, 926296, true, true},
        {0, -963, 926296, false, false}, {-32768, 32767, INT32_MAX, false, false},
        {0, 32767, INT32_MAX, true, true}, {0, -32768, 1073741824, false, true},
        {10, 10, -1, false, false},      {10, 10, INT32_MIN, false, false},
    };
    for (const TWorkedExample& e : examples) {
        SCOPED_TRACE(testing::Message() << "centre " << e.centre << " sample " << e.sample << " limitSq " << e.limitSq);
        // The same values in I and Q: each component is tested on its own, the same way.
        const std::vector<TChromaSample> one{{e.sample, e.sample}};
        const TChromaSample centre{e.centre, e.centre};
        const TWindowSums plain = Total(AccumulatePlain, one, e.limitSq, centre);
        EXPECT_EQ(plain.countI, e.plainCounts ? 1 : 0);
        EXPECT_EQ(plain.countQ, e.plainCounts ? 1 : 0);
        EXPECT_EQ(plain.sumI, e.plainCounts ? e.sample : 0);
        for (const TKernel& k : kLaneKernels) {
            const TWindowSums lane = Total(k.proc, one, e.limitSq, centre);
            EXPECT_EQ(lane.countI, e.laneCounts ? 1 : 0) << k.name;
            EXPECT_EQ(lane.countQ, e.laneCounts ? 1 : 0) << k.name;
            EXPECT_EQ(lane.sumQ, e.laneCounts ? e.sample : 0) << k.name;
        }
    }
}

TEST(Engine, AccumulatorsDecideIAndQSeparately) {
    // One sample passes in I alone (I 20 from the centre, Q 40), the other in Q alone.
    const std::vector<TChromaSample> window{{120, 60}, {60, 80}};
    for (TAccumulateProc proc : {AccumulatePlain, AccumulateLaneModel, AccumulateMMX}) {
        const TWindowSums s = Total(proc, window, 1496, TChromaSample{100, 100});
        EXPECT_EQ(s.sumI, 120);
        EXPECT_EQ(s.countI, 1);
        EXPECT_EQ(s.sumQ, 80);
        EXPECT_EQ(s.countQ, 1);
    }
}

TEST(Engine, PlainAccumulatorAddsToTheRecordAndSkipsEmptyWindows) {
    const std::vector<TChromaSample> window{{5, 6}, {7, 8}};
    const TWindowSums start{100, -200, 3, 4};
    const TWindowSums added = Total(AccumulatePlain, window, 1496, TChromaSample{5, 6}, start);
    EXPECT_EQ(added.sumI, 112);
    EXPECT_EQ(added.sumQ, -186);
    EXPECT_EQ(added.countI, 5);
    EXPECT_EQ(added.countQ, 6);

    const int32_t empty[][2] = {{0, 2}, {-1, 2}, {1, 0}, {2, -3}, {0, 0}, {INT32_MIN, INT32_MIN}};
    for (const auto& size : empty) {
        TWindowSums s = start;
        AccumulatePlain(&s, window.data(), size[0], size[1], 8, 1496, TChromaSample{5, 6});
        EXPECT_EQ(s, start) << size[0] << " rows, " << size[1] << " columns";
    }
}

TEST(Engine, LaneAccumulatorsReplaceTheRecord) {
    const std::vector<TChromaSample> window{{5, 6}, {7, 8}};
    for (const TKernel& k : kLaneKernels) {
        const TWindowSums s = Total(k.proc, window, 1496, TChromaSample{5, 6}, TWindowSums{100, -200, 3, 4});
        EXPECT_EQ(s.sumI, 12) << k.name;
        EXPECT_EQ(s.sumQ, 14) << k.name;
        EXPECT_EQ(s.countI, 2) << k.name;
        EXPECT_EQ(s.countQ, 2) << k.name;
    }
}

TEST(Engine, AccumulatorTotalsOfManyMinimalSamples) {
    // I = -152 and Q = -134 are the most negative values the colour conversion yields.
    for (int32_t rows : {11, 12}) {
        const int32_t columns = rows == 11 ? 11 : 18;  // 121 and 216 samples
        const std::vector<TChromaSample> plane(static_cast<size_t>(rows * columns), TChromaSample{-152, -134});
        for (TAccumulateProc proc : {AccumulatePlain, AccumulateLaneModel, AccumulateMMX}) {
            TWindowSums s{1, 1, 1, 1};
            if (proc == AccumulatePlain) s = TWindowSums{0, 0, 0, 0};
            proc(&s, plane.data(), rows, columns, columns * 4, 1, TChromaSample{-152, -134});
            EmptyMMXState();
            EXPECT_EQ(s.countI, rows * columns);
            EXPECT_EQ(s.countQ, rows * columns);
            EXPECT_EQ(s.sumI, rows == 11 ? -18392 : 32704);    // 216 samples wrap
            EXPECT_EQ(s.sumQ, rows == 11 ? -16214 : -28944);   // -134 * 216 still fits
        }
    }
}

TEST(Engine, LimitZeroCountsNothingPlainAndOnlyTheCentreInLanes) {
    // Differences 0, 1, 181, 182, 256, 257 from the centre 0.
    const std::vector<TChromaSample> window{{0, 0}, {1, -1}, {181, -181}, {182, -182}, {256, -256}, {257, -257}};
    const TWindowSums plain = Total(AccumulatePlain, window, 0, TChromaSample{0, 0});
    EXPECT_EQ(plain.countI, 0);
    EXPECT_EQ(plain.countQ, 0);
    for (const TKernel& k : kLaneKernels) {
        const TWindowSums s = Total(k.proc, window, 0, TChromaSample{0, 0});
        EXPECT_EQ(s.countI, 1) << k.name;
        EXPECT_EQ(s.sumI, 0) << k.name;
        EXPECT_EQ(s.countQ, 1) << k.name;
        EXPECT_EQ(s.sumQ, 0) << k.name;
    }
}

// Pass 1 gives samples at most 303 apart. At every threshold the dialog allows, a sample 182 to 303
// away from the centre (whose square in a 16-bit lane would wrap to a small or negative number)
// counts under neither test, while the centre itself counts under the lane test.
TEST(Engine, DistantSamplesNeverCountAtDialogThresholds) {
    std::vector<TChromaSample> window;
    for (int32_t d = 182; d <= 303; ++d)
        window.push_back(TChromaSample{int16_t(151 - d), int16_t(133 - (182 + (d - 182) % 86))});
    window.push_back(TChromaSample{151, 133});
    for (int32_t threshold = 0; threshold <= 300; ++threshold) {
        const TSmoothParams fd = SmoothParamsFor(11, threshold, false, kSquareBelowLimit);
        const TWindowSums plain = Total(AccumulatePlain, window, fd.limitSq, TChromaSample{151, 133});
        const TWindowSums centreOnly{151, 133, 1, 1};
        const TWindowSums none{0, 0, 0, 0};
        EXPECT_EQ(plain, threshold >= 4 ? centreOnly : none) << threshold;
        for (const TKernel& k : kLaneKernels) {
            const TWindowSums s = Total(k.proc, window, fd.limitSq, TChromaSample{151, 133});
            EXPECT_EQ(s, centreOnly) << k.name << ", threshold " << threshold;
        }
    }
}

// Random windows over the whole 16-bit range and over the colour conversion's range, with every
// class of limit: the MMX kernel must give the lane model's bits. Each window sits in a buffer of
// exactly its size, so a read outside it shows under AddressSanitizer.
TEST(Engine, MMXKernelMatchesLaneModelOnRandomWindows) {
    const int32_t limits[] = {0,          1,         4,          225,        1496,       3136,      3333,
                              32761,      32767,     32768,      32769,      65535,      65536,     65537,
                              0x12345678, -1,        -32768,     -32769,     -1496,      INT32_MIN, INT32_MAX,
                              0x7FFF0000, 0x0000FFFF, 0x00018000};
    TRandom random(20240611);
    auto full = [&]() { return random.Between(-32768, 32767); };
    auto chroma = [&]() { return random.Between(-152, 151); };
    auto size = [&]() { return random.Between(1, 13); };
    auto pad = [&]() { return random.Between(0, 3); };
    for (int round = 0; round < 400; ++round) {
        const bool wide = round % 2 == 0;
        const int32_t rows = size(), columns = size() + (round % 7 == 0 ? 40 : 0);
        const int32_t rowSamples = columns + pad();
        const bool upward = round % 5 == 0;  // the first row last in memory, a negative stride
        std::vector<TChromaSample> buffer(static_cast<size_t>((rows - 1) * rowSamples + columns));
        for (TChromaSample& s : buffer) {
            s.i = static_cast<int16_t>(wide ? full() : chroma());
            s.q = static_cast<int16_t>(wide ? full() : chroma());
        }
        const TChromaSample* first = upward ? &buffer[static_cast<size_t>((rows - 1) * rowSamples)] : buffer.data();
        const int32_t stride = (upward ? -4 : 4) * rowSamples;
        // The centre is sometimes one of the window's samples, so that differences of 0 occur.
        const TChromaSample centre = round % 3 == 0 ? buffer[buffer.size() / 2]
                                                    : TChromaSample{static_cast<int16_t>(full()),
                                                                    static_cast<int16_t>(chroma())};
        for (int32_t limitSq : limits) {
            const int32_t limit = limitSq == 0x12345678 ? static_cast<int32_t>(random.Next()) : limitSq;
            TWindowSums model{7, 7, 7, 7}, mmx{-9, -9, -9, -9};
            AccumulateLaneModel(&model, first, rows, columns, stride, limit, centre);
            AccumulateMMX(&mmx, first, rows, columns, stride, limit, centre);
            EmptyMMXState();
            ASSERT_EQ(mmx, model) << "round " << round << ", " << rows << " by " << columns << ", stride " << stride
                                  << ", limitSq " << limit;
        }
    }
}

}  // namespace
