// The window kernels written once over a vector width (engine/simd_vec.h). A file that includes
// this header defines CHROMELT_TARGET as the target attribute of its instruction set first, so every
// instantiation is compiled for that set alone; everything here has internal linkage.
//
// Both similarity tests are written as a fail mask per 16-bit lane (all ones: the component is not
// averaged in), so one loop serves both: sum += v where the lane passed, fails += the mask. Each lane
// slot visited either passes or adds -1 to fails, so a count is the number of slots plus the fails'
// total, modulo 2^16 like every total of the lane arithmetic.
#pragma once

#ifndef CHROMELT_TARGET
#error "define CHROMELT_TARGET as the instruction set's target attribute before including this file"
#endif

#include <cstddef>

#include "engine/simd_kernels.h"
#include "engine/simd_vec.h"
#include "engine/similarity.h"

namespace {

inline uint32_t SampleBits(TChromaSample s) { return uint32_t(uint16_t(s.i)) | uint32_t(uint16_t(s.q)) << 16; }

// The similarity test of both accumulators as bounds (engine/similarity.h): a component passes when
// it lies in centre - m .. centre + m. The bounds saturate at the 16-bit range, which no sample
// leaves, so the test is exact for every 16-bit sample; m above 32767 is added in two saturating
// steps, which saturate as one would. With low <= high, v lies in low .. high exactly when v - low,
// wrapped to 16 bits and read unsigned, is at most high - low; a signed comparison reads both with
// 2^15 added, which wrapped is low taken 2^15 lower.
template <class T>
struct RangeTest {
    typedef typename T::V V;
    V biasedLow, biasedWidth;

