// The window kernels and row drivers written once over a vector width (engine/x86/vec.h). A file
// that includes this header defines CHROMELT_TARGET as the target attribute of its instruction set
// first, so every instantiation is compiled for that set alone; everything here has internal
// linkage.
//
// Both similarity tests are one range test per 16-bit lane, so one loop serves both: sum += v where
// the lane passed, and a tally per lane. With a vector compare (SSE2, AVX2) the test gives a fail
// mask (all ones: the component is not averaged in) and the tally adds it: each lane slot visited
// either passes or adds -1, so a count is the number of slots plus the tally. With a compare into a
// mask register (AVX-512, T::kTallyPasses) the mask steers both additions and the tally counts the
// passes themselves. Either is taken modulo 2^16, like every total of the lane arithmetic.
#pragma once

#ifndef CHROMELT_TARGET
#error "define CHROMELT_TARGET as the instruction set's target attribute before including this file"
#endif

#include <cstddef>
#include <type_traits>

#include "engine/average.h"
#include "engine/kernels.h"
#include "engine/similarity.h"
#include "engine/x86/range_test_template.h"
#include "engine/x86/vec.h"

namespace {

// One window sample into the totals of one vector: the sum of the lanes that pass, and the tally.
// With kExcept, the lanes set in `outside` fail whatever they hold.
template <class T, bool kExcept = false, class Test = RangeTest<T>>
CHROMELT_TARGET inline void AddTested(typename T::V& sum, typename T::V& tally, const Test& test,
                                      typename T::V v, typename T::Outside outside = typename T::Outside()) {
    if constexpr (Test::kDistances) {
        // The window loops add whole vectors through AddSample.
        T::AddDistancesExcept(sum, tally, v, test.high, test.span, outside);
    } else if constexpr (T::kTallyPasses) {
        if (kExcept) {
            T::AddPassingExcept(sum, tally, v, test.biasedLow, test.biasedWidth, outside);
        } else {
            T::AddPassing(sum, tally, v, test.biasedLow, test.biasedWidth);
        }
    } else {
        const typename T::V f = kExcept ? T::Or(test.Fails(v), outside) : test.Fails(v);
        sum = T::Add16(sum, T::AndNot(f, v));
        tally = T::Add16(tally, f);
    }
}

// A lane's count from its tally and the lane slots it visited.
template <class T>
CHROMELT_TARGET inline typename T::V Counts(typename T::V tally, typename T::V slots) {
    if constexpr (T::kTallyPasses) return tally;
    return T::Add16(slots, tally);
}

// The window sample at p into the totals of one vector.
template <class T, class Test>
CHROMELT_TARGET inline void AddSample(typename T::V& sum, typename T::V& tally, const Test& test,
                                      const TChromaSample* p) {
    if constexpr (Test::kDistances) {
        T::AddDistancesAt(sum, tally, p, test.high, test.span);
    } else {
        typename T::V v = T::Load(p);
        // Keeps the sample in its register: left alone, GCC loads it from memory a second time for
        // the masking, and the loads, half of them split across cache lines, become what limits the
        // loop.
        __asm__("" : "+x"(v));
        AddTested<T>(sum, tally, test, v);
    }
}

// The totals of one window (at least one row and one column) under one test, one centre for all lanes.
template <class T, class Test>
CHROMELT_TARGET TWindowSums WindowTotals(const Test& test, const TChromaSample* first, int32_t rows, int32_t columns,
                                         int32_t stride) {
    typedef typename T::V V;
    const int32_t full = columns / T::kSamples, tail = columns % T::kSamples;
    const typename T::Outside outside = T::OutsideOf(0, tail);
    V sum = T::Zero(), tally = T::Zero();
    const unsigned char* row = reinterpret_cast<const unsigned char*>(first);
    for (int32_t y = 0; y < rows; ++y, row += stride) {
        const TChromaSample* s = reinterpret_cast<const TChromaSample*>(row);
        for (int32_t x = 0; x < full; ++x, s += T::kSamples) AddSample<T>(sum, tally, test, s);
        if (tail) AddTested<T, true>(sum, tally, test, T::LoadFirst(s, tail), outside);
    }
    const uint32_t slots = T::kTallyPasses ? 0 : uint32_t(rows) * uint32_t(full + (tail != 0)) * T::kSamples;
    const uint32_t totals = T::SumSamples(sum), tallied = T::SumSamples(tally);
    return {Wrap16(totals), Wrap16(totals >> 16), Wrap16(slots + tallied), Wrap16(slots + (tallied >> 16))};
}

// The engine's per-pixel kernel: one window, one centre for all lanes.
template <class T>
CHROMELT_TARGET TWindowSums WindowTotalsT(const TChromaSample* first, int32_t rows, int32_t columns, int32_t stride,
                                          int32_t m, TChromaSample centre) {
    if (m < 0) return TWindowSums{0, 0, 0, 0};  // nothing passes
    const RangeTest<T> test = RangeTest<T>::Make(T::Splat32(SampleBits(centre)), m);
    return WindowTotals<T>(test, first, rows, columns, stride);
}

// The totals of one vector of pixels in 32-bit lanes, one vector per component: a band's 16-bit
// totals are sign-extended (sums) or read unsigned (counts, at most kMaxBandSamples) and added.
template <class T>
struct Totals32 {
    typedef typename T::V V;
    V sumI, sumQ, countI, countQ;

