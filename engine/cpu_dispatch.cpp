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

// One set per instruction set. On SSE2 and better the lane test runs in vector registers, not on
// the MMX unit (same bits); without MMX it runs as its plain C++ model.
constexpr TEngineKernels kAvx2 = {
    .level = kSimdAVX2,
    .fastDrivers = true,
    .lane = {.perPixel = AccumulateLane_avx2, .rows = SmoothRowLane_avx2, .emptiesMMX = true},
    .plain = {.perPixel = AccumulatePlain_avx2, .rows = SmoothRowPlain_avx2, .emptiesMMX = false},
    .rgbToYiqRow = RgbToYiqRow_avx2,
    .yiqToRgbRow = YiqToRgbRow_avx2,
};
constexpr TEngineKernels kSse2 = {
    .level = kSimdSSE2,
    .fastDrivers = true,
    .lane = {.perPixel = AccumulateLane_sse2, .rows = SmoothRowLane_sse2, .emptiesMMX = true},
    .plain = {.perPixel = AccumulatePlain_sse2, .rows = SmoothRowPlain_sse2, .emptiesMMX = false},
    .rgbToYiqRow = RgbToYiqRow_sse2,
    .yiqToRgbRow = YiqToRgbRow_sse2,
};
constexpr TEngineKernels kMmx = {
    .level = kSimdMMX,
    .fastDrivers = true,
    .lane = {.perPixel = AccumulateMMX, .rows = nullptr, .emptiesMMX = true},
    .plain = {.perPixel = AccumulatePlain, .rows = nullptr, .emptiesMMX = false},
    .rgbToYiqRow = RgbToYiqRow_C,
    .yiqToRgbRow = YiqToRgbRow_C,
};
constexpr TEngineKernels kPlainCpp = {
    .level = kSimdNone,
    .fastDrivers = true,
    .lane = {.perPixel = AccumulateLaneModel, .rows = nullptr, .emptiesMMX = true},
    .plain = {.perPixel = AccumulatePlain, .rows = nullptr, .emptiesMMX = false},
    .rgbToYiqRow = RgbToYiqRow_C,
    .yiqToRgbRow = YiqToRgbRow_C,
};

TEngineKernels Choose(TSimdLevel level, bool fastDrivers) {
    TEngineKernels k = level >= kSimdAVX2 ? kAvx2 : level == kSimdSSE2 ? kSse2 : level == kSimdMMX ? kMmx : kPlainCpp;
    if (!fastDrivers) k.fastDrivers = false, k.lane.rows = k.plain.rows = nullptr;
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

TSmoothKernels SmoothKernelsFor(TAccumulateProc accumulate) {
    if (accumulate == AccumulateMMX) return Current().lane;
    if (accumulate == AccumulatePlain) return Current().plain;
    return TSmoothKernels{.perPixel = accumulate, .rows = nullptr, .emptiesMMX = false};
}
