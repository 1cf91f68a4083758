// The fast kernels, one set per instruction set (the suffix names it). Each has the contract of the
// routine it stands in for and gives its results bit for bit, for every input; the tests hold every
// kernel to its reference. Kernels see pointers, counts and the engine's plain records only. Call a
// kernel only on a processor that has its instruction set; engine/cpu_dispatch.cpp picks them.
#pragma once

#include <cstdint>

#include "engine/accumulate.h"
#include "engine/average.h"
#include "engine/colour.h"

// One output row handed to a fast row driver.
struct TSmoothRow {
    TChromaSample* out;              // the output row, column 0
    const TChromaSample* centre;     // the same row of the input plane: each pixel's own sample
    const TChromaSample* windowTop;  // the first row of the row's windows in the input plane, column 0
    int32_t width;                   // samples in a row
    int32_t rows;                    // rows in each window
    int32_t stride;                  // bytes from one window row to the next
    int32_t radius;                  // a window spans columns j - radius .. j + radius
    int32_t limitSq;
};

// The largest window a fast row driver totals: up to it, 32-bit lanes hold every total exactly, and
// its numerator too.
constexpr int64_t kMaxDriverWindowSamples = 65535;

// A fast row driver smooths, many pixels at a time, the pixels of a row whose windows lie whole
// within the row (columns radius .. width - 1 - radius), writing each of them once, with the
// results the per-pixel path gives for them, in the same bands for windows of more than
// kMaxBandSamples samples. It returns how many columns from `radius` on it wrote: all of those
// columns, or 0 when it leaves the row to the per-pixel path (a window of more than
// kMaxDriverWindowSamples; fewer interior pixels than a vector holds; no rows; a negative radius).
typedef int32_t (*TSmoothRowProc)(const TSmoothRow& row);

// AccumulateLaneModel's results (and so AccumulateMMX's) for every window; like the model, a window
// given no rows or no columns is taken as one row or one column. Use no MMX register.
void AccumulateLane_sse2(TWindowSums* sums, const TChromaSample* first, int32_t rows, int32_t columns, int32_t stride,
                         int32_t limitSq, TChromaSample centre);
void AccumulateLane_avx2(TWindowSums* sums, const TChromaSample* first, int32_t rows, int32_t columns, int32_t stride,
                         int32_t limitSq, TChromaSample centre);

// AccumulatePlain's results for every window, every limitSq and every 16-bit sample: totals added to
// the record, an empty window leaves it.
void AccumulatePlain_sse2(TWindowSums* sums, const TChromaSample* first, int32_t rows, int32_t columns, int32_t stride,
                          int32_t limitSq, TChromaSample centre);
void AccumulatePlain_avx2(TWindowSums* sums, const TChromaSample* first, int32_t rows, int32_t columns, int32_t stride,
                          int32_t limitSq, TChromaSample centre);

// Row drivers with the test of AccumulateMMX (d * d <= limitSq; the per-pixel path calling it) and
// with the plain test (d * d < limitSq; the per-pixel path calling AccumulatePlain).
int32_t SmoothRowLane_sse2(const TSmoothRow& row);
int32_t SmoothRowLane_avx2(const TSmoothRow& row);
int32_t SmoothRowPlain_sse2(const TSmoothRow& row);
int32_t SmoothRowPlain_avx2(const TSmoothRow& row);

// The bytes of RgbToYiqRow_C and YiqToRgbRow_C (engine/colour.h) for every row.
void RgbToYiqRow_sse2(const uint8_t* bgra, int32_t w, uint8_t* luma, TChromaSample* chroma);
void RgbToYiqRow_avx2(const uint8_t* bgra, int32_t w, uint8_t* luma, TChromaSample* chroma);
void YiqToRgbRow_sse2(const uint8_t* luma, const TChromaSample* chroma, int32_t w, uint8_t* bgra);
void YiqToRgbRow_avx2(const uint8_t* luma, const TChromaSample* chroma, int32_t w, uint8_t* bgra);
