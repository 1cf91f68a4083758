// The window driver: every pixel's chroma becomes the rounded average of the similar samples in its
// window, totalled by the kernels of one set.
#pragma once

#include <cstdint>

#include "engine/accumulate.h"
#include "engine/average.h"
#include "engine/kernels.h"
#include "engine/smooth_frame.h"

// The rows of the windows of one plane row. count is 0 when the window has no rows; otherwise the
// rows are top, top + step, ... with stride = step plane rows in bytes, all inside the plane.
struct TWindowRows {
    int32_t top;
    int32_t count;
    int32_t stride;
};

// The columns of one pixel's window: count is 0 when it has none, else left .. left + count - 1.
struct TWindowColumns {
    int32_t left;
    int32_t count;
};

// Window bounds for any diameter and radius a script can store: worked out in 64 bits, then clipped
// to the w by h plane.
TWindowRows WindowRows(const TSmoothParams& params, int32_t i, int32_t w, int32_t h);
TWindowColumns WindowColumns(const TSmoothParams& params, int32_t j, int32_t w);

// The smoothed sample of the pixel in row i, column j of a plane w samples wide, whose row's windows
// are rows, totalled by `totals` with the test's bound. A window without rows or columns keeps the
// pixel's own sample and calls nothing. A window of more than kMaxBandSamples samples is totalled in
// bands laid out on the whole window of 2r + 1 columns, whether or not the plane's edge cuts it:
// whole rows while 2r + 1 columns fit a band, else pieces of kMaxBandSamples columns from column
// j - r on.
TChromaSample SmoothPixel(const TSmoothParams& params, TWindowTotalsProc totals, int32_t bound,
                          const TChromaSample* chromaIn, int32_t w, const TWindowRows& rows, int32_t i, int32_t j);

// Smooths the w by h plane chromaIn into chromaOut with the kernels' per-pixel routine and, where
// the set has one, its row driver; writes every sample of chromaOut once and never writes chromaIn.
void SmoothChroma(const TSmoothParams& params, const TEngineKernels& kernels, int32_t w, int32_t h,
                  const TChromaSample* chromaIn, TChromaSample* chromaOut);
