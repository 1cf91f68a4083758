// The histogram row kernel written once over the operations on bins of one vector instruction set.
// A file that includes this header defines CHROMELT_TARGET as its target attribute first;
// everything here has internal linkage.
//
// The window histogram moves along the row by each pixel's change, a vector of bins at a time, in
// 16-bit counts for narrow windows (THistogramRow::narrow) and 32-bit ones for the others. A
// pixel's count and total come from the vectors of bins that its bound's range can touch: the same
// number of vectors for every pixel of a row (the range's length is the bound's), each masked to
// the range, so that no pixel's work depends on its value and nothing waits on a guess.
#pragma once

#ifndef CHROMELT_TARGET
#error "define CHROMELT_TARGET as the instruction set's target attribute before including this file"
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "engine/histogram_smooth.h"

namespace {

// A narrow window keeps count - kNarrowOffset in each signed 16-bit lane: every count 0 .. 65535
// then has its own lane value, and the signed multiply-adds of the vector sets take it as it is.
// What the offset adds to a range's totals is known from the range alone and taken off again.
constexpr int32_t kNarrowOffset = 32768;

// The bins a kernel may read: the histogram's and beyond it, so that the vectors a range is read
// in never leave the arrays. They begin at most at the last bin and number at most the vectors of
// Q's bins and one more, each end rounded by up to a vector (of at most 32 bins). Bins beyond the
// histogram lie outside every range.
constexpr int32_t kReadableBins = 960;
static_assert(kReadableBins >= 2 * (kHistogramQFirst + kHistogramBinsQ) - kHistogramQFirst + 2 * 32 && kReadableBins % 64 == 0);

// Each bin's index and value (the I value of bins 0 .. 303, the Q value of the Q bins, 0 for the
// padding), in 16 and in 32 bits: what the kernels compare with a range and weigh counts by.
template <typename T>
struct TBinTable {
    alignas(64) T index[kReadableBins];
    alignas(64) T value[kReadableBins];
};

template <typename T>
constexpr TBinTable<T> MakeBinTable() {
    TBinTable<T> table = {};
    for (int32_t b = 0; b < kReadableBins; ++b) {
        table.index[b] = static_cast<T>(b);
        table.value[b] = static_cast<T>(b < kHistogramQFirst                    ? kColourIMin + b
                                        : b < kHistogramQFirst + kHistogramBinsQ ? kColourQMin + b - kHistogramQFirst
                                                                                 : 0);
    }
    return table;
}

constexpr TBinTable<int16_t> kBins16 = MakeBinTable<int16_t>();
constexpr TBinTable<int32_t> kBins32 = MakeBinTable<int32_t>();

// Change: the changes' type; kNarrow: whether the window counts in 16 bits.
template <class Ops, typename Change, bool kNarrow>
struct HistogramRowT {
    typedef std::conditional_t<kNarrow, int16_t, int32_t> Count;
    static constexpr int32_t kLanes = Ops::template kLanes<Count>;
    static_assert(kHistogramBins % kLanes == 0);

    // The vectors a component's range may touch: `vectors` of them, the component's bins from bin
    // `first`. A set reads a range from the vector of its first bin (Ops::kAligned) or from the bin
    // itself.
    struct TSpan {
        int32_t first, bins, lowest, vectors;
    };

    const THistogramRow& row;
    const Change* changes;
    alignas(64) Count window[kReadableBins];

    // The whole window by a pixel's change; 16-bit counts wrap, exact for narrow windows.
    CHROMELT_TARGET void Slide(const Change* change) {
#pragma GCC unroll 72
        for (int32_t b = 0; b < kHistogramBins; b += kLanes)
            Ops::Store(window + b, Ops::Plus(Ops::Load(window + b), Ops::Widen(change + b, Count()), Count()));
    }

    static constexpr const Count* BinValues() {
        if constexpr (kNarrow) {
            return kBins16.value;
        } else {
            return kBins32.value;
        }
    }

    static CHROMELT_TARGET TSpan SpanOf(int32_t first, int32_t bins, int32_t lowest, int32_t m) {
        // A range holds at most 2m + 1 bins and at most the component's; from the vector of its
        // first bin it touches at most 2m / kLanes + 2 vectors, and no more than the component's.
        if constexpr (Ops::kAligned) {
            const int32_t firstVector = first / kLanes, lastVector = (first + bins - 1) / kLanes;
            return TSpan{first, bins, lowest,
                         static_cast<int32_t>(std::min<int64_t>(int64_t(m) * 2 / kLanes + 2, lastVector - firstVector + 1))};
        }
        const int64_t most = std::min<int64_t>(int64_t(m) * 2 + 1, bins);
        return TSpan{first, bins, lowest, static_cast<int32_t>((most + kLanes - 1) / kLanes)};
    }

