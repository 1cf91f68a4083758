// Runs a front-end with no engine kernels above the given level for one scope, and lifts the
// ceiling again at its end, whatever the test did in between.
#pragma once

#include "engine/x86/dispatch.h"

class TKernelOverride {
public:
    explicit TKernelOverride(TSimdLevel ceiling) { LimitEngineKernels(ceiling); }
    ~TKernelOverride() { LimitEngineKernels(kSimdLevels); }
    TKernelOverride(const TKernelOverride&) = delete;
    TKernelOverride& operator=(const TKernelOverride&) = delete;
};