    // m: 0 .. 65535
    CHROMELT_TARGET static RangeTest Make(V centre, int32_t m) {
        const V first = T::Splat16(static_cast<int16_t>(m < 32767 ? m : 32767));
        const V rest = T::Splat16(static_cast<int16_t>(m < 32767 ? 0 : m - 32767));
        const V low = T::SubSat16(T::SubSat16(centre, first), rest);
        const V high = T::AddSat16(T::AddSat16(centre, first), rest);
        const V bias = T::Splat16(-32768);
        return {T::Sub16(low, bias), T::Sub16(T::Sub16(high, low), bias)};
    }
    CHROMELT_TARGET V Fails(V v) const { return T::Greater16(T::Sub16(v, biasedLow), biasedWidth); }
};

// One window sample into the totals of one vector: the sum of the lanes that pass, and the fail masks.
template <class T, class Test>
CHROMELT_TARGET inline void AddSample(typename T::V& sum, typename T::V& fails, const Test& test, typename T::V v) {
    // Keeps the sample in its register: left alone, GCC loads it from memory a second time for the
    // masking, and the loads, half of them split across cache lines, become what limits the loop.
    __asm__("" : "+x"(v));
    const typename T::V f = test.Fails(v);
    sum = T::Add16(sum, T::AndNot(f, v));
    fails = T::Add16(fails, f);
}

// The totals of one window (at least one row and one column) under one test, one centre for all lanes.
template <class T, class Test>
CHROMELT_TARGET TWindowSums WindowTotals(const Test& test, const TChromaSample* first, int32_t rows, int32_t columns,
                                         int32_t stride) {
    typedef typename T::V V;
    const int32_t full = columns / T::kSamples, tail = columns % T::kSamples;
    const V outside = T::SamplesFrom(tail);
    V sum = T::Zero(), fails = T::Zero();
    const unsigned char* row = reinterpret_cast<const unsigned char*>(first);
    for (int32_t y = 0; y < rows; ++y, row += stride) {
        const TChromaSample* s = reinterpret_cast<const TChromaSample*>(row);
        for (int32_t x = 0; x < full; ++x, s += T::kSamples) AddSample<T>(sum, fails, test, T::Load(s));
        if (tail) {
            const V v = T::LoadFirst(s, tail);
            const V f = T::Or(test.Fails(v), outside);
            sum = T::Add16(sum, T::AndNot(f, v));
            fails = T::Add16(fails, f);
        }
    }
    const uint32_t slots = uint32_t(rows) * uint32_t(full + (tail != 0)) * T::kSamples;
    const uint32_t totals = T::SumSamples(sum), failed = T::SumSamples(fails);
    return {Wrap16(totals), Wrap16(totals >> 16), Wrap16(slots + failed), Wrap16(slots + (failed >> 16))};
}

template <class T>
CHROMELT_TARGET void AccumulateLaneT(TWindowSums* sums, const TChromaSample* first, int32_t rows, int32_t columns,
                                     int32_t stride, int32_t limitSq, TChromaSample centre) {
    const int32_t m = LargestDifferenceAtMost(limitSq);
    if (m < 0) {
        *sums = TWindowSums{0, 0, 0, 0};  // nothing passes
        return;
    }
    // The MMX loops test their counters after the body, so no rows or columns count as one.
    const RangeTest<T> test = RangeTest<T>::Make(T::Splat32(SampleBits(centre)), m);
    *sums = WindowTotals<T>(test, first, rows > 1 ? rows : 1, columns > 1 ? columns : 1, stride);
}

template <class T>
CHROMELT_TARGET void AccumulatePlainT(TWindowSums* sums, const TChromaSample* first, int32_t rows, int32_t columns,
                                      int32_t stride, int32_t limitSq, TChromaSample centre) {
    // Where nothing passes the record keeps its totals.
    const int32_t m = LargestDifferenceBelow(limitSq);
    if (rows <= 0 || columns <= 0 || m < 0) return;
    const RangeTest<T> test = RangeTest<T>::Make(T::Splat32(SampleBits(centre)), m);
    const TWindowSums window = WindowTotals<T>(test, first, rows, columns, stride);
    sums->sumI = Wrap16(uint32_t(sums->sumI) + uint32_t(window.sumI));
    sums->sumQ = Wrap16(uint32_t(sums->sumQ) + uint32_t(window.sumQ));
    sums->countI = Wrap16(uint32_t(sums->countI) + uint32_t(window.countI));
    sums->countQ = Wrap16(uint32_t(sums->countQ) + uint32_t(window.countQ));
}

// The totals of one vector of pixels in 32-bit lanes, one vector per component: a band's 16-bit
// totals are sign-extended (sums) or read unsigned (counts, at most kMaxBandSamples) and added.
template <class T>
struct WideTotals {
    typedef typename T::V V;
    V sumI, sumQ, countI, countQ;

