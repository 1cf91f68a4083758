// The one place that reads the processor and picks the kernels the engine runs: the colour row
// kernels, and for each accumulator an instance can hold, its per-pixel routine and row driver.
#pragma once

#include "engine/simd_kernels.h"

enum TSimdLevel : int32_t {
    kSimdNone = 0,  // plain C++ only
    kSimdMMX = 1,
    kSimdSSE2 = 2,
    kSimdAVX2 = 3,    // with the operating system saving the 256-bit registers
    kSimdAVX512 = 4,  // F, BW and VL, with the operating system saving the opmask and 512-bit registers
};

// What this processor and operating system offer; read once (cpuid, and xgetbv for AVX2 and AVX-512).
TSimdLevel ProcessorSimdLevel();

// The test's bound from limitSq: LargestDifferenceAtMost or LargestDifferenceBelow.
typedef int32_t (*TBoundProc)(int32_t limitSq);

// How the windows of one accumulator are smoothed. For the engine's own two: the fastest
// per-pixel kernel with their bits and the fast row driver (or null, where the per-pixel path takes
// every pixel), both given the bound that `bound` works out once per frame. For any other routine:
// that routine itself, called with limitSq on every window.
struct TSmoothKernels {
    TAccumulateProc accumulate;  // null for the engine's own
    TWindowTotalsProc totals;
    TSmoothRowProc rows;
    TBoundProc bound;
    bool emptiesMMX;  // the instance holds AccumulateMMX: EMMS once per plane, whatever ran
};

struct TEngineKernels {
    TSimdLevel level;
    bool fastDrivers;
    TSmoothKernels lane;   // for AccumulateMMX
    TSmoothKernels plain;  // for AccumulatePlain
    TRgbToYiqRowProc rgbToYiqRow;  // pass 1
    TYiqToRgbRowProc yiqToRgbRow;  // pass 3
};

// The kernels in use: the best the processor runs, unless ForceEngineKernels said otherwise.
const TEngineKernels& EngineKernels();

// For tests and benchmarks: run at most `ceiling` (never more than the processor has), with or
// without the fast drivers. The chosen set stays until the next call.
void ForceEngineKernels(TSimdLevel ceiling, bool fastDrivers);

// The kernels for an instance's accumulator: the set's own for AccumulateMMX and AccumulatePlain;
// any other routine runs itself on every window, with no fast driver.
TSmoothKernels SmoothKernelsFor(TAccumulateProc accumulate);
