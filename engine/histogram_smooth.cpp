#include "engine/histogram_smooth.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/average.h"
#include "engine/filter_data.h"
#include "engine/smooth.h"

namespace {

// The rounded average of the values within m of own among count bins, bin b holding value lowest + b.
int16_t BinAverage(const int32_t* bins, int32_t count, int32_t lowest, int16_t own, int32_t m) {
    if (m < 0) return own;
    // own lies in the bins' range and m is at most 65535, so neither end overflows.
    const int32_t c = own - lowest;
    const int32_t from = std::max(c - m, 0), to = std::min(c + m, count - 1);
    int64_t n = 0, sum = 0;
    for (int32_t b = from; b <= to; ++b) {
        n += bins[b];
        sum += int64_t(bins[b]) * (b + lowest);
    }
    return RoundedAverageWide(sum, n, own);
}

// The histograms of every column over the rows of the windows currently counted, and that of the
// first pixel's window (columns 0 .. firstColumns - 1), kept together as rows enter and leave.
struct THistograms {
    int32_t* columns;
    int32_t* first;
    int32_t w;
    int32_t firstColumns;
    const TChromaSample* plane;

    void CountRow(int32_t y, int32_t delta) {
        const TChromaSample* row = plane + static_cast<ptrdiff_t>(y) * w;
        for (int32_t x = 0; x < w; ++x) {
            const int32_t i = row[x].i - kColourIMin, q = kHistogramQFirst + row[x].q - kColourQMin;
            int32_t* column = columns + static_cast<ptrdiff_t>(x) * kHistogramBins;
            column[i] += delta;
            column[q] += delta;
            if (x < firstColumns) {
                first[i] += delta;
                first[q] += delta;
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

void HistogramRow_c(const THistogramRow& row) {
    int32_t window[kHistogramBins];
    std::memcpy(window, row.first, sizeof window);
    const int32_t w = row.width, r = row.radius;
    for (int32_t j = 0; j < w; ++j) {
        // Column j - 1 - r leaves the window and column j + r enters, where they lie in the row.
        if (j > 0 && j - 1 - r >= 0) {
            const int32_t* leaving = row.columns + static_cast<ptrdiff_t>(j - 1 - r) * kHistogramBins;
            for (int32_t b = 0; b < kHistogramBins; ++b) window[b] -= leaving[b];
        }
        if (j > 0 && j + r < w) {
            const int32_t* entering = row.columns + static_cast<ptrdiff_t>(j + r) * kHistogramBins;
            for (int32_t b = 0; b < kHistogramBins; ++b) window[b] += entering[b];
        }
        const TChromaSample own = row.centre[j];
        row.out[j] = TChromaSample{BinAverage(window, kHistogramBinsI, kColourIMin, own.i, row.bound),
                                   BinAverage(window + kHistogramQFirst, kHistogramBinsQ, kColourQMin, own.q, row.bound)};
    }
}

size_t HistogramWorkBytes(int32_t w, int32_t h) {
    if (w <= 0 || h <= 0 || int64_t(w) * h > kHistogramMaxSamples) return 0;
    // No more than a signed 32-bit size, which a 32-bit process could not hold anyway.
    const int64_t bytes = (int64_t(w) + 1) * kHistogramBins * int64_t(sizeof(int32_t));
    return bytes <= INT32_MAX ? static_cast<size_t>(bytes) : 0;
}

void HistogramSmooth(const TFilterData& fd, int32_t bound, THistogramRowProc rowKernel, void* work, int32_t w,
                     int32_t h, const TChromaSample* chromaIn, TChromaSample* chromaOut) {
    if (w <= 0 || h <= 0) return;
    // A radius of w - 1 or more gives every pixel the whole row.
    const int32_t radius = std::min<int32_t>(+fd.radius, w - 1);
    int32_t* columns = static_cast<int32_t*>(work);
    THistograms histograms = {columns, columns + static_cast<ptrdiff_t>(w) * kHistogramBins, w, radius + 1, chromaIn};
    std::memset(work, 0, HistogramWorkBytes(w, h));

    // Each field in turn in interlaced mode, so that the windows of one row and the next share all
    // but a row at each end; rows enter and leave the histograms as the windows move.
    const int32_t step = fd.interlaced ? 2 : 1;
    TWindowRows counted = {0, 0, 0};
    for (int32_t field = 0; field < step; ++field) {
        for (int32_t i = field; i < h; i += step) {
            const TChromaSample* centre = chromaIn + static_cast<ptrdiff_t>(i) * w;
            TChromaSample* out = chromaOut + static_cast<ptrdiff_t>(i) * w;
            const TWindowRows rows = WindowRows(fd, i, w, h);
            // No rows or no columns: every pixel keeps its own sample.
            if (rows.count == 0 || fd.radius < 0) {
                std::copy(centre, centre + w, out);
                continue;
            }
            MoveRows(histograms, counted, rows, step);
            counted = rows;
            rowKernel(THistogramRow{out, centre, histograms.columns, histograms.first, w, radius, bound});
        }
    }
}
