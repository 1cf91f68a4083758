#include "engine/histogram_smooth.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/average.h"
#include "engine/smooth_frame.h"
#include "engine/smooth.h"

#define CHROMELT_TARGET
#include "engine/histogram_row.h"

namespace {

// The bins one at a time.
struct PlainBins {
    struct Totals {
        int32_t n, sum;
    };
    static void CopyBlock(int32_t* block, const int32_t* from) { std::copy(from, from + kHistogramBlockBins, block); }
    static void AddBlock(int32_t* block, const int32_t* column) {
        for (int32_t b = 0; b < kHistogramBlockBins; ++b) block[b] += column[b];
    }
    static void SubBlock(int32_t* block, const int32_t* column) {
        for (int32_t b = 0; b < kHistogramBlockBins; ++b) block[b] -= column[b];
    }
    static void CopyCoarse(int32_t* coarse, const int32_t* from) { std::copy(from, from + kHistogramCoarse, coarse); }
    static void AddCoarse(int32_t* coarse, const int32_t* column) {
        for (int32_t b = 0; b < kHistogramCoarse; ++b) coarse[b] += column[b];
    }
    static void SubCoarse(int32_t* coarse, const int32_t* column) {
        for (int32_t b = 0; b < kHistogramCoarse; ++b) coarse[b] -= column[b];
    }
    static void SlideCoarse(int32_t* coarse, const int32_t* entering, const int32_t* leaving) {
        for (int32_t b = 0; b < kHistogramCoarse; ++b) coarse[b] += entering[b] - leaving[b];
    }
    static Totals NoTotals() { return Totals{0, 0}; }
    // Bins from .. to of the block, bin b holding value lowest + b.
    static void AddBins(Totals& totals, const int32_t* block, int32_t from, int32_t to, int32_t lowest) {
        for (int32_t b = from; b <= to; ++b) {
            totals.n += block[b];
            totals.sum += block[b] * (lowest + b);
        }
    }
    // The blocks after lowBlock and before highBlock of the component whose blocks begin at
    // firstBlock, from the coarse histogram.
    static void AddBlocks(Totals& totals, const int32_t* coarse, int32_t firstBlock, int32_t lowBlock,
                          int32_t highBlock) {
        for (int32_t k = firstBlock + lowBlock + 1; k < firstBlock + highBlock; ++k) {
            totals.n += coarse[k];
            totals.sum += coarse[kHistogramCoarseSums + k];
        }
    }
    static int16_t Average(const Totals& totals, int16_t own) { return RoundedAverage(totals.sum, totals.n, own); }
};

// The fine and coarse histograms of every column over the rows of the windows currently counted,
// and those of the first pixel's window (columns 0 .. firstColumns - 1), kept together as rows
// enter and leave.
struct THistograms {
    int32_t* columns;
    int32_t* columnsCoarse;
    int32_t* first;
    int32_t* firstCoarse;
    int32_t w;
    int32_t firstColumns;
    const TChromaSample* plane;

    static void CountCoarse(int32_t* coarse, int32_t bin, int32_t value, int32_t delta) {
        coarse[bin / kHistogramBlockBins] += delta;
        coarse[kHistogramCoarseSums + bin / kHistogramBlockBins] += delta * value;
    }
    // Bin b of column x: block b / kHistogramBlockBins of the columns, block after block.
    int32_t& Fine(int32_t x, int32_t bin) {
        return columns[(static_cast<ptrdiff_t>(bin / kHistogramBlockBins) * w + x) * kHistogramBlockBins +
                       bin % kHistogramBlockBins];
    }

    void CountRow(int32_t y, int32_t delta) {
        const TChromaSample* row = plane + static_cast<ptrdiff_t>(y) * w;
        for (int32_t x = 0; x < w; ++x) {
            const int32_t i = row[x].i - kColourIMin, q = kHistogramQFirst + row[x].q - kColourQMin;
            int32_t* coarse = columnsCoarse + static_cast<ptrdiff_t>(x) * kHistogramCoarse;
            Fine(x, i) += delta;
            Fine(x, q) += delta;
            CountCoarse(coarse, i, row[x].i, delta);
            CountCoarse(coarse, q, row[x].q, delta);
            if (x < firstColumns) {
                first[i] += delta;
                first[q] += delta;
                CountCoarse(firstCoarse, i, row[x].i, delta);
                CountCoarse(firstCoarse, q, row[x].q, delta);
            }
        }
    }
};

// Counts rows from .. to, step apart, into the histograms (delta +1) or out of them (-1).
void CountRows(THistograms& histograms, int32_t from, int32_t to, int32_t step, int32_t delta) {
    for (int32_t y = from; y <= to; y += step) histograms.CountRow(y, delta);
}

// Moves the histograms from the rows of counted (none, or rows step apart) to those of rows (at
// least one): rows of one field share a run, and only the rows at its ends enter or leave.
void MoveRows(THistograms& histograms, const TWindowRows& counted, const TWindowRows& rows, int32_t step) {
    const int32_t a0 = counted.top, b0 = counted.top + (counted.count - 1) * step;
    const int32_t a1 = rows.top, b1 = rows.top + (rows.count - 1) * step;
    if (counted.count == 0 || (a1 - a0) % step != 0) {
        if (counted.count > 0) CountRows(histograms, a0, b0, step, -1);
        CountRows(histograms, a1, b1, step, +1);
        return;
    }
    CountRows(histograms, a0, std::min(b0, a1 - step), step, -1);
    CountRows(histograms, std::max(a0, b1 + step), b0, step, -1);
    CountRows(histograms, a1, std::min(b1, a0 - step), step, +1);
    CountRows(histograms, std::max(a1, b0 + step), b1, step, +1);
}

}  // namespace