    CHROMELT_TARGET static WideTotals Zero() { return {T::Zero(), T::Zero(), T::Zero(), T::Zero()}; }
    // One band: the lane sums, the fail masks' totals and the slots each lane visited.
    CHROMELT_TARGET void Add(V sum, V fails, V slots) {
        const V counts = T::Add16(slots, fails);
        sumI = T::Add32(sumI, T::template ShiftRightArith32<16>(T::template ShiftLeft32<16>(sum)));
        sumQ = T::Add32(sumQ, T::template ShiftRightArith32<16>(sum));
        countI = T::Add32(countI, T::And(counts, T::Splat32(0xffff)));
        countQ = T::Add32(countQ, T::template ShiftRight32<16>(counts));
    }
};

// RoundedAverage (engine/average.h) of each lane's totals as one sample, or the pixel's own
// component where its count is 0. A single band's numerators stay below 2^24, so single precision
// divides them exactly; several bands' go through double precision. No lane divides by 0.
template <class T, bool kBanded>
CHROMELT_TARGET inline typename T::V Averages(const WideTotals<T>& t, typename T::V own) {
    typedef typename T::V V;
    const V noneI = T::Equal32(t.countI, T::Zero()), noneQ = T::Equal32(t.countQ, T::Zero());
    const V nI = T::Add32(t.sumI, T::template ShiftRight32<1>(t.countI));
    const V nQ = T::Add32(t.sumQ, T::template ShiftRight32<1>(t.countQ));
    const V cI = T::Sub32(t.countI, noneI), cQ = T::Sub32(t.countQ, noneQ);  // 0 becomes 1
    const V qI = kBanded ? T::QuotientsDouble(nI, cI) : T::QuotientsFloat(nI, cI);
    const V qQ = kBanded ? T::QuotientsDouble(nQ, cQ) : T::QuotientsFloat(nQ, cQ);
    const V low = T::Splat32(0xffff);
    const V both = T::Or(T::And(qI, low), T::template ShiftLeft32<16>(qQ));
    const V keep = T::Or(T::And(noneI, low), T::AndNot(low, noneQ));
    return T::Or(T::And(keep, own), T::AndNot(keep, both));
}

template <class T, bool kBanded>
CHROMELT_TARGET inline void StoreAverages(const TSmoothRow& row, int32_t j, int32_t from, const WideTotals<T>& t) {
    constexpr int32_t K = T::kSamples;
    const typename T::V averages = Averages<T, kBanded>(t, T::Load(row.centre + j));
    if (from == 0) {
        T::Store(row.out + j, averages);
    } else {
        TChromaSample lanes[K];
        T::Store(lanes, averages);
        std::memcpy(row.out + j + from, lanes + from, sizeof(TChromaSample) * size_t(K - from));
    }
}

// One vector of output pixels from column j on (or two, the second K columns further), one vector
// lane per pixel: lane k belongs to the pixel in column j + k, whose window sample at (y, x) lies k
// samples after the one of the pixel in column j. Writes the pixels from lane `from` on. The window
// is totalled in the per-pixel path's bands: whole rows while a row fits a band, else each row in
// pieces of kMaxBandSamples samples; with kBanded false it is one band.
// One band of the windows of one or two vectors of pixels: rows by n columns from line on.
template <class T, class Test, bool kTwo>
CHROMELT_TARGET inline void BandTotals(const Test& first, const Test& second, const unsigned char* line,
                                       int32_t stride, int32_t rows, int32_t n, typename T::V& sumA,
                                       typename T::V& failsA, typename T::V& sumB, typename T::V& failsB) {
    constexpr int32_t K = T::kSamples;
    for (int32_t y = 0; y < rows; ++y, line += stride) {
        const TChromaSample* s = reinterpret_cast<const TChromaSample*>(line);
        for (int32_t x = 0; x < n; ++x) {
            AddSample<T>(sumA, failsA, first, T::Load(s + x));
            if (kTwo) AddSample<T>(sumB, failsB, second, T::Load(s + x + K));
        }
    }
}

template <class T, class Test, bool kTwo, bool kBanded>
CHROMELT_TARGET void SmoothGroups(const TSmoothRow& row, int32_t columns, int32_t m, int32_t j, int32_t from) {
    typedef typename T::V V;
    constexpr int32_t K = T::kSamples;
    const Test first = Test::Make(T::Load(row.centre + j), m);
    const Test second = Test::Make(T::Load(row.centre + j + (kTwo ? K : 0)), m);
    const unsigned char* top = reinterpret_cast<const unsigned char*>(row.windowTop + (j - row.radius));
    WideTotals<T> a = WideTotals<T>::Zero(), b = WideTotals<T>::Zero();
    if (!kBanded) {
        // One band; the 32-bit totals are formed only after the loop, which keeps its registers.
        V sumA = T::Zero(), failsA = T::Zero(), sumB = T::Zero(), failsB = T::Zero();
        BandTotals<T, Test, kTwo>(first, second, top, row.stride, row.rows, columns, sumA, failsA, sumB, failsB);
        const V slots = T::Splat16(static_cast<int16_t>(row.rows * columns));
        a.Add(sumA, failsA, slots);
        if (kTwo) b.Add(sumB, failsB, slots);
    } else {
        const int32_t bandRows = columns <= kMaxBandSamples ? kMaxBandSamples / columns : 1;
        const int32_t bandColumns = columns <= kMaxBandSamples ? columns : kMaxBandSamples;
        for (int32_t y0 = 0; y0 < row.rows; y0 += bandRows) {
            const int32_t rows = bandRows < row.rows - y0 ? bandRows : row.rows - y0;
            for (int32_t x0 = 0; x0 < columns; x0 += bandColumns) {
                const int32_t n = bandColumns < columns - x0 ? bandColumns : columns - x0;
                V sumA = T::Zero(), failsA = T::Zero(), sumB = T::Zero(), failsB = T::Zero();
                const unsigned char* band = top + std::ptrdiff_t(y0) * row.stride + 4 * std::ptrdiff_t(x0);
                BandTotals<T, Test, kTwo>(first, second, band, row.stride, rows, n, sumA, failsA, sumB, failsB);
                const V slots = T::Splat16(static_cast<int16_t>(rows * n));
                a.Add(sumA, failsA, slots);
                if (kTwo) b.Add(sumB, failsB, slots);
            }
        }
    }
    StoreAverages<T, kBanded>(row, j, from, a);
    if (kTwo) StoreAverages<T, kBanded>(row, j + K, 0, b);
}

// Two vectors at a time while they fit, then one; the last vector of a row may overlap the one
// before it and writes only the pixels not yet written.
template <class T, class Test, bool kBanded>
CHROMELT_TARGET void SmoothSpan(const TSmoothRow& row, int32_t n, int32_t m, int32_t span) {
    constexpr int32_t K = T::kSamples;
    const int32_t r = row.radius;
    int32_t done = 0;
    for (; T::kPairs && done + 2 * K <= span; done += 2 * K)
        SmoothGroups<T, Test, true, kBanded>(row, n, m, r + done, 0);
    for (; done + K <= span; done += K) SmoothGroups<T, Test, false, kBanded>(row, n, m, r + done, 0);
    if (done < span) {
        const int32_t last = span - K;
        SmoothGroups<T, Test, false, kBanded>(row, n, m, r + last, done - last);
    }
}

template <class T, class Test>
CHROMELT_TARGET int32_t SmoothInteriorT(const TSmoothRow& row, int32_t m) {
    constexpr int32_t K = T::kSamples;
    if (row.rows < 1 || row.radius < 0) return 0;
    const int64_t columns = 2 * int64_t(row.radius) + 1;
    const int64_t span = int64_t(row.width) - 2 * int64_t(row.radius);
    const int64_t samples = row.rows * columns;
    if (span < K || samples > kMaxDriverWindowSamples) return 0;
    if (samples <= kMaxBandSamples) {
        SmoothSpan<T, Test, false>(row, int32_t(columns), m, int32_t(span));
    } else {
        SmoothSpan<T, Test, true>(row, int32_t(columns), m, int32_t(span));
    }
    return int32_t(span);
}

// The interior of a row under the test that passes differences up to m, or, where nothing passes
// (m < 0), every pixel's own sample, whatever its window.
template <class T>
CHROMELT_TARGET int32_t SmoothRowT(const TSmoothRow& row, int32_t m) {
    if (m >= 0) return SmoothInteriorT<T, RangeTest<T>>(row, m);
    if (row.rows < 1 || row.radius < 0 || int64_t(row.width) - 2 * int64_t(row.radius) < T::kSamples) return 0;
    const int32_t span = row.width - 2 * row.radius;
    std::memcpy(row.out + row.radius, row.centre + row.radius, size_t(span) * sizeof(TChromaSample));
    return span;
}

template <class T>
CHROMELT_TARGET int32_t SmoothRowLaneT(const TSmoothRow& row) {
    return SmoothRowT<T>(row, LargestDifferenceAtMost(row.limitSq));
}

template <class T>
CHROMELT_TARGET int32_t SmoothRowPlainT(const TSmoothRow& row) {
    return SmoothRowT<T>(row, LargestDifferenceBelow(row.limitSq));
}

}  // namespace
