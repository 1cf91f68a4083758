#include "plugin/frame_callbacks.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/smooth_frame.h"
#include "engine/x86/dispatch.h"
#include "engine/x86/kernels.h"
#include "plugin/filter_data.h"

namespace {
TBufferAllocProc bufferAlloc = std::malloc;
TBufferFreeProc bufferFree = std::free;

TFilterData* Instance(const FilterActivation* fa) { return static_cast<TFilterData*>(fa->filter_data); }

// The frame size the buffers were made for travels with them, in a small header in front of the luma
// plane: the record has no room for it, and a frame of another size must never run through them.
// So does the histogram path's working memory, where the start's windows were large enough for it.
struct TBufferFrame {
    int32_t w;
    int32_t h;
    void* histogramWork;
};

uint8_t* LumaBlock(uint8_t* lumaPlane) { return lumaPlane - sizeof(TBufferFrame); }
const TBufferFrame& BufferFrame(const TFilterData* fd) {
    return *reinterpret_cast<const TBufferFrame*>(LumaBlock(fd->lumaPlane));
}

ptrdiff_t Pitch(const VFBitmap& b) { return 4 * ptrdiff_t(b.w) + b.modulo; }

void ReleaseBuffers(TFilterData* fd) {
    // Null blocks are skipped here, so a replacement release never sees one.
    if (fd->lumaPlane && BufferFrame(fd).histogramWork) bufferFree(BufferFrame(fd).histogramWork);
    if (fd->lumaPlane) bufferFree(LumaBlock(fd->lumaPlane));
    if (fd->chromaIn) bufferFree(fd->chromaIn);
    if (fd->chromaOut) bufferFree(fd->chromaOut);
    fd->lumaPlane = nullptr;
    fd->chromaIn = nullptr;
    fd->chromaOut = nullptr;
}

bool HasBuffers(const TFilterData* fd) { return fd->lumaPlane && fd->chromaIn && fd->chromaOut; }

bool BuffersFit(const TFilterData* fd, int32_t w, int32_t h) {
    return HasBuffers(fd) && BufferFrame(fd).w == w && BufferFrame(fd).h == h;
}

// A frame for which no buffers exist keeps its picture: blue, green and red go across byte by byte
// (src and dst may be the same memory); the fourth bytes and the row padding are not touched.
void CopyRgb(const VFBitmap& src, const VFBitmap& dst, int32_t w, int32_t h) {
    const uint8_t* s = static_cast<const uint8_t*>(src.data);
    uint8_t* d = static_cast<uint8_t*>(dst.data);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x, s += 4, d += 4) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
        s += src.modulo;
        d += dst.modulo;
    }
}
}  // namespace

void SetBufferAllocator(TBufferAllocProc alloc, TBufferFreeProc release) {
    bufferAlloc = alloc ? alloc : std::malloc;
    bufferFree = release ? release : std::free;
}

int VDCALL FilterStart(FilterActivation* fa, const FilterFunctions*) {
    TFilterData* fd = Instance(fa);
    UpdateDerived(fd);
    // Whatever the fields held belongs to no one now (an earlier start was ended).
    fd->lumaPlane = nullptr;
    fd->chromaIn = nullptr;
    fd->chromaOut = nullptr;

    const int32_t w = fa->dst->w;
    const int32_t h = fa->dst->h;
    if (w <= 0 || h <= 0) return 0;  // an empty frame needs no buffers
    if (!FrameFits(w, h)) return 1;  // too large for the engine
    const size_t n = size_t(w) * size_t(h);

    if (uint8_t* block = static_cast<uint8_t*>(bufferAlloc(sizeof(TBufferFrame) + n))) {
        const TBufferFrame frame = {w, h, nullptr};
        std::memcpy(block, &frame, sizeof frame);
        fd->lumaPlane = block + sizeof(TBufferFrame);
    }
    if (fd->lumaPlane) fd->chromaIn = static_cast<TChromaSample*>(bufferAlloc(n * sizeof(TChromaSample)));
    if (fd->chromaIn) fd->chromaOut = static_cast<TChromaSample*>(bufferAlloc(n * sizeof(TChromaSample)));
    if (!HasBuffers(fd)) {
        ReleaseBuffers(fd);
        return 1;
    }
    // Large windows' working memory; without it (none needed, or none to be had) every frame takes
    // the direct path, with the same bits.
    const TEngineKernels& kernels = EngineKernels(fd->accumulate == AccumulateMMX);
    if (const size_t bytes = HistogramWorkFor(SmoothParamsOf(*fd), kernels, w, h)) {
        TBufferFrame frame;
        std::memcpy(&frame, LumaBlock(fd->lumaPlane), sizeof frame);
        frame.histogramWork = bufferAlloc(bytes);
        std::memcpy(LumaBlock(fd->lumaPlane), &frame, sizeof frame);
    }
    return 0;
}

int VDCALL FilterRun(const FilterActivation* fa, const FilterFunctions*) {
    TFilterData* fd = Instance(fa);
    const VFBitmap& src = *fa->src;
    const VFBitmap& dst = *fa->dst;
    const int32_t w = src.w;
    const int32_t h = src.h;
    // The host promises frames of one size; one that breaks the promise is left alone.
    if (w <= 0 || h <= 0 || dst.w != w || dst.h != h) return 0;
    // Without buffers for this size (a failed start, or a size the start did not see) the
    // picture passes through.
    if (!BuffersFit(fd, w, h)) {
        CopyRgb(src, dst, w, h);
        return 0;
    }
    // The host's MMX answer, which chose the accumulator, also says whether the MMX unit may run.
    const TAccumulateProc accumulate = fd->accumulate;
    const TEngineKernels& kernels = EngineKernels(accumulate == AccumulateMMX);
    const TSmoothBuffers buffers = {fd->lumaPlane, fd->chromaIn, fd->chromaOut, BufferFrame(fd).histogramWork};
    SmoothFrame(SmoothParamsOf(*fd), kernels, buffers, static_cast<const uint8_t*>(src.data), Pitch(src),
                static_cast<uint8_t*>(dst.data), Pitch(dst), w, h);
    return 0;
}

int VDCALL FilterEnd(FilterActivation* fa, const FilterFunctions*) {
    ReleaseBuffers(Instance(fa));
    return 0;
}
