// The window driver: every pixel's chroma becomes the rounded average of the similar samples in its
// window, as the instance's accumulator totals them.
#pragma once

#include <cstdint>

#include "engine/accumulate.h"
#include "engine/filter_data.h"
#include "host/vdfilter.h"

// The most samples one accumulator call is given: 215 samples of -152 are the most whose I total
// still fits a 16-bit field. Larger windows are totalled in bands of at most this many samples.
constexpr int32_t kMaxBandSamples = 215;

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
TWindowRows WindowRows(const TFilterData& fd, int32_t i, int32_t w, int32_t h);
TWindowColumns WindowColumns(const TFilterData& fd, int32_t j, int32_t w);

// The smoothed sample of the pixel in row i, column j of a plane w samples wide, whose row's windows
// are rows. A window without rows or columns keeps the pixel's own sample and calls nothing.
TChromaSample SmoothPixel(const TFilterData& fd, const TChromaSample* chromaIn, int32_t w, const TWindowRows& rows,
                          int32_t i, int32_t j);

// Smooths the plane of the source bitmap's size from chromaIn into chromaOut; writes every sample of
// chromaOut once and never writes chromaIn. Empties the MMX state once at the end when the instance's
// accumulator is AccumulateMMX.
void SmoothChroma(const FilterActivation* fa, const TFilterData* fd, const TChromaSample* chromaIn,
                  TChromaSample* chromaOut);