void HistogramRow_c(const THistogramRow& row) { HistogramRowOf<PlainBins>(row); }

namespace {
// The fine histograms start on a cache line, so that each block of them is one line.
constexpr int64_t kAlignment = 64;
}  // namespace

size_t HistogramWorkBytes(int32_t w, int32_t h) {
    if (w <= 0 || h <= 0 || int64_t(w) * h > kHistogramMaxSamples) return 0;
    // No more than a signed 32-bit size, which a 32-bit process could not hold anyway.
    const int64_t bytes = (int64_t(w) + 1) * (kHistogramBins + kHistogramCoarse) * int64_t(sizeof(int32_t)) + kAlignment;
    return bytes <= INT32_MAX ? static_cast<size_t>(bytes) : 0;
}

int64_t InteriorWindowSamples(const TSmoothParams& params, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0 || params.radius < 0) return 0;
    const int64_t across = 2 * int64_t(params.radius) + 1;
    // A field holds every other row; a diameter below 1 leaves interlaced windows without rows.
    const int64_t rows = params.interlaced ? std::min<int64_t>(std::max<int64_t>(params.diameter, 0), (int64_t(h) + 1) / 2)
                                       : std::min<int64_t>(across, h);
    return rows * std::min<int64_t>(across, w);
}

bool HistogramPays(const TSmoothParams& params, int32_t w, int32_t h, int32_t fromDiameter) {
    return HistogramWorkBytes(w, h) > 0 && InteriorWindowSamples(params, w, h) >= int64_t(fromDiameter) * fromDiameter;
}

void HistogramSmooth(const TSmoothParams& params, int32_t bound, THistogramRowProc rowKernel, void* work, int32_t w,
                     int32_t h, const TChromaSample* chromaIn, TChromaSample* chromaOut) {
    if (w <= 0 || h <= 0) return;
    // A radius of w - 1 or more gives every pixel the whole row.
    const int32_t radius = std::min<int32_t>(+params.radius, w - 1);
    std::memset(work, 0, HistogramWorkBytes(w, h));
    const uintptr_t address = reinterpret_cast<uintptr_t>(work);
    int32_t* columns = reinterpret_cast<int32_t*>((address + kAlignment - 1) / kAlignment * kAlignment);
    int32_t* first = columns + static_cast<ptrdiff_t>(w) * kHistogramBins;
    int32_t* columnsCoarse = first + kHistogramBins;
    int32_t* firstCoarse = columnsCoarse + static_cast<ptrdiff_t>(w) * kHistogramCoarse;
    THistograms histograms = {columns, columnsCoarse, first, firstCoarse, w, radius + 1, chromaIn};

    // Each field in turn in interlaced mode, so that the windows of one row and the next share all
    // but a row at each end; rows enter and leave the histograms as the windows move.
    const int32_t step = params.interlaced ? 2 : 1;
    TWindowRows counted = {0, 0, 0};
    for (int32_t field = 0; field < step; ++field) {
        for (int32_t i = field; i < h; i += step) {
            const TChromaSample* centre = chromaIn + static_cast<ptrdiff_t>(i) * w;
            TChromaSample* out = chromaOut + static_cast<ptrdiff_t>(i) * w;
            const TWindowRows rows = WindowRows(params, i, w, h);
            // No rows or no columns: every pixel keeps its own sample.
            if (rows.count == 0 || params.radius < 0) {
                std::copy(centre, centre + w, out);
                continue;
            }
            MoveRows(histograms, counted, rows, step);
            counted = rows;
            rowKernel(THistogramRow{out, centre, columns, columnsCoarse, first, firstCoarse, w, radius, bound});
        }
    }
}
