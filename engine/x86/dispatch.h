// The one place that reads the processor and picks the engine's kernels for x86: one constant set
// per instruction set, and the set a product runs.
#pragma once

#include "engine/kernels.h"

// The instruction-set levels, each with a kernel set of its own (KernelSet); each level's
// processors run the sets of every level below it too.
enum TSimdLevel : int32_t {
    kSimdNone = 0,  // plain C++ only
    kSimdMMX = 1,
    kSimdSSE2 = 2,
    kSimdAVX2 = 3,    // with the operating system saving the 256-bit registers
    kSimdAVX512 = 4,  // F, BW and VL, with the operating system saving the opmask and 512-bit registers
    kSimdLevels,      // how many levels there are
};

// What this processor and operating system offer; read once (cpuid, and xgetbv for AVX2 and AVX-512).
TSimdLevel ProcessorSimdLevel();

// The set written for one level (its name is the kernels' suffix). Run it only on a processor that
// has the level.
const TEngineKernels& KernelSet(TSimdLevel level);

// What a product runs: the set of the best level this processor has. A front-end whose host
// forbids the MMX unit passes mmxAllowed false: the MMX set's place is then taken by the plain C++
// set (the same bits).
const TEngineKernels& EngineKernels(bool mmxAllowed = true);

// For tests that run a front-end at a lower level: EngineKernels gives no set above `ceiling`
// (nor above what the processor has) until the next call; kSimdLevels lifts the ceiling.
void LimitEngineKernels(TSimdLevel ceiling);
