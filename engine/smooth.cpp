#include "engine/smooth.h"

#include <algorithm>
#include <cstddef>

#include "engine/similarity.h"

namespace {

// A banded window's totals in 64 bits.
struct TWideTotals64 {
    int64_t sumI = 0;
    int64_t sumQ = 0;
    int64_t countI = 0;
    int64_t countQ = 0;
};

const TChromaSample* RowsOn(const TChromaSample* first, int32_t rows, int32_t stride) {
    return reinterpret_cast<const TChromaSample*>(reinterpret_cast<const unsigned char*>(first) +
                                                  static_cast<ptrdiff_t>(rows) * stride);
}

// One band of a large window, totalled afresh and added to totals.
void AddBand(TWindowTotalsProc windowTotals, int32_t bound, TWideTotals64& totals, const TChromaSample* first,
             int32_t rows, int32_t columns, int32_t stride, TChromaSample centre) {
    const TWindowSums sums = windowTotals(first, rows, columns, stride, bound, centre);
    totals.sumI += sums.sumI;
    totals.sumQ += sums.sumQ;
    totals.countI += sums.countI;
    totals.countQ += sums.countQ;
}

// A window of more than kMaxBandSamples samples, in the bands SmoothPixel describes; the pixel is
// in column j. No band's totals can wrap, and 64-bit sums hold any plane the address space does.
TWideTotals64 BandedTotals(TWindowTotalsProc windowTotals, int32_t bound, const TChromaSample* rowTop,
                           const TWindowRows& rows, const TWindowColumns& columns, int32_t j, int32_t radius,
                           TChromaSample centre) {
    TWideTotals64 totals;
    const int64_t whole = 2 * int64_t(radius) + 1;
    const int32_t bandRows = whole <= kMaxBandSamples ? int32_t(kMaxBandSamples / whole) : 1;
    const int64_t pieceColumns = whole <= kMaxBandSamples ? whole : kMaxBandSamples;
    const int64_t origin = int64_t(j) - radius, right = int64_t(columns.left) + columns.count - 1;
    // columns.left - origin is at most the radius, below 2^30: a 32-bit division.
    const int64_t firstPiece = origin + int32_t(columns.left - origin) / int32_t(pieceColumns) * pieceColumns;
    for (int32_t y = 0; y < rows.count; y += bandRows) {
        const TChromaSample* row = RowsOn(rowTop, y, rows.stride);
        for (int64_t piece = firstPiece; piece <= right; piece += pieceColumns) {
            const int64_t from = std::max<int64_t>(piece, columns.left);
            const int64_t to = std::min<int64_t>(piece + pieceColumns - 1, right);
            AddBand(windowTotals, bound, totals, row + from, std::min(bandRows, rows.count - y),
                    int32_t(to - from + 1), rows.stride, centre);
        }
    }
    return totals;
}
}  // namespace

TWindowRows WindowRows(const TSmoothParams& params, int32_t i, int32_t w, int32_t h) {
    int64_t top, count, step;
    if (!params.interlaced) {
        const int64_t r = params.radius;
        top = std::max<int64_t>(i - r, 0);
        const int64_t bottom = std::min<int64_t>(i + r, h - 1);
        count = bottom - top + 1;
        step = 1;
    } else {
        // The rows of the pixel's field; cut at the top, the window starts on row 0 or 1 by the
        // pixel's parity (so an even diameter switches field there).
        const int64_t d = params.diameter;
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

TWindowColumns WindowColumns(const TSmoothParams& params, int32_t j, int32_t w) {
    const int64_t r = params.radius;
    const int64_t left = std::max<int64_t>(j - r, 0);
    const int64_t right = std::min<int64_t>(j + r, w - 1);
    const int64_t count = right - left + 1;
    if (count <= 0) return TWindowColumns{0, 0};
    return TWindowColumns{static_cast<int32_t>(left), static_cast<int32_t>(count)};
}

TChromaSample SmoothPixel(const TSmoothParams& params, TWindowTotalsProc totals, int32_t bound,
                          const TChromaSample* chromaIn, int32_t w, const TWindowRows& rows, int32_t i, int32_t j) {
    const TChromaSample own = chromaIn[static_cast<ptrdiff_t>(i) * w + j];
    const TWindowColumns columns = WindowColumns(params, j, w);
    // Nothing to total; a window kernel must not see such a window.
    if (rows.count == 0 || columns.count == 0) return own;

    const TChromaSample* rowTop = chromaIn + static_cast<ptrdiff_t>(rows.top) * w;
    if (int64_t(rows.count) * columns.count <= kMaxBandSamples) {
        const TWindowSums sums = totals(rowTop + columns.left, rows.count, columns.count, rows.stride, bound, own);
        return TChromaSample{RoundedAverage<int32_t>(sums.sumI, sums.countI, own.i),
                             RoundedAverage<int32_t>(sums.sumQ, sums.countQ, own.q)};
    }
    const TWideTotals64 wide = BandedTotals(totals, bound, rowTop, rows, columns, j, params.radius, own);
    return TChromaSample{RoundedAverageWide(wide.sumI, wide.countI, own.i),
                         RoundedAverageWide(wide.sumQ, wide.countQ, own.q)};
}

void SmoothChroma(const TSmoothParams& params, const TEngineKernels& kernels, int32_t w, int32_t h,
                  const TChromaSample* chromaIn, TChromaSample* chromaOut) {
    // The test's bound, once per frame.
    const int32_t bound = SimilarityBound(params.test, params.limitSq);
    // The fast driver, where the kernels have one, takes whole rows many pixels at a time; the
    // per-pixel routine takes the rows it leaves.
    for (int32_t i = 0; w > 0 && i < h; ++i) {
        const TWindowRows rows = WindowRows(params, i, w, h);
        TChromaSample* out = chromaOut + static_cast<ptrdiff_t>(i) * w;
        if (kernels.rows && rows.count > 0 && params.radius >= 0) {
            const TSmoothRow row = {out, chromaIn + static_cast<ptrdiff_t>(i) * w,
                                    chromaIn + static_cast<ptrdiff_t>(rows.top) * w, w, rows.count, rows.stride,
                                    params.radius, bound};
            if (kernels.rows(row)) continue;
        }
        for (int32_t j = 0; j < w; ++j) out[j] = SmoothPixel(params, kernels.totals, bound, chromaIn, w, rows, i, j);
    }
    // Once per plane, also when nothing was smoothed; no x87 code ran since the first kernel call.
    if (kernels.finishPlane) kernels.finishPlane();
}
