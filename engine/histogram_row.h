// The histogram row kernel written once over the operations on bins of one vector instruction set.
// A file that includes this header defines CHROMELT_TARGET as its target attribute first;
// everything here has internal linkage.
//
// The whole window histogram slides with every pixel, one column entering and one leaving, in 16
// bits unless the columns' counts take 32 (the counts themselves, or their change since they were
// last brought up to date: HistogramRowT), and so does the coarse one (each block's count and total). A pixel's count and total take the blocks wholly within its
// bound from the coarse histogram and the two blocks that the bound cuts from the fine one.
#pragma once

#ifndef CHROMELT_TARGET
#error "define CHROMELT_TARGET as the instruction set's target attribute before including this file"
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "engine/average.h"
#include "engine/histogram_smooth.h"

namespace {

// Column: the columns' count type. With 8-bit columns the window's counts (fine) are 16-bit; with
// wider ones they are 32-bit, and with 16-bit columns what the columns that entered and left since
// fine was last brought up to date changed is kept apart in 16 bits (change): a column changes a
// bin by at most the window's rows, so flushEvery pixels change it by at most 32767.
template <class Ops, typename Column>
struct HistogramRowT {
    static constexpr bool kNarrow = sizeof(Column) == 1, kChange = sizeof(Column) == 2;
    typedef std::conditional_t<kNarrow, uint16_t, int32_t> Count;

    const THistogramRow& row;
    const Column* columns;
    alignas(64) Count fine[kHistogramBins];
    alignas(64) uint16_t change[kChange ? kHistogramBins : 1];
    alignas(64) int32_t coarse[kHistogramCoarse];

    CHROMELT_TARGET const Column* ColumnAt(int32_t x) const {
        return columns + static_cast<ptrdiff_t>(x) * kHistogramBins;
    }
    CHROMELT_TARGET const int32_t* ColumnCoarse(int32_t x) const {
        return row.columnsCoarse + static_cast<ptrdiff_t>(x) * kHistogramCoarse;
    }
    // What slides: the window's counts, or with 16-bit columns their change.
    CHROMELT_TARGET auto* Moving() {
        if constexpr (kChange) {
            return change;
        } else {
            return fine;
        }
    }

    // The cut block at bin b (a multiple of 16), bins from .. to of it, bin b + k holding value lowest + k.
    CHROMELT_TARGET void AddBins(typename Ops::Totals& totals, int32_t b, int32_t from, int32_t to, int32_t lowest) {
        if constexpr (kChange) {
            Ops::AddBins(totals, fine + b, change + b, from, to, lowest);
        } else {
            Ops::AddBins(totals, fine + b, from, to, lowest);
        }
    }

    // The count and total of the values within m (at least 0) of own among the component's bins,
    // which begin at block firstBlock and hold lowest, lowest + 1, ... up to `bins` of them.
    CHROMELT_TARGET typename Ops::Totals Within(int32_t firstBlock, int32_t bins, int32_t lowest, int16_t own, int32_t m) {
        // own lies in the bins' range and m is at most 65535, so neither end overflows.
        const int32_t c = own - lowest;
        const int32_t from = std::max(c - m, 0), to = std::min(c + m, bins - 1);
        const int32_t lowBlock = from / kHistogramBlockBins, highBlock = to / kHistogramBlockBins;
        // The blocks at the ends from the fine histogram, those between from the coarse one. Where
        // both ends lie in one block the second takes no bins: noisy chroma makes a branch a guess.
        const bool one = lowBlock == highBlock;
        typename Ops::Totals totals = Ops::NoTotals();
        AddBins(totals, (firstBlock + lowBlock) * kHistogramBlockBins, from % kHistogramBlockBins,
                one ? to % kHistogramBlockBins : kHistogramBlockBins - 1, lowest + lowBlock * kHistogramBlockBins);
        AddBins(totals, (firstBlock + highBlock) * kHistogramBlockBins, one ? kHistogramBlockBins : 0,
                to % kHistogramBlockBins, lowest + highBlock * kHistogramBlockBins);
        Ops::AddBlocks(totals, coarse, firstBlock, lowBlock, highBlock);
        return totals;
    }

    CHROMELT_TARGET void Run() {
        const int32_t w = row.width, r = row.radius;
        if (row.bound < 0) {
            std::copy(row.centre, row.centre + w, row.out);
            return;
        }
        // The first window's counts fit Count (a narrow window's below 2^16).
        for (int32_t b = 0; b < kHistogramBins; ++b) fine[b] = static_cast<Count>(row.first[b]);
        Ops::CopyCoarse(coarse, row.firstCoarse);
        const int32_t flushEvery = kChange ? static_cast<int32_t>(kHistogramDeltaRows / std::max(row.rows, 1)) : 0;
        int32_t changed = 0;
        // The pixels in runs: first each one's totals, then the divisions, which then overlap
        // instead of each waiting on the pixel's totals.
        constexpr int32_t kRun = 64;
        alignas(16) int32_t totals[kRun][4];
        for (int32_t run = 0; run < w; run += kRun) {
            const int32_t end = std::min(run + kRun, w);
            for (int32_t j = run; j < end; ++j) {
                // Column j - 1 - r leaves the window and column j + r enters, where they lie in the row.
                const bool leaves = j > 0 && j - 1 - r >= 0, enters = j > 0 && j + r < w;
                if (leaves && enters) {
                    Ops::Slide(Moving(), ColumnAt(j + r), ColumnAt(j - 1 - r));
                    Ops::SlideCoarse(coarse, ColumnCoarse(j + r), ColumnCoarse(j - 1 - r));
                } else if (leaves) {
                    Ops::Sub(Moving(), ColumnAt(j - 1 - r));
                    Ops::SubCoarse(coarse, ColumnCoarse(j - 1 - r));
                } else if (enters) {
                    Ops::Add(Moving(), ColumnAt(j + r));
                    Ops::AddCoarse(coarse, ColumnCoarse(j + r));
                }
                if constexpr (kChange) {
                    if (++changed == flushEvery) {
                        Ops::Flush(fine, change);
                        changed = 0;
                    }
                }
                const TChromaSample own = row.centre[j];
                Ops::Reduce(Within(0, kHistogramBinsI, kColourIMin, own.i, row.bound),
                            Within(kHistogramQFirst / kHistogramBlockBins, kHistogramBinsQ, kColourQMin, own.q, row.bound),
                            totals[j - run]);
            }
            // Every count and total here is part of the window's, which fit 32 bits (kHistogramMaxSamples).
            for (int32_t j = run; j < end; ++j) row.out[j] = Ops::Averages(totals[j - run], row.centre[j]);
        }
    }
};

template <class Ops>
CHROMELT_TARGET void HistogramRowOf(const THistogramRow& row) {
    if (row.columns8) {
        HistogramRowT<Ops, uint8_t> kernel{row, row.columns8, {}, {}, {}};
        kernel.Run();
    } else if (row.columns16) {
        HistogramRowT<Ops, uint16_t> kernel{row, row.columns16, {}, {}, {}};
        kernel.Run();
    } else {
        HistogramRowT<Ops, int32_t> kernel{row, row.columns32, {}, {}, {}};
        kernel.Run();
    }
}

}  // namespace
