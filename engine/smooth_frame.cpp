/*
 * Runs a frame through three passes: colour to luma and chroma, smoothing of the chroma alone, and
 * back to colour. SmoothParamsFor comes first, since its result decides through HistogramWorkFor
 * how much scratch memory is worth having. SmoothFrame then links the passes through the caller's
 * buffers.
 */
#include "engine/smooth_frame.h"

#include "engine/colour.h"
#include "engine/histogram_smooth.h"
#include "engine/smooth.h"

namespace {
// 32-bit two's-complement arithmetic that wraps by definition, whatever a script stored.
int32_t WrappingAdd(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t WrappingMul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
}  // namespace

TSmoothParams SmoothParamsFor(int32_t diameter, int32_t threshold, bool interlaced, TSimilarityTest test) {
    // Division truncates toward zero, as C++ does; only the additions and the product can wrap.
    const int32_t a = WrappingAdd(threshold, 2) / 3;
    // Threshold 20 gives a = 22 / 3 = 7 and limitSq = 49 / 3 = 16; diameter 5 gives radius 2.
    return TSmoothParams{.radius = diameter / 2,
                         .diameter = diameter,
                         .interlaced = interlaced,
                         .limitSq = WrappingMul(a, a) / 3,
                         .test = test};
}

size_t HistogramWorkFor(const TSmoothParams& params, const TEngineKernels& kernels, int32_t w, int32_t h) {
    if (!kernels.histogramRow || !HistogramPays(params, w, h, kernels.histogramFrom)) return 0;
    return HistogramWorkBytes(w, h);
}

bool SmoothFrame(const TSmoothParams& params, const TEngineKernels& kernels, const TSmoothBuffers& buffers,
                 const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstPitch, int32_t w, int32_t h) {
    if (!FrameFits(w, h)) return false;
    // The colour passes take the gap between rows, not the pitch: at w = 100, pitch 416 leaves 16
    // and a bottom-up -400 gives -800.
    const ptrdiff_t row = 4 * ptrdiff_t(w);
    // Entered only after the size check, so the early return has no state to restore.
    const uint32_t callerState = kernels.enterFrame ? kernels.enterFrame() : 0;
    // The whole source is read before the first destination byte is written.
    RgbToYiq(src, srcPitch - row, w, h, buffers.luma, buffers.chromaIn, kernels.rgbToYiqRow);
    // Work memory alone is not enough: the set may have no histogramRow, or the windows may not
    // pay.
    if (buffers.histogramWork && HistogramWorkFor(params, kernels, w, h) > 0) {
        HistogramSmooth(params, SimilarityBound(params.test, params.limitSq), kernels.histogramRow,
                        buffers.histogramWork, w, h, buffers.chromaIn, buffers.chromaOut);
    } else {
        SmoothChroma(params, kernels, w, h, buffers.chromaIn, buffers.chromaOut);
    }
    YiqToRgb(buffers.luma, buffers.chromaOut, w, h, dst, dstPitch - row, kernels.yiqToRgbRow);
    if (kernels.leaveFrame) kernels.leaveFrame(callerState);
    return true;
}
