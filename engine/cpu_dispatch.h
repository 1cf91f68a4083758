// The one place that reads the processor and picks the kernels the engine runs.
#pragma once

#include "engine/simd_kernels.h"

enum TSimdLevel : int32_t {
    kSimdNone = 0,  // plain C++ only
    kSimdMMX = 1,
    kSimdSSE2 = 2,
    kSimdAVX2 = 3,  // with the operating system saving the 256-bit registers
};

// What this processor and operating system offer; read once (cpuid, and xgetbv for AVX2).
TSimdLevel ProcessorSimdLevel();

struct TEngineKernels {
    TSimdLevel level;
    TAccumulateProc lane;      // AccumulateMMX's results, per pixel
    TAccumulateProc plain;     // AccumulatePlain's results, per pixel
    TSmoothRowProc laneRows;   // the fast driver for the lane test, or null
    TSmoothRowProc plainRows;  // the fast driver for the plain test, or null
    TRgbToYiqProc rgbToYiq;    // pass 1
    TYiqToRgbProc yiqToRgb;    // pass 3
};

// The kernels in use: the best the processor runs, unless ForceEngineKernels said otherwise.
const TEngineKernels& EngineKernels();

// For tests and benchmarks: run at most `ceiling` (never more than the processor has), with or
// without the fast drivers. The chosen set stays until the next call.
void ForceEngineKernels(TSimdLevel ceiling, bool fastDrivers);

// The routine the per-pixel path calls for an instance's accumulator: the fastest one with the
// same results for AccumulateMMX and AccumulatePlain, any other routine itself.
TAccumulateProc PerPixelAccumulator(TAccumulateProc accumulate);

// The fast row driver with the test of the instance's accumulator, or null: for AccumulateMMX and
// AccumulatePlain only, so that any other routine sees every window.
TSmoothRowProc FastRowDriver(TAccumulateProc accumulate);
