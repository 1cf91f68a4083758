// The window driver for large windows over chroma of the colour pass, at a cost per pixel that does
// not grow with the window. Every sample of such a plane lies in kColourIMin .. kColourIMax and
// kColourQMin .. kColourQMax, so a window's samples fit a histogram of one bin per value. Along a
// row the window's histogram follows the pixel: each pixel's window differs from the one before it
// by the column that enters less the one that leaves, and that change is kept for every pixel of
// the row, updated as rows enter and leave the windows (one bin of two pixels' changes per sample).
// A pixel's count and total are those of the bins within the bound of its own value. The totals
// are exact, so the averages are those of SmoothPixel, which totals any window without wrapping
// (in bands where it must).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/accumulate.h"
#include "engine/colour.h"

struct TSmoothParams;

// Bins of one histogram: one per I value of the colour pass from bin 0, then one per Q value from
// kHistogramQFirst, padded with empty bins to whole vectors of 64 bytes of 16-bit counts.
constexpr int32_t kHistogramBinsI = kColourIMax - kColourIMin + 1;
constexpr int32_t kHistogramBinsQ = kColourQMax - kColourQMin + 1;
constexpr int32_t kHistogramQFirst = kHistogramBinsI;
constexpr int32_t kHistogramBins = 576;
static_assert(kHistogramBinsI == 304 && kHistogramBinsQ == 268);
static_assert(kHistogramQFirst + kHistogramBinsQ <= kHistogramBins && kHistogramBins % 64 == 0);

// The most samples a plane the path takes may have: then every count, and every total of passing
// values (each at most 152 in size), fits a signed 32-bit value, also in a vector lane.
constexpr int64_t kHistogramMaxSamples = INT32_MAX / 152;

// A window's counts fit 16 bits where no bin of it holds more than kHistogramNarrowBin samples,
// which every window of at most kHistogramNarrowSamples samples meets, and on any other plane every
// row where the whole plane holds no more of one value, else each row whose windows' rows hold no
// more (the driver's choice, THistogramRow::narrow). A pixel's change to a bin is a column's count
// less another's, in size at most the window's rows and at most the most samples of one value in a
// column of the plane: the changes are kept in 8 bits where either is no more than
// kHistogramChange8Rows, else in 16. A window of more than 32767 rows has a radius of at least
// 16383, and on a plane the path takes (kHistogramMaxSamples) a row that long leaves no column to
// enter or leave any window: its changes all stay 0. What a kernel streams shrinks with them.
constexpr int32_t kHistogramNarrowBin = 65535;
constexpr int64_t kHistogramNarrowSamples = 65535;
constexpr int64_t kHistogramChange8Rows = 127;
static_assert(int64_t(16383 + 2) * 32768 > kHistogramMaxSamples);

// One output row for a histogram row kernel.
struct THistogramRow {
    TChromaSample* out;            // the output row, column 0
    const TChromaSample* centre;   // the same row of the input plane: each pixel's own sample
    // Each pixel's window histogram less the one of the pixel before it, kHistogramBins changes a
    // pixel from j * kHistogramBins for pixels 1 .. width - 1 (none where no column enters or
    // leaves), in 8 or 16 bits (kHistogramChange8Rows): one pointer is given, the other is null.
    const int8_t* changes8;
    const int16_t* changes16;
    const int32_t* first;          // the histogram of pixel 0's window (columns 0 .. radius)
    int32_t width;                 // samples in a row
    int32_t radius;                // 0 .. width - 1: a window spans columns j - radius .. j + radius, cut at the row's ends
    int32_t bound;                 // the test's m (engine/similarity.h): |d| <= m passes; none when negative
    bool narrow;                   // no bin of any window of the row holds more than kHistogramNarrowBin samples
};

// A histogram row kernel writes every pixel of the row once: for each component, the rounded
// average (RoundedAverageWide) of the values within the bound of the pixel's own, counted from the
// window's histogram, or the pixel's own value when none passes.
typedef void (*THistogramRowProc)(const THistogramRow& row);

// The readable kernel, one bin at a time, which moves the whole window histogram along the row by
// the pixels' changes and counts the bins within the bound; the vector ones (engine/x86/kernels.h,
// written once in engine/histogram_row.h over their own operations on bins) match it.
void HistogramRow_c(const THistogramRow& row);

// Whether HistogramSmooth takes a w by h plane (not too many samples), and the bytes of working
// memory it then needs; 0 when it does not take it.
size_t HistogramWorkBytes(int32_t w, int32_t h);

// The samples of an interior pixel's window on a w by h plane (cut to the plane), which the direct
// path's cost grows with; 0 for windows without rows or columns. No window has more.
int64_t InteriorWindowSamples(const TSmoothParams& params, int32_t w, int32_t h);

// The rows of an interior pixel's window on a plane h rows high; no window has more.
int64_t InteriorWindowRows(const TSmoothParams& params, int32_t h);

// The one choice of path: the histogram path where the plane's interior windows hold at least
// fromDiameter squared samples (the kernel set's break-even) and HistogramSmooth takes the plane.
bool HistogramPays(const TSmoothParams& params, int32_t w, int32_t h, int32_t fromDiameter);

// SmoothChroma's results (SmoothPixel for every pixel) with the bound of the parameters' test
// (SimilarityBound), for a plane all of whose samples lie in the colour pass's range, with work of
// HistogramWorkBytes(w, h) bytes (at any address). Writes every sample of chromaOut once.
void HistogramSmooth(const TSmoothParams& params, int32_t bound, THistogramRowProc row, void* work, int32_t w, int32_t h,
                     const TChromaSample* chromaIn, TChromaSample* chromaOut);
