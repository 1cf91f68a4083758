#include "engine/histogram_smooth.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/average.h"
#include "engine/smooth_frame.h"
#include "engine/smooth.h"

namespace {

// The count and total of the component's bins (bin b holding value lowest + b, `bins` of them)
// within m of own; both are parts of the window's, which fit 32 bits (kHistogramMaxSamples).
int16_t AverageWithin(const int32_t* window, int32_t bins, int32_t lowest, int16_t own, int32_t m) {
    if (m < 0) return own;
    // own lies in the bins' range and m is at most 65535, so neither end overflows.
    const int32_t c = own - lowest;
    int32_t n = 0, sum = 0;
    for (int32_t b = std::max(c - m, 0); b <= std::min(c + m, bins - 1); ++b) {
        n += window[b];
        sum += window[b] * (lowest + b);
    }
    return RoundedAverage(sum, n, own);
}

// The fine and coarse histograms of every column over the rows of the windows currently counted,
// and those of the first pixel's window (columns 0 .. firstColumns - 1), kept together as rows
// enter and leave. Count is the columns' count type (kHistogramNarrowSamples).
template <typename Count>
struct THistograms {
    Count* columns;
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

    void CountRow(int32_t y, int32_t delta) {
        const TChromaSample* row = plane + static_cast<ptrdiff_t>(y) * w;
        for (int32_t x = 0; x < w; ++x) {
            const int32_t i = row[x].i - kColourIMin, q = kHistogramQFirst + row[x].q - kColourQMin;
            Count* fine = columns + static_cast<ptrdiff_t>(x) * kHistogramBins;
            int32_t* coarse = columnsCoarse + static_cast<ptrdiff_t>(x) * kHistogramCoarse;
            // A column's count never exceeds the window's, which fits its type.
            fine[i] = static_cast<Count>(fine[i] + delta);
            fine[q] = static_cast<Count>(fine[q] + delta);
            CountCoarse(coarse, i, row[x].i, delta);
            CountCoarse(coarse, q, row[x].q, delta);
        }
        for (int32_t x = 0; x < firstColumns; ++x) {
            const int32_t i = row[x].i - kColourIMin, q = kHistogramQFirst + row[x].q - kColourQMin;
            first[i] += delta;
            first[q] += delta;
            CountCoarse(firstCoarse, i, row[x].i, delta);
            CountCoarse(firstCoarse, q, row[x].q, delta);
        }
    }
};

// Counts rows from .. to, step apart, into the histograms (delta +1) or out of them (-1).
template <typename Count>
void CountRows(THistograms<Count>& histograms, int32_t from, int32_t to, int32_t step, int32_t delta) {
    for (int32_t y = from; y <= to; y += step) histograms.CountRow(y, delta);
}

// Moves the histograms from the rows of counted (none, or rows step apart) to those of rows (at
// least one): rows of one field share a run, and only the rows at its ends enter or leave.
template <typename Count>
void MoveRows(THistograms<Count>& histograms, const TWindowRows& counted, const TWindowRows& rows, int32_t step) {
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

namespace {
// Adds column x's histogram to the window, times sign (+1 or -1).
void AddColumn(int32_t* window, const THistogramRow& row, int32_t x, int32_t sign) {
    const ptrdiff_t from = static_cast<ptrdiff_t>(x) * kHistogramBins;
    for (int32_t b = 0; b < kHistogramBins; ++b)
        window[b] += sign * (row.columns8    ? int32_t(row.columns8[from + b])
                             : row.columns16 ? int32_t(row.columns16[from + b])
                                             : row.columns32[from + b]);
}
}  // namespace

void HistogramRow_c(const THistogramRow& row) {
    const int32_t w = row.width, r = row.radius;
    int32_t window[kHistogramBins];
    std::copy(row.first, row.first + kHistogramBins, window);
    for (int32_t j = 0; j < w; ++j) {
        // Column j - 1 - r leaves the window and column j + r enters, where they lie in the row.
        if (j > 0 && j - 1 - r >= 0) AddColumn(window, row, j - 1 - r, -1);
        if (j > 0 && j + r < w) AddColumn(window, row, j + r, +1);
        const TChromaSample own = row.centre[j];
        row.out[j] = TChromaSample{AverageWithin(window, kHistogramBinsI, kColourIMin, own.i, row.bound),
                                   AverageWithin(window + kHistogramQFirst, kHistogramBinsQ, kColourQMin, own.q, row.bound)};
    }
}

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

int64_t InteriorWindowRows(const TSmoothParams& params, int32_t h) {
    if (h <= 0 || params.radius < 0) return 0;
    // A field holds every other row; a diameter below 1 leaves interlaced windows without rows.
    return params.interlaced ? std::min<int64_t>(std::max<int64_t>(params.diameter, 0), (int64_t(h) + 1) / 2)
                             : std::min<int64_t>(2 * int64_t(params.radius) + 1, h);
}

int64_t InteriorWindowSamples(const TSmoothParams& params, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0 || params.radius < 0) return 0;
    return InteriorWindowRows(params, h) * std::min<int64_t>(2 * int64_t(params.radius) + 1, w);
}

bool HistogramPays(const TSmoothParams& params, int32_t w, int32_t h, int32_t fromDiameter) {
    return HistogramWorkBytes(w, h) > 0 && InteriorWindowSamples(params, w, h) >= int64_t(fromDiameter) * fromDiameter;
}

namespace {
void SetColumns(THistogramRow& row, const uint8_t* columns) { row.columns8 = columns; }
void SetColumns(THistogramRow& row, const uint16_t* columns) { row.columns16 = columns; }
void SetColumns(THistogramRow& row, const int32_t* columns) { row.columns32 = columns; }

// HistogramSmooth over columns of one count type.
template <typename Count>
void SmoothRows(const TSmoothParams& params, int32_t bound, THistogramRowProc rowKernel, void* work, int32_t w, int32_t h,
                const TChromaSample* chromaIn, TChromaSample* chromaOut) {
    // A radius of w - 1 or more gives every pixel the whole row.
    const int32_t radius = std::min<int32_t>(+params.radius, w - 1);
    const uintptr_t address = reinterpret_cast<uintptr_t>(work);
    Count* columns = reinterpret_cast<Count*>((address + kAlignment - 1) / kAlignment * kAlignment);
    int32_t* first = reinterpret_cast<int32_t*>(columns + static_cast<ptrdiff_t>(w) * kHistogramBins);
    int32_t* columnsCoarse = first + kHistogramBins;
    int32_t* firstCoarse = columnsCoarse + static_cast<ptrdiff_t>(w) * kHistogramCoarse;
    THistograms<Count> histograms = {columns, columnsCoarse, first, firstCoarse, w, radius + 1, chromaIn};
    THistogramRow row = {};
    SetColumns(row, columns);
    row.columnsCoarse = columnsCoarse, row.first = first, row.firstCoarse = firstCoarse;
    row.width = w, row.rows = static_cast<int32_t>(InteriorWindowRows(params, h)), row.radius = radius, row.bound = bound;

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
            row.out = out, row.centre = centre;
            rowKernel(row);
        }
    }
}
}  // namespace

void HistogramSmooth(const TSmoothParams& params, int32_t bound, THistogramRowProc rowKernel, void* work, int32_t w,
                     int32_t h, const TChromaSample* chromaIn, TChromaSample* chromaOut) {
    if (w <= 0 || h <= 0) return;
    std::memset(work, 0, HistogramWorkBytes(w, h));
    const int64_t rows = InteriorWindowRows(params, h);
    if (rows <= UINT8_MAX && InteriorWindowSamples(params, w, h) <= kHistogramNarrowSamples) {
        SmoothRows<uint8_t>(params, bound, rowKernel, work, w, h, chromaIn, chromaOut);
    } else if (rows <= kHistogramDeltaRows) {
        SmoothRows<uint16_t>(params, bound, rowKernel, work, w, h, chromaIn, chromaOut);
    } else {
        SmoothRows<int32_t>(params, bound, rowKernel, work, w, h, chromaIn, chromaOut);
    }
}
