#include "engine/cpu_dispatch.h"

#include <cpuid.h>

#include "engine/colour.h"

namespace {

TSimdLevel ReadProcessor() {
    unsigned a, b, c, d;
    // __get_cpuid fails on a processor without the cpuid instruction.
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(d & bit_MMX)) return kSimdNone;
    if (!(d & bit_SSE2)) return kSimdMMX;
    // AVX2 needs the processor's AVX and AVX2 and an operating system that saves the SSE and AVX
    // register state (XCR0 bits 1 and 2), which only xgetbv tells, and only where OSXSAVE is set.
    if (!(c & bit_OSXSAVE) || !(c & bit_AVX)) return kSimdSSE2;
    unsigned xcr0Low, xcr0High;
    __asm__ volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    if ((xcr0Low & 6) != 6) return kSimdSSE2;
    if (__get_cpuid_max(0, nullptr) < 7) return kSimdSSE2;
    __cpuid_count(7, 0, a, b, c, d);
    return (b & bit_AVX2) ? kSimdAVX2 : kSimdSSE2;
}

TEngineKernels Choose(TSimdLevel level, bool fastDrivers) {
    TEngineKernels k;
    switch (level) {
        case kSimdAVX2:
            k = {level,         AccumulateLane_avx2, AccumulatePlain_avx2, SmoothRowLane_avx2, SmoothRowPlain_avx2,
                 RgbToYiq_avx2, YiqToRgb_avx2};
            break;
        case kSimdSSE2:
            k = {level,         AccumulateLane_sse2, AccumulatePlain_sse2, SmoothRowLane_sse2, SmoothRowPlain_sse2,
                 RgbToYiq_sse2, YiqToRgb_sse2};
            break;
        case kSimdMMX:
            k = {level, AccumulateMMX, AccumulatePlain, nullptr, nullptr, RgbToYiq, YiqToRgb};
            break;
        default:
            // Without MMX the lane arithmetic runs as its plain C++ model.
            k = {kSimdNone, AccumulateLaneModel, AccumulatePlain, nullptr, nullptr, RgbToYiq, YiqToRgb};
            break;
    }
    if (!fastDrivers) k.laneRows = k.plainRows = nullptr;
    return k;
}

TEngineKernels& Current() {
    static TEngineKernels kernels = Choose(ProcessorSimdLevel(), true);
    return kernels;
}

}  // namespace

TSimdLevel ProcessorSimdLevel() {
    static const TSimdLevel level = ReadProcessor();
    return level;
}

const TEngineKernels& EngineKernels() { return Current(); }

void ForceEngineKernels(TSimdLevel ceiling, bool fastDrivers) {
    const TSimdLevel level = ceiling < ProcessorSimdLevel() ? ceiling : ProcessorSimdLevel();
    Current() = Choose(level, fastDrivers);
}

TAccumulateProc PerPixelAccumulator(TAccumulateProc accumulate) {
    if (accumulate == AccumulateMMX) return Current().lane;
    if (accumulate == AccumulatePlain) return Current().plain;
    return accumulate;
}

TSmoothRowProc FastRowDriver(TAccumulateProc accumulate) {
    if (accumulate == AccumulateMMX) return Current().laneRows;
    if (accumulate == AccumulatePlain) return Current().plainRows;
    return nullptr;
}