    CHROMELT_TARGET static Totals32 Zero() { return {T::Zero(), T::Zero(), T::Zero(), T::Zero()}; }
    // One band: the lane sums, the tallies and the slots each lane visited.
    CHROMELT_TARGET void Add(V sum, V tally, V slots) {
        const V counts = Counts<T>(tally, slots);
        sumI = T::Add32(sumI, T::template ShiftRightArith32<16>(T::template ShiftLeft32<16>(sum)));
        sumQ = T::Add32(sumQ, T::template ShiftRightArith32<16>(sum));
        countI = T::Add32(countI, T::And(counts, T::Splat32(0xffff)));
        countQ = T::Add32(countQ, T::template ShiftRight32<16>(counts));
    }
};

// How a row's windows are totalled. One band: every window of at most kMaxBandSamples samples, in
// 16-bit lanes, averaged in single precision. Banded: windows of more samples, in the per-pixel
// path's bands, widened to 32-bit lanes between bands, averaged in double precision; no lane's
// window has more than 65535 samples, so no 32-bit total can overflow (at most 65535 band totals
// of at most 2^15 in size, the numerator at most 2^31 - 1). Huge: larger windows, whose sums are
// moved into 64-bit totals every kFlushBands bands and averaged lane by lane.
enum TBanding { kOneBand, kBanded, kHuge };
constexpr int32_t kFlushBands = 65535;

// The bands of a row's windows, laid out on the whole window of 2r + 1 columns (engine/smooth.cpp
// does the same per pixel): whole rows while they fit a band, else pieces of kMaxBandSamples
// columns counted from each window's first column; a window cut at the row's ends keeps the bands
// of the whole window, cut.
struct TBands {
    int32_t rows;     // window rows per band
    int32_t columns;  // window columns per band
};

inline TBands BandsOf(const TSmoothRow& row) {
    const int64_t whole = 2 * int64_t(row.radius) + 1;
    if (whole <= kMaxBandSamples) return {kMaxBandSamples / int32_t(whole), int32_t(whole)};
    return {1, kMaxBandSamples};
}

// The window rows' samples of one column c of lane 0 whose vector reaches past the row's ends:
// the lanes outside the row (columns below 0 or from width on) are not read and fail. The row is at
// least one vector wide, so they lie at one end only, and they are the same in every row.
template <class T, class Test>
CHROMELT_TARGET inline void AddCutColumn(typename T::V& sum, typename T::V& tally, const Test& test,
                                         const unsigned char* line, std::ptrdiff_t stride, int32_t rows, int32_t c,
                                         int32_t width) {
    constexpr int32_t K = T::kSamples;
    const int32_t from = c < 0 ? -c : 0, to = width - c < K ? width - c : K;
    const typename T::Outside outside = T::OutsideOf(from, to);
    for (int32_t y = 0; y < rows; ++y, line += stride) {
        const TChromaSample* s = reinterpret_cast<const TChromaSample*>(line);
        AddTested<T, true>(sum, tally, test, T::LoadLanes(s + (c + from), from, to), outside);
    }
}

// One band of the windows of one or two vectors of pixels: `rows` window rows from row y0, the
// columns c0 .. c1 of lane 0 (the second vector's lane 0 is K columns further). With kEdge, some
// columns' lanes fall outside the row and are masked, column by column; else every lane of every
// column lies in the row.
template <class T, class Test, bool kTwo, bool kEdge>
CHROMELT_TARGET inline void BandTotals(const Test& first, const Test& second, const TSmoothRow& row, int32_t y0,
                                       int32_t rows, int32_t c0, int32_t c1, typename T::V& sumA,
                                       typename T::V& tallyA, typename T::V& sumB, typename T::V& tallyB) {
    constexpr int32_t K = T::kSamples;
    const unsigned char* top = reinterpret_cast<const unsigned char*>(row.windowTop) + std::ptrdiff_t(y0) * row.stride;
    // The columns whose vectors lie whole in the row.
    const int32_t whole0 = kEdge && c0 < 0 ? 0 : c0;
    const int32_t whole1 = kEdge && c1 > row.width - K ? row.width - K : c1;
    if (kEdge) {
        // A band's piece of columns may lie wholly beyond either end.
        for (int32_t c = c0; c < whole0 && c <= c1; ++c)
            AddCutColumn<T>(sumA, tallyA, first, top, row.stride, rows, c, row.width);
        for (int32_t c = whole1 < c0 ? c0 : whole1 + 1; c <= c1; ++c)
            AddCutColumn<T>(sumA, tallyA, first, top, row.stride, rows, c, row.width);
    }
    const unsigned char* line = top;
    for (int32_t y = 0; y < rows; ++y, line += row.stride) {
        const TChromaSample* s = reinterpret_cast<const TChromaSample*>(line);
        for (int32_t c = whole0; c <= whole1; ++c) {
            AddSample<T>(sumA, tallyA, first, s + c);
            if (kTwo) AddSample<T>(sumB, tallyB, second, s + c + K);
        }
    }
}

// The samples of the window of the pixel in column p: its rows by its columns cut at the row's ends.
inline int64_t WindowSamples(const TSmoothRow& row, int32_t p) {
    const int64_t left = p - int64_t(row.radius) > 0 ? p - int64_t(row.radius) : 0;
    const int64_t right = p + int64_t(row.radius) < row.width ? p + int64_t(row.radius) : row.width - 1;
    return int64_t(row.rows) * (right - left + 1);
}

// RoundedAverage (engine/average.h) of each lane's totals as one sample, or the pixel's own
// component where its count is 0. One band's numerators are below 2^16 in size and go through
// single precision; several bands' (below 2^31) through double precision. `single` marks the lanes
// whose own window fits one band although the row's windows are banded (a window cut at the row's
// ends): the per-pixel path totals those in one call, whose sum wraps at 16 bits, and the low 16
// bits of the bands' total are that sum. No lane divides by 0.
template <class T, bool kSingle>
CHROMELT_TARGET inline typename T::V Averages(Totals32<T> t, typename T::V own, typename T::V single) {
    typedef typename T::V V;
    if (!kSingle) {
        const V wrappedI = T::template ShiftRightArith32<16>(T::template ShiftLeft32<16>(t.sumI));
        const V wrappedQ = T::template ShiftRightArith32<16>(T::template ShiftLeft32<16>(t.sumQ));
        t.sumI = T::Or(T::And(single, wrappedI), T::AndNot(single, t.sumI));
        t.sumQ = T::Or(T::And(single, wrappedQ), T::AndNot(single, t.sumQ));
    }
    const V noneI = T::Equal32(t.countI, T::Zero()), noneQ = T::Equal32(t.countQ, T::Zero());
    const V nI = T::Add32(t.sumI, T::template ShiftRight32<1>(t.countI));
    const V nQ = T::Add32(t.sumQ, T::template ShiftRight32<1>(t.countQ));
    const V cI = T::Sub32(t.countI, noneI), cQ = T::Sub32(t.countQ, noneQ);  // 0 becomes 1
    const V qI = kSingle ? T::QuotientsFloat(nI, cI) : T::QuotientsDouble(nI, cI);
    const V qQ = kSingle ? T::QuotientsFloat(nQ, cQ) : T::QuotientsDouble(nQ, cQ);
    const V low = T::Splat32(0xffff);
    const V both = T::Or(T::And(qI, low), T::template ShiftLeft32<16>(qQ));
    const V keep = T::Or(T::And(noneI, low), T::AndNot(low, noneQ));
    return T::Or(T::And(keep, own), T::AndNot(keep, both));
}

// Writes lanes from `from` on of the vector of pixels at column j.
template <class T>
CHROMELT_TARGET inline void StoreLanes(const TSmoothRow& row, int32_t j, int32_t from, typename T::V averages) {
    constexpr int32_t K = T::kSamples;
    if (from == 0) {
        T::Store(row.out + j, averages);
    } else {
        TChromaSample lanes[K];
        T::Store(lanes, averages);
        std::memcpy(row.out + j + from, lanes + from, sizeof(TChromaSample) * size_t(K - from));
    }
}

// The lanes of pixels j .. j + K - 1 whose windows fit one band.
template <class T>
CHROMELT_TARGET inline typename T::V SingleBandLanes(const TSmoothRow& row, int32_t j) {
    int32_t single[T::kSamples];
    for (int32_t k = 0; k < T::kSamples; ++k) single[k] = WindowSamples(row, j + k) <= kMaxBandSamples ? -1 : 0;
    return T::Load(single);
}

// The sums of a huge window's lanes, in 64 bits.
template <class T>
struct Sums64 {
    int64_t sumI[T::kSamples] = {}, sumQ[T::kSamples] = {};

