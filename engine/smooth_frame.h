// The engine's interface for a front-end: the parameters of the smoothing, the working buffers the
// caller owns, and one call that smooths a frame of 32-bit pixels. No host record is known here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/accumulate.h"
#include "engine/kernels.h"
#include "engine/similarity.h"

struct TSmoothParams {
    int32_t radius;     // a window spans columns j - radius .. j + radius (progressive: rows alike)
    int32_t diameter;   // interlaced: the rows i - diameter + 1 .. i + diameter - 1 of the pixel's field
    bool interlaced;    // windows keep to the rows of the pixel's field
    int32_t limitSq;    // the limit on a squared component difference
    TSimilarityTest test;
};

// The parameters of a diameter and a threshold, any value a script can store: radius is diameter
// div 2, limitSq is ((threshold + 2) div 3)^2 div 3, with the addition and the product wrapping at
// 32 bits and the divisions truncating toward zero.
TSmoothParams SmoothParamsFor(int32_t diameter, int32_t threshold, bool interlaced, TSimilarityTest test);

// The working planes of one frame size, w * h samples each, rows without gaps; the caller owns them.
// histogramWork, HistogramWorkBytes(w, h) bytes, lets large windows take the histogram path; without
// it (null) every window takes the direct one, with the same bits.
struct TSmoothBuffers {
    uint8_t* luma;
    TChromaSample* chromaIn;
    TChromaSample* chromaOut;
    void* histogramWork;
};

// The most pixels a frame may have: every byte offset into a chroma plane fits a signed 32-bit
// value, as the window kernels' strides do.
constexpr int64_t kMaxFramePixels = INT32_MAX / int64_t(sizeof(TChromaSample));

// Whether SmoothFrame takes a w by h frame: at least one pixel a side, at most kMaxFramePixels.
constexpr bool FrameFits(int32_t w, int32_t h) { return w > 0 && h > 0 && int64_t(w) * h <= kMaxFramePixels; }

// The bytes of histogramWork worth allocating for frames of w by h pixels under params with the
// kernels of a set: HistogramWorkBytes(w, h) where the set's histogram path pays for the windows,
// else 0.
size_t HistogramWorkFor(const TSmoothParams& params, const TEngineKernels& kernels, int32_t w, int32_t h);

// Smooths a w by h frame of 32-bit pixels (blue, green, red, a fourth byte that is neither read nor
// written): pass 1 into the buffers, the smoothing, pass 3 into dst. A pitch is the bytes from one
// row's first pixel to the next row's, at least 4 * w (negative for a bottom-up frame). The whole
// source is read before dst is written, so src and dst may be the same frame. A frame that does not
// fit (FrameFits) is neither read nor written, and the result is false. The chroma is the colour
// pass's, so where the windows are large enough for the kernels' break-even and the buffers have
// histogramWork, the histogram path smooths it (HistogramSmooth); SmoothChroma smooths any other plane.
// The caller's processor state is as it was afterwards: where the kernels need one of their own
// (enterFrame), the caller's comes back bit for bit.
bool SmoothFrame(const TSmoothParams& params, const TEngineKernels& kernels, const TSmoothBuffers& buffers,
                 const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstPitch, int32_t w, int32_t h);
