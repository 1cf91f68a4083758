#include "engine/smooth.h"

#include <algorithm>
#include <cstddef>

namespace {

struct TWideTotals {
    int64_t sumI = 0;
    int64_t sumQ = 0;
    int64_t countI = 0;
    int64_t countQ = 0;
};

const TChromaSample* RowsOn(const TChromaSample* first, int32_t rows, int32_t stride) {
    return reinterpret_cast<const TChromaSample*>(reinterpret_cast<const unsigned char*>(first) +
                                                  static_cast<ptrdiff_t>(rows) * stride);
}

// One band of a large window, totalled in a fresh record and added to totals.
void AddBand(TAccumulateProc accumulate, int32_t limitSq, TWideTotals& totals, const TChromaSample* first,
             int32_t rows, int32_t columns, int32_t stride, TChromaSample centre) {
    TWindowSums sums = {0, 0, 0, 0};
    accumulate(&sums, first, rows, columns, stride, limitSq, centre);
    totals.sumI += sums.sumI;
    totals.sumQ += sums.sumQ;
    totals.countI += sums.countI;
    totals.countQ += sums.countQ;
}

// A window of more than kMaxBandSamples samples: whole rows per band while a row fits a band, else
// each row in pieces. No band's totals can wrap, and 64-bit sums hold any plane the address space does.
TWideTotals BandedTotals(TAccumulateProc accumulate, int32_t limitSq, const TChromaSample* first,
                         const TWindowRows& rows, const TWindowColumns& columns, TChromaSample centre) {
    TWideTotals totals;
    if (columns.count <= kMaxBandSamples) {
        const int32_t bandRows = kMaxBandSamples / columns.count;
        for (int32_t y = 0; y < rows.count; y += bandRows) {
            AddBand(accumulate, limitSq, totals, RowsOn(first, y, rows.stride), std::min(bandRows, rows.count - y),
                    columns.count, rows.stride, centre);
        }
    } else {
        for (int32_t y = 0; y < rows.count; ++y) {
            const TChromaSample* row = RowsOn(first, y, rows.stride);
            for (int32_t x = 0; x < columns.count; x += kMaxBandSamples) {
                AddBand(accumulate, limitSq, totals, row + x, 1, std::min(kMaxBandSamples, columns.count - x),
                        rows.stride, centre);
            }
        }
    }
    return totals;
}
}  // namespace

TWindowRows WindowRows(const TFilterData& fd, int32_t i, int32_t w, int32_t h) {
    int64_t top, count, step;
    if (!fd.interlaced) {
        const int64_t r = fd.radius;
        top = std::max<int64_t>(i - r, 0);
        const int64_t bottom = std::min<int64_t>(i + r, h - 1);
        count = bottom - top + 1;
        step = 1;
    } else {
        // The rows of the pixel's field; cut at the top, the window starts on row 0 or 1 by the
        // pixel's parity (so an even diameter switches field there).
        const int64_t d = fd.diameter;
        top = i - d + 1;
        if (top < 0) top = i & 1;
        const int64_t bottom = std::min<int64_t>(i + d - 1, h - 1);
        count = (bottom - top) / 2 + 1;
        step = 2;
    }
    // A negative radius, or a diameter below 1 in interlaced mode, leaves bottom above top.
    if (count <= 0) return TWindowRows{0, 0, 0};
    // Narrowing the stride is exact for every plane whose bytes fit a signed 32-bit size once the
    // window has two rows (step rows apart) or more.
    return TWindowRows{static_cast<int32_t>(top), static_cast<int32_t>(count),
                       static_cast<int32_t>(step * 4 * int64_t(w))};
}

TWindowColumns WindowColumns(const TFilterData& fd, int32_t j, int32_t w) {
    const int64_t r = fd.radius;
    const int64_t left = std::max<int64_t>(j - r, 0);
    const int64_t right = std::min<int64_t>(j + r, w - 1);
    const int64_t count = right - left + 1;
    if (count <= 0) return TWindowColumns{0, 0};
    return TWindowColumns{static_cast<int32_t>(left), static_cast<int32_t>(count)};
}

TChromaSample SmoothPixel(const TFilterData& fd, TAccumulateProc accumulate, const TChromaSample* chromaIn, int32_t w,
                          const TWindowRows& rows, int32_t i, int32_t j) {
    const TChromaSample own = chromaIn[static_cast<ptrdiff_t>(i) * w + j];
    const TWindowColumns columns = WindowColumns(fd, j, w);
    // Nothing to total; AccumulateMMX must not see such a window.
    if (rows.count == 0 || columns.count == 0) return own;

    const TChromaSample* first = chromaIn + static_cast<ptrdiff_t>(rows.top) * w + columns.left;
    if (int64_t(rows.count) * columns.count <= kMaxBandSamples) {
        TWindowSums sums = {0, 0, 0, 0};
        accumulate(&sums, first, rows.count, columns.count, rows.stride, fd.limitSq, own);
        return TChromaSample{RoundedAverage<int32_t>(sums.sumI, sums.countI, own.i),
                             RoundedAverage<int32_t>(sums.sumQ, sums.countQ, own.q)};
    }
    const TWideTotals totals = BandedTotals(accumulate, fd.limitSq, first, rows, columns, own);
    return TChromaSample{RoundedAverage<int64_t>(totals.sumI, totals.countI, own.i),
                         RoundedAverage<int64_t>(totals.sumQ, totals.countQ, own.q)};
}

void SmoothChroma(const TFilterData& fd, const TSmoothKernels& kernels, int32_t w, int32_t h,
                  const TChromaSample* chromaIn, TChromaSample* chromaOut) {
    // The fast driver, where the kernels have one, takes the pixels whose windows lie whole within
    // their row, many at a time; the per-pixel routine takes the rest.
    for (int32_t i = 0; w > 0 && i < h; ++i) {
        const TWindowRows rows = WindowRows(fd, i, w, h);
        TChromaSample* out = chromaOut + static_cast<ptrdiff_t>(i) * w;
        int32_t fastFrom = w, fastTo = w;  // the columns the fast driver wrote: none yet
        if (kernels.rows && rows.count > 0 && fd.radius >= 0) {
            const TSmoothRow row = {out, chromaIn + static_cast<ptrdiff_t>(i) * w,
                                    chromaIn + static_cast<ptrdiff_t>(rows.top) * w, w, rows.count, rows.stride,
                                    fd.radius, fd.limitSq};
            const int32_t done = kernels.rows(row);
            if (done > 0) fastFrom = fd.radius, fastTo = fd.radius + done;
        }
        for (int32_t j = 0; j < fastFrom; ++j) out[j] = SmoothPixel(fd, kernels.perPixel, chromaIn, w, rows, i, j);
        for (int32_t j = fastTo; j < w; ++j) out[j] = SmoothPixel(fd, kernels.perPixel, chromaIn, w, rows, i, j);
    }
    // Once per plane, also when nothing was smoothed; no floating point ran since the first call.
    if (kernels.emptiesMMX) EmptyMMXState();
}