    // Moves the 32-bit sums into these.
    CHROMELT_TARGET void Take(Totals32<T>& t) {
        int32_t i[T::kSamples], q[T::kSamples];
        T::Store(i, t.sumI);
        T::Store(q, t.sumQ);
        for (int32_t k = 0; k < T::kSamples; ++k) sumI[k] += i[k], sumQ[k] += q[k];
        t.sumI = t.sumQ = T::Zero();
    }
};

// A huge window's averages, lane by lane, as the per-pixel path forms them.
template <class T>
CHROMELT_TARGET void StoreHugeAverages(const TSmoothRow& row, int32_t j, int32_t from, Totals32<T>& t,
                                       Sums64<T>& huge) {
    constexpr int32_t K = T::kSamples;
    huge.Take(t);
    int32_t countI[K], countQ[K];
    T::Store(countI, t.countI);
    T::Store(countQ, t.countQ);
    for (int32_t k = from; k < K; ++k) {
        const TChromaSample own = row.centre[j + k];
        int64_t sumI = huge.sumI[k], sumQ = huge.sumQ[k];
        if (WindowSamples(row, j + k) <= kMaxBandSamples) sumI = int16_t(uint16_t(sumI)), sumQ = int16_t(uint16_t(sumQ));
        row.out[j + k] = TChromaSample{RoundedAverageWide(sumI, countI[k], own.i), RoundedAverageWide(sumQ, countQ[k], own.q)};
    }
}

// One vector of output pixels from column j on (or two, the second K columns further), one vector
// lane per pixel: lane k belongs to the pixel in column j + k, whose window sample at (y, x) lies k
// samples after the one of the pixel in column j. Writes the pixels from lane `from` on. kEdge:
// some lanes' windows are cut at the row's ends (then one vector, never two).
template <class T, class Test, bool kTwo, bool kEdge, TBanding kBanding>
CHROMELT_TARGET void SmoothGroups(const TSmoothRow& row, const TBands& bands, int32_t j, int32_t from) {
    typedef typename T::V V;
    constexpr int32_t K = T::kSamples;
    const Test first = Test::Make(T::Load(row.centre + j), row.bound);
    const Test second = Test::Make(T::Load(row.centre + j + (kTwo ? K : 0)), row.bound);
    // The columns of lane 0 that some lane's window holds.
    const int64_t origin = int64_t(j) - row.radius;
    const int32_t c0 = kEdge ? int32_t(origin > 1 - K ? origin : 1 - K) : int32_t(origin);
    const int64_t end = int64_t(j) + row.radius;
    const int32_t c1 = kEdge ? int32_t(end < row.width - 1 ? end : row.width - 1) : int32_t(end);
    Totals32<T> a = Totals32<T>::Zero(), b = Totals32<T>::Zero();
    if (kBanding == kOneBand) {
        // The 32-bit totals are formed only after the loop, which keeps its registers.
        V sumA = T::Zero(), tallyA = T::Zero(), sumB = T::Zero(), tallyB = T::Zero();
        BandTotals<T, Test, kTwo, kEdge>(first, second, row, 0, row.rows, c0, c1, sumA, tallyA, sumB, tallyB);
        first.Restore(sumA, tallyA);
        if (kTwo) second.Restore(sumB, tallyB);
        if constexpr (T::kBandAverages) {
            // The tallies count the passes (T::kTallyPasses).
            static_assert(T::kTallyPasses);
            StoreLanes<T>(row, j, from, T::BandAverages(sumA, tallyA, T::Load(row.centre + j)));
            if (kTwo) StoreLanes<T>(row, j + K, 0, T::BandAverages(sumB, tallyB, T::Load(row.centre + j + K)));
            return;
        }
        const V slots = T::Splat16(static_cast<int16_t>(row.rows * (c1 - c0 + 1)));
        a.Add(sumA, tallyA, slots);
        if (kTwo) b.Add(sumB, tallyB, slots);
        StoreLanes<T>(row, j, from, Averages<T, true>(a, T::Load(row.centre + j), T::Zero()));
        if (kTwo) StoreLanes<T>(row, j + K, 0, Averages<T, true>(b, T::Load(row.centre + j + K), T::Zero()));
        return;
    }
    // Only huge windows keep 64-bit sums.
    struct TNoSums {
        CHROMELT_TARGET void Take(Totals32<T>&) {}
    };
    std::conditional_t<kBanding == kHuge, Sums64<T>, TNoSums> hugeA, hugeB;
    int32_t unflushed = 0;
    // The first band piece that holds column c0.
    // c0 - origin is at most the radius, below 2^30: a 32-bit division.
    const int64_t firstPiece = origin + int32_t(c0 - origin) / bands.columns * int64_t(bands.columns);
    for (int32_t y0 = 0; y0 < row.rows; y0 += bands.rows) {
        const int32_t rows = bands.rows < row.rows - y0 ? bands.rows : row.rows - y0;
        for (int64_t piece = firstPiece; piece <= c1; piece += bands.columns) {
            const int32_t p0 = int32_t(piece > c0 ? piece : c0);
            const int32_t p1 = int32_t(piece + bands.columns - 1 < c1 ? piece + bands.columns - 1 : c1);
            V sumA = T::Zero(), tallyA = T::Zero(), sumB = T::Zero(), tallyB = T::Zero();
            BandTotals<T, Test, kTwo, kEdge>(first, second, row, y0, rows, p0, p1, sumA, tallyA, sumB, tallyB);
            first.Restore(sumA, tallyA);
            if (kTwo) second.Restore(sumB, tallyB);
            const V slots = T::Splat16(static_cast<int16_t>(rows * (p1 - p0 + 1)));
            a.Add(sumA, tallyA, slots);
            if (kTwo) b.Add(sumB, tallyB, slots);
            if (kBanding == kHuge && ++unflushed == kFlushBands) {
                hugeA.Take(a);
                if (kTwo) hugeB.Take(b);
                unflushed = 0;
            }
        }
    }
    if constexpr (kBanding == kHuge) {
        StoreHugeAverages<T>(row, j, from, a, hugeA);
        if (kTwo) StoreHugeAverages<T>(row, j + K, 0, b, hugeB);
    } else {
        const V single = kEdge ? SingleBandLanes<T>(row, j) : T::Zero();
        StoreLanes<T>(row, j, from, Averages<T, false>(a, T::Load(row.centre + j), single));
        if (kTwo) StoreLanes<T>(row, j + K, 0, Averages<T, false>(b, T::Load(row.centre + j + K), T::Zero()));
    }
}

// Four vectors of pixels from column j on (T::kQuads), every lane's window whole within the row and
// in one band, under the test with one width for every lane: SmoothGroups's one band, four vectors
// at a time. A 16-bit addition takes two cycles on AMD Zen 5 (a chain of them, against one for a
// scalar addition), so a pair's loop, one addition into each of its four totals a column, waits
// for them; with eight totals the loop has twice the work for each wait and runs a column of four
// vectors in 0.68-0.73 of the time of two columns of a pair, the frame at diameter 11 in 0.93-0.98
// of the time (the medians of 100-150 rounds' ratios, side by side).
template <class T, class Test>
CHROMELT_TARGET void SmoothQuad(const TSmoothRow& row, int32_t j) {
    typedef typename T::V V;
    constexpr int32_t K = T::kSamples, kVectors = 4;
    Test test[kVectors];
    V sum[kVectors], tally[kVectors];
#pragma GCC unroll 4
    for (int32_t k = 0; k < kVectors; ++k) {
        test[k] = Test::Make(T::Load(row.centre + j + k * K), row.bound);
        sum[k] = tally[k] = T::Zero();
    }
    const unsigned char* line = reinterpret_cast<const unsigned char*>(row.windowTop);
    for (int32_t y = 0; y < row.rows; ++y, line += row.stride) {
        const TChromaSample* s = reinterpret_cast<const TChromaSample*>(line);
        for (int32_t c = j - row.radius; c <= j + row.radius; ++c) {
#pragma GCC unroll 4
            for (int32_t k = 0; k < kVectors; ++k) AddSample<T>(sum[k], tally[k], test[k], s + c + k * K);
        }
    }
#pragma GCC unroll 4
    for (int32_t k = 0; k < kVectors; ++k) {
        test[k].Restore(sum[k], tally[k]);
        T::Store(row.out + j + k * K, T::BandAverages(sum[k], tally[k], T::Load(row.centre + j + k * K)));
    }
}

// Vectors from column 0 on, two at a time where both lie whole inside the windows' reach; the last
// vector of a row may overlap the one before it and writes only the pixels not yet written.
template <class T, class Test, TBanding kBanding>
CHROMELT_TARGET void SmoothWholeRow(const TSmoothRow& row) {
    constexpr int32_t K = T::kSamples;
    const TBands bands = BandsOf(row);
    // A vector at column j whose every lane's window lies whole within the row.
    auto inside = [&row](int32_t j) {
        return j - int64_t(row.radius) >= 0 && int64_t(j) + K - 1 + row.radius <= row.width - 1;
    };
    for (int32_t j = 0; j < row.width;) {
        const int32_t at = j + K <= row.width ? j : row.width - K;
        if constexpr (T::kQuads && kBanding == kOneBand && Test::kDistances) {
            if (at == j && j + 4 * K <= row.width && inside(j) && inside(j + 3 * K)) {
                SmoothQuad<T, Test>(row, j);
                j += 4 * K;
                continue;
            }
        }
        if (T::kPairs && at == j && j + 2 * K <= row.width && inside(j) && inside(j + K)) {
            SmoothGroups<T, Test, true, false, kBanding>(row, bands, j, 0);
            j += 2 * K;
        } else {
            if (inside(at)) {
                SmoothGroups<T, Test, false, false, kBanding>(row, bands, at, j - at);
            } else {
                SmoothGroups<T, Test, false, true, kBanding>(row, bands, at, j - at);
            }
            j = at + K;
        }
    }
}

// The row under the test with one width for every lane, where the set has it and no centre's
// bounds saturate.
template <class T, TBanding kBanding>
CHROMELT_TARGET void SmoothRowUnder(const TSmoothRow& row) {
    if constexpr (T::kDistanceTest) {
        if (CentresLeaveRoom<T>(row.centre, row.width, row.bound)) {
            SmoothWholeRow<T, UniformRangeTest<T>, kBanding>(row);
            return;
        }
    }
    SmoothWholeRow<T, RangeTest<T>, kBanding>(row);
}

template <class T>
CHROMELT_TARGET int32_t SmoothRowT(const TSmoothRow& row) {
    if (row.rows < 1 || row.radius < 0 || row.width < T::kSamples) return 0;
    if (row.bound < 0) {
        // Nothing passes: every pixel keeps its own sample, whatever its window.
        std::memcpy(row.out, row.centre, size_t(row.width) * sizeof(TChromaSample));
        return 1;
    }
    const int64_t columns = 2 * int64_t(row.radius) + 1;
    const int64_t reach = columns < row.width ? columns : row.width;  // the most columns a window holds
    if (row.rows * columns <= kMaxBandSamples) {
        SmoothRowUnder<T, kOneBand>(row);
    } else if (row.rows * reach <= 65535) {
        SmoothRowUnder<T, kBanded>(row);
    } else {
        SmoothRowUnder<T, kHuge>(row);
    }
    return 1;
}

}  // namespace
