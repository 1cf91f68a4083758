// The histogram row kernel written once over the operations on bins (plain C++, or one vector
// instruction set). A file that includes this header defines CHROMELT_TARGET as its target
// attribute first (empty for plain C++); everything here has internal linkage.
//
// Along a row only the coarse window histogram (each block's count and total) slides with every
// pixel. A pixel's count and total take the blocks wholly within its bound from it, and the two
// blocks that the bound cuts from the fine window histogram, of which a block is brought up to the
// pixel only when a pixel needs it: by the columns that entered and left since, or, when fewer,
// from the columns of the pixel's window afresh. Chroma clusters, so a row touches few blocks.
#pragma once

#ifndef CHROMELT_TARGET
#error "define CHROMELT_TARGET as the instruction set's target attribute before including this file"
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/average.h"
#include "engine/histogram_smooth.h"

namespace {

template <class Ops>
struct HistogramRowT {
    const THistogramRow& row;
    alignas(64) int32_t fine[kHistogramBins];
    alignas(64) int32_t coarse[kHistogramCoarse];
    int32_t at[kHistogramBlocks];  // the pixel each block of fine is up to date for; -1: none yet

    // Block k of column x's fine histogram.
    CHROMELT_TARGET const int32_t* Column(int32_t k, int32_t x) const {
        return row.columns + (static_cast<ptrdiff_t>(k) * row.width + x) * kHistogramBlockBins;
    }
    CHROMELT_TARGET const int32_t* ColumnCoarse(int32_t x) const {
        return row.columnsCoarse + static_cast<ptrdiff_t>(x) * kHistogramCoarse;
    }

    // Block k of the fine histogram, brought up to pixel j.
    CHROMELT_TARGET const int32_t* Block(int32_t k, int32_t j) {
        int32_t* block = fine + k * kHistogramBlockBins;
        const int32_t offset = k * kHistogramBlockBins, r = row.radius, w = row.width;
        if (at[k] == j) return block;
        // Bringing the block along from pixel a costs a block operation for each column that left
        // or entered the window since (none where the window spans the row); totalling it afresh,
        // one a column of the window. The first pixel's block is at hand.
        const int32_t left = std::max(j - r, 0), right = std::min(j + r, w - 1);
        const int32_t a = at[k] < 0 ? 0 : at[k];
        const int32_t leftFrom = std::max(a - r, 0), rightFrom = std::min(a + r, w - 1);
        if ((left - leftFrom) + (right - rightFrom) > right - left) {
            Ops::CopyBlock(block, Column(k, left));
            for (int32_t x = left + 1; x <= right; ++x) Ops::AddBlock(block, Column(k, x));
        } else {
            if (at[k] < 0) Ops::CopyBlock(block, row.first + offset);
            for (int32_t x = leftFrom; x < left; ++x) Ops::SubBlock(block, Column(k, x));
            for (int32_t x = rightFrom + 1; x <= right; ++x) Ops::AddBlock(block, Column(k, x));
        }
        at[k] = j;
        return block;
    }

    // The rounded average of the values within m of own among the component's bins, which begin at
    // block firstBlock and hold lowest, lowest + 1, ... up to `bins` of them.
    CHROMELT_TARGET int16_t Average(int32_t firstBlock, int32_t bins, int32_t lowest, int16_t own, int32_t j) {
        const int32_t m = row.bound;
        if (m < 0) return own;
        // own lies in the bins' range and m is at most 65535, so neither end overflows.
        const int32_t c = own - lowest;
        const int32_t from = std::max(c - m, 0), to = std::min(c + m, bins - 1);
        const int32_t lowBlock = from / kHistogramBlockBins, highBlock = to / kHistogramBlockBins;
        // The blocks at the ends from the fine histogram, those between from the coarse one.
        typename Ops::Totals totals = Ops::NoTotals();
        Ops::AddBins(totals, Block(firstBlock + lowBlock, j), from % kHistogramBlockBins,
                     lowBlock == highBlock ? to % kHistogramBlockBins : kHistogramBlockBins - 1,
                     lowest + lowBlock * kHistogramBlockBins);
        if (highBlock != lowBlock)
            Ops::AddBins(totals, Block(firstBlock + highBlock, j), 0, to % kHistogramBlockBins,
                         lowest + highBlock * kHistogramBlockBins);
        Ops::AddBlocks(totals, coarse, firstBlock, lowBlock, highBlock);
        // Every count and total here is part of the window's, which fit 32 bits (kHistogramMaxSamples).
        return Ops::Average(totals, own);
    }

    CHROMELT_TARGET void Run() {
        Ops::CopyCoarse(coarse, row.firstCoarse);
        std::fill(at, at + kHistogramBlocks, -1);
        const int32_t w = row.width, r = row.radius;
        for (int32_t j = 0; j < w; ++j) {
            // Column j - 1 - r leaves the window and column j + r enters, where they lie in the row.
            const bool leaves = j > 0 && j - 1 - r >= 0, enters = j > 0 && j + r < w;
            if (leaves && enters) {
                Ops::SlideCoarse(coarse, ColumnCoarse(j + r), ColumnCoarse(j - 1 - r));
            } else if (leaves) {
                Ops::SubCoarse(coarse, ColumnCoarse(j - 1 - r));
            } else if (enters) {
                Ops::AddCoarse(coarse, ColumnCoarse(j + r));
            }
            const TChromaSample own = row.centre[j];
            row.out[j] = TChromaSample{Average(0, kHistogramBinsI, kColourIMin, own.i, j),
                                       Average(kHistogramQFirst / kHistogramBlockBins, kHistogramBinsQ, kColourQMin,
                                               own.q, j)};
        }
    }
};

template <class Ops>
CHROMELT_TARGET void HistogramRowOf(const THistogramRow& row) {
    HistogramRowT<Ops> kernel{row, {}, {}, {}};
    kernel.Run();
}

}  // namespace
