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
    int32_t radius;                  // a window spans columns j - radius .. j + radius, cut at the row's ends
    int32_t bound;                   // the test's m (engine/similarity.h): |d| <= m passes; none when negative
};

// A fast row driver smooths a whole row, many pixels at a time, with the results the per-pixel
// path gives (SmoothPixel with a kernel of the same bound), in the same bands for windows of more
// than kMaxBandSamples samples. Pixels whose windows are cut at the row's ends take vector lanes
// too, the columns outside the row masked. It returns 1 when it wrote every pixel of the row once,
// and 0, writing nothing, when it leaves the row to the per-pixel path (a row narrower than a
// vector, no rows, a negative radius).
typedef int32_t (*TSmoothRowProc)(const TSmoothRow& row);

// WindowTotalsModel's results (engine/accumulate.h) for every window of at least one row and one
// column and every bound. Use no MMX register.
TWindowSums WindowTotals_sse2(const TChromaSample* first, int32_t rows, int32_t columns, int32_t stride, int32_t m,
                              TChromaSample centre);
TWindowSums WindowTotals_avx2(const TChromaSample* first, int32_t rows, int32_t columns, int32_t stride, int32_t m,
                              TChromaSample centre);
TWindowSums WindowTotals_avx512(const TChromaSample* first, int32_t rows, int32_t columns, int32_t stride,
                                int32_t m, TChromaSample centre);

// The row drivers; the bound makes either test.
int32_t SmoothRow_sse2(const TSmoothRow& row);
int32_t SmoothRow_avx2(const TSmoothRow& row);
int32_t SmoothRow_avx512(const TSmoothRow& row);

// The bytes of RgbToYiqRow_C and YiqToRgbRow_C (engine/colour.h) for every row.
void RgbToYiqRow_sse2(const uint8_t* bgra, int32_t w, uint8_t* luma, TChromaSample* chroma);
void RgbToYiqRow_avx2(const uint8_t* bgra, int32_t w, uint8_t* luma, TChromaSample* chroma);
void RgbToYiqRow_avx512(const uint8_t* bgra, int32_t w, uint8_t* luma, TChromaSample* chroma);
void YiqToRgbRow_sse2(const uint8_t* luma, const TChromaSample* chroma, int32_t w, uint8_t* bgra);
void YiqToRgbRow_avx2(const uint8_t* luma, const TChromaSample* chroma, int32_t w, uint8_t* bgra);
void YiqToRgbRow_avx512(const uint8_t* luma, const TChromaSample* chroma, int32_t w, uint8_t* bgra);