    // The count and total of the values within m (at least 0) of own among the span's bins.
    CHROMELT_TARGET typename Ops::Totals Within(const TSpan& span, int16_t own, int32_t m) const {
        // own lies in the bins' range and m is at most 65535, so neither end overflows.
        const int32_t c = own - span.lowest;
        const int32_t from = std::max(c - m, 0), to = std::min(c + m, span.bins - 1), count = to - from + 1;
        uint32_t n = 0, sum = 0;
        if constexpr (kNarrow) {
            // The offset's share: kNarrowOffset for every bin of the range, and times its value;
            // the totals wrap in 32 bits and come out exact, since the real ones fit.
            const int32_t values = count * (2 * span.lowest + from + to) / 2;
            n = uint32_t(count) * uint32_t(kNarrowOffset);
            sum = uint32_t(values) * uint32_t(kNarrowOffset);
        }
        // Ops::Within<K>: the `count` bins of the window from bin a, read as K vectors (K = 0:
        // span.vectors of them) from the vector of bin a (Ops::kAligned) or from bin a itself, the
        // other lanes masked away, their counts and their counts times their values (the table's
        // `values` from bin 0) added to totals that begin at n and sum in lane 0. Either way the
        // vectors lie within the window's readable bins (kReadableBins). Narrow lanes hold
        // count - kNarrowOffset, which the sets' signed multiply-adds take as it is (each pair's
        // products fit 32 bits); every lane and total wraps in 32 bits, and the totals come out
        // exact. A set may unroll the common numbers of vectors (Ops::kUnrolled); AVX2 and AVX-512
        // measured faster with one loop for all (Zen 5, 32 and 64 bits).
        const int32_t a = span.first + from;
        if constexpr (!Ops::kUnrolled) {
            return Ops::template Within<0>(window, BinValues(), a, count, span.vectors, n, sum);
        } else {
            switch (span.vectors) {
                case 2: return Ops::template Within<2>(window, BinValues(), a, count, 2, n, sum);
                case 3: return Ops::template Within<3>(window, BinValues(), a, count, 3, n, sum);
                case 4: return Ops::template Within<4>(window, BinValues(), a, count, 4, n, sum);
                case 5: return Ops::template Within<5>(window, BinValues(), a, count, 5, n, sum);
                case 6: return Ops::template Within<6>(window, BinValues(), a, count, 6, n, sum);
                default: return Ops::template Within<0>(window, BinValues(), a, count, span.vectors, n, sum);
            }
        }
    }

    CHROMELT_TARGET void Run() {
        const int32_t w = row.width, r = row.radius, m = row.bound;
        if (m < 0) {
            std::copy(row.centre, row.centre + w, row.out);
            return;
        }
        // The first window's counts fit Count (a narrow window's below 2^16); the bins beyond it
        // are read and masked away.
        for (int32_t b = 0; b < kHistogramBins; ++b)
            window[b] = static_cast<Count>(kNarrow ? row.first[b] - kNarrowOffset : row.first[b]);
        std::fill(window + kHistogramBins, window + kReadableBins, Count(0));
        const TSpan spanI = SpanOf(0, kHistogramBinsI, kColourIMin, m);
        const TSpan spanQ = SpanOf(kHistogramQFirst, kHistogramBinsQ, kColourQMin, m);
        // The pixels in runs: first each one's totals, then the divisions, several at a time. A set
        // sums each pixel's vectors across their lanes as it goes (Ops::Reduce), or keeps them and
        // sums the run's after it (Ops::kReducesRuns, Ops::ReduceRun), into whole steps of four
        // pixels' totals.
        constexpr int32_t kRun = 64;
        static_assert(kRun % 4 == 0);
        typename Ops::Totals kept[Ops::kReducesRuns ? kRun : 1][2];  // I's and Q's
        alignas(64) int32_t totals[kRun][4];
        for (int32_t run = 0; run < w; run += kRun) {
            const int32_t end = std::min(run + kRun, w);
            for (int32_t j = run; j < end; ++j) {
                // Where a column enters or leaves, pixel j's window is pixel j - 1's and its change.
                if (j > 0 && (j + r < w || j - 1 - r >= 0)) Slide(changes + static_cast<ptrdiff_t>(j) * kHistogramBins);
                const TChromaSample own = row.centre[j];
                if constexpr (Ops::kReducesRuns) {
                    kept[j - run][0] = Within(spanI, own.i, m);
                    kept[j - run][1] = Within(spanQ, own.q, m);
                } else {
                    Ops::Reduce(Within(spanI, own.i, m), Within(spanQ, own.q, m), totals[j - run]);
                }
            }
            if constexpr (Ops::kReducesRuns) Ops::ReduceRun(kept, totals, end - run);
            // Every count and total here is part of the window's, which fit 32 bits (kHistogramMaxSamples).
            Ops::Averages(totals, row.centre + run, row.out + run, end - run);
        }
    }
};

template <class Ops, typename Change>
CHROMELT_TARGET void HistogramRowWith(const THistogramRow& row, const Change* changes) {
    if (row.narrow) {
        HistogramRowT<Ops, Change, true> kernel{row, changes, {}};
        kernel.Run();
    } else {
        HistogramRowT<Ops, Change, false> kernel{row, changes, {}};
        kernel.Run();
    }
}

template <class Ops>
CHROMELT_TARGET void HistogramRowOf(const THistogramRow& row) {
    if (row.changes8) {
        HistogramRowWith<Ops>(row, row.changes8);
    } else {
        HistogramRowWith<Ops>(row, row.changes16);
    }
}

}  // namespace
