// Runs the engine with at most the given kernels for one scope, and puts back what was in use
// before, whatever the test did in between.
#pragma once

#include "engine/cpu_dispatch.h"

class TKernelOverride {
public:
    TKernelOverride(TSimdLevel ceiling, bool fastDrivers)
        : level_(EngineKernels().level), fastDrivers_(EngineKernels().fastDrivers) {
        ForceEngineKernels(ceiling, fastDrivers);
    }
    ~TKernelOverride() { ForceEngineKernels(level_, fastDrivers_); }
    TKernelOverride(const TKernelOverride&) = delete;
    TKernelOverride& operator=(const TKernelOverride&) = delete;

private:
    TSimdLevel level_;
    bool fastDrivers_;
};

inline const char* SimdName(TSimdLevel level) {
    static const char* const names[] = {"plain C++", "MMX", "SSE2", "AVX2", "AVX-512"};
    return names[level];
}
